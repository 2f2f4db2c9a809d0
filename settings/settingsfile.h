// The XML form of the settings file, in UTF-8; the platform encoding and the
// file itself are handled by the caller.
#pragma once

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

// The declaration names `encoding`, the one the caller writes the text in.
// Throws std::runtime_error when `extended` is not a well-formed fragment.
std::string settingsdocument(const Table& basic, const std::string& extended, const std::string& encoding);

}  // namespace qan
