// The catalogue of the run, shared by selectcatalogue and translate.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

namespace qan {

// Translations by key.
using Catalogue = std::unordered_map<std::string, std::string>;

// The run's messages: the language selected, if any, and its translations,
// none while the keys are used as they are.
struct ActiveCatalogue {
    std::optional<std::string> language;
    std::optional<Catalogue> entries;
};
ActiveCatalogue& activecatalogue();

}  // namespace qan
