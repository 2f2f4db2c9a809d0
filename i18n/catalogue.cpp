#include "i18n/catalogue.h"

#include <boost/locale/generator.hpp>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "i18n/active.h"
#include "ui/log.h"

namespace qan {

namespace {

// The language comes from the settings file and names a folder: only a
// plain code like "de" may reach the file system.
bool plaincode(const std::string& language) {
    return !language.empty() && language.size() <= 8 &&
           std::all_of(language.begin(), language.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::optional<std::locale>& activecatalogue() {
    static std::optional<std::locale> catalogue;
    return catalogue;
}

void selectcatalogue(const std::string& language) {
    activecatalogue().reset();
    if (!plaincode(language)) {
        debug("no catalogue for language " + language);
        return;
    }
    const std::filesystem::path file = std::filesystem::path("locale") / language / "LC_MESSAGES" / "qan-com.mo";
    std::error_code unused;
    if (!std::filesystem::exists(file, unused)) {
        debug("no catalogue " + file.generic_string() + ", using the keys");
        return;
    }
    // An explicit locale name keeps the system's locale settings out of it.
    boost::locale::generator generator;
    generator.add_messages_path("locale");
    generator.add_messages_domain("qan-com");
    try {
        activecatalogue() = generator(language + ".UTF-8");
    } catch (const std::exception& error) {
        debug("catalogue for " + language + " unreadable: " + error.what());
    }
}

}  // namespace qan
