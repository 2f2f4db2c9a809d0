#include "i18n/catalogue.h"

#include <boost/locale/generator.hpp>

#include <exception>
#include <filesystem>
#include <system_error>

#include "i18n/active.h"
#include "ui/log.h"

namespace qan {

std::optional<std::locale>& activecatalogue() {
    static std::optional<std::locale> catalogue;
    return catalogue;
}

void selectcatalogue(const std::string& language) {
    // One catalogue per run; start-up may ask for the same one twice.
    static std::optional<std::string> selected;
    if (selected == language) return;
    selected = language;
    activecatalogue().reset();
    const std::filesystem::path file = std::filesystem::path("locale") / language / "LC_MESSAGES" / "qan-com.mo";
    std::error_code unused;
    if (!std::filesystem::exists(file, unused)) {
        debug("no catalogue " + file.generic_string() + ", using the keys");
        return;
    }
    // An explicit locale name keeps the system's locale settings out of it.
    boost::locale::generator generator;
    // Only the messages: the other facets cost start-up time for nothing.
    generator.categories(boost::locale::message_facet | boost::locale::information_facet);
    generator.add_messages_path("locale");
    generator.add_messages_domain("qan-com");
    try {
        activecatalogue() = generator(language + ".UTF-8");
        debug("catalogue " + file.generic_string());
    } catch (const std::exception& error) {
        debug("catalogue for " + language + " unreadable: " + error.what());
    }
}

}  // namespace qan
