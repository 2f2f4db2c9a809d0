#include "i18n/catalogue.h"

#include <boost/locale/generator.hpp>

#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "i18n/active.h"
#include "platform/files.h"
#include "ui/log.h"

namespace qan {

namespace {

// The library reads a catalogue's entries only when they are looked up and
// throws from the lookup when one lies outside the file; such a file is not
// used at all, so the window shows the keys rather than failing.
bool wholecatalogue(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = readfile(path);
    } catch (const std::exception&) {
        return false;
    }
    if (bytes.size() < 28) return false;
    std::uint32_t magic = 0;
    std::memcpy(&magic, bytes.data(), 4);
    const bool swapped = magic == 0xde120495;
    if (magic != 0x950412de && !swapped) return false;
    const auto word = [&](std::uint64_t at) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return swapped ? __builtin_bswap32(value) : value;
    };
    const std::uint64_t size = bytes.size(), count = word(8), hashsize = word(20), hashes = word(24);
    for (const std::uint64_t table : {word(12), word(16)}) {
        if (table + count * 8 > size) return false;
        for (std::uint64_t entry = table; entry < table + count * 8; entry += 8)
            if (std::uint64_t{word(entry + 4)} + word(entry) >= size) return false;
    }
    if (hashsize == 0) return true;
    if (hashes + hashsize * 4 > size) return false;
    for (std::uint64_t slot = hashes; slot < hashes + hashsize * 4; slot += 4)
        if (word(slot) > count) return false;
    return true;
}

}  // namespace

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
    if (!wholecatalogue(file)) {
        debug("catalogue " + file.generic_string() + " damaged, using the keys");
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
