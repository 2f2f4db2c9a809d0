// A compiled gettext catalogue (.mo) is a table of offsets into the file, so
// it is read by hand: a library loader (Boost.Locale) brought ICU's start-up
// time and memory along. Only exact keys are looked up, so plural forms and
// contexts need no support; a catalogue that does not say it is in UTF-8 is
// not used.
#include "i18n/catalogue.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "i18n/active.h"
#include "platform/files.h"

namespace qan {

namespace {

class MoFile {
public:
    explicit MoFile(std::string bytes) : bytes_(std::move(bytes)) {
        const std::uint32_t magic = word(0);
        if (magic == 0xde120495)
            swapped_ = true;
        else if (magic != 0x950412de)
            throw std::runtime_error("not a gettext catalogue");
        if (word(4) >> 16 > 1) throw std::runtime_error("unknown catalogue revision");
    }

    // An honest file holds each string once, so what it makes stays within
    // a small multiple of its size; entries that point at overlapping
    // strings would make up to the square of it.
    Catalogue entries() const {
        const std::uint32_t count = word(8), originals = word(12), translations = word(16);
        if (std::uint64_t{count} * 16 > bytes_.size()) throw std::runtime_error("more entries than the file holds");
        hashtable(count);
        std::size_t budget = 2 * bytes_.size();
        const auto take = [&budget](std::string_view text) {
            if (text.size() > budget) throw std::runtime_error("strings overlap beyond the size of the file");
            budget -= text.size();
            return std::string(text);
        };
        Catalogue catalogue;
        for (std::uint32_t i = 0; i < count; ++i)
            catalogue.emplace(take(text(originals + 8 * i)), take(text(translations + 8 * i)));
        const auto header = catalogue.find("");
        if (header == catalogue.end() || !utf8(header->second))
            throw std::runtime_error("the catalogue does not say it is in UTF-8");
        catalogue.erase(header);
        return catalogue;
    }

private:
    std::uint32_t word(std::size_t at) const {
        if (at > bytes_.size() || bytes_.size() - at < 4) throw std::runtime_error("catalogue cut short");
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<unsigned char>(bytes_[at + static_cast<std::size_t>(swapped_ ? i : 3 - i)]);
            value = value << 8 | byte;
        }
        return value;
    }

    // Lookups go by exact key, not through the hash table, but a table that
    // points outside the file or past the entries marks a damaged file.
    void hashtable(std::uint32_t count) const {
        const std::uint64_t slots = word(20), at = word(24);
        if (slots == 0) return;
        if (at + slots * 4 > bytes_.size()) throw std::runtime_error("catalogue cut short");
        for (std::uint64_t slot = 0; slot < slots; ++slot)
            if (word(static_cast<std::size_t>(at + slot * 4)) > count) throw std::runtime_error("hash table damaged");
    }

    // The string a table entry points at, up to its first NUL: a plural
    // entry keeps its singular.
    std::string_view text(std::size_t entry) const {
        const std::uint32_t length = word(entry), offset = word(entry + 4);
        // Each string is followed by a NUL inside the file.
        if (offset > bytes_.size() || bytes_.size() - offset <= length) throw std::runtime_error("catalogue cut short");
        const std::string_view whole = std::string_view(bytes_).substr(offset, length);
        return whole.substr(0, whole.find('\0'));
    }

    static bool utf8(const std::string& header) {
        const std::size_t at = header.find("charset=");
        if (at == std::string::npos) return false;
        std::string charset = header.substr(at + 8, header.find_first_of(" \t\r\n;", at) - at - 8);
        std::transform(charset.begin(), charset.end(), charset.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return charset == "utf-8" || charset == "utf8";
    }

    std::string bytes_;
    bool swapped_ = false;
};

}  // namespace

ActiveCatalogue& activecatalogue() {
    static ActiveCatalogue catalogue;
    return catalogue;
}

void selectcatalogue(const std::string& language, const CatalogueReport& report) {
    ActiveCatalogue& active = activecatalogue();
    // One catalogue per run; start-up may ask for the same one twice.
    if (active.language == language) return;
    active = {language, std::nullopt};
    const auto tell = [&report](const std::string& line) {
        if (report) report(line);
    };
    const std::filesystem::path file = std::filesystem::path("locale") / language / "LC_MESSAGES" / "qan-com.mo";
    std::error_code unused;
    if (!std::filesystem::exists(file, unused))
        return tell("no catalogue " + file.generic_string() + ", using the keys");
    try {
        active.entries = MoFile(readfile(file)).entries();
        tell("catalogue " + file.generic_string());
    } catch (const std::exception& error) {
        tell("catalogue for " + language + " unreadable: " + error.what());
    }
}

}  // namespace qan
