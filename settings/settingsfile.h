// The XML form of the settings file, in UTF-8; the platform encoding and the
// file itself are handled by the caller.
#pragma once

#include <optional>
#include <string>

#include "core/table.h"

namespace qan {

struct SettingsContent {
    Table basic;
    // The inner XML of the extended section.
    std::string extended;
    // What kept the text from being read whole; empty when nothing did.
    std::string problem;
};

// Reads what can be trusted: nothing from a document that is not well-formed,
// and only plain-text elements from basic, the first of each name.
SettingsContent parsesettings(const std::string& text);

// The text of the first plain-text element `key` of the extended section, as
// basic's keys are read; nothing when there is none or it holds elements, or
// the section is not well-formed.
std::optional<std::string> extendedsetting(const std::string& extended, const std::string& key);

// `extended` with the first element `key` holding `value` as its only text,
// added at the end when there is none; the rest as it was. Throws
// std::runtime_error when `extended` is not a well-formed fragment.
std::string withextendedsetting(const std::string& extended, const std::string& key, const std::string& value);

// The declaration names `encoding`, the one the caller writes the text in.
// Throws std::runtime_error when `extended` is not a well-formed fragment.
std::string settingsdocument(const Table& basic, const std::string& extended, const std::string& encoding);

}  // namespace qan
