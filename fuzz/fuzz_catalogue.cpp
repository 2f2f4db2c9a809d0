// Arbitrary bytes as the German catalogue. Selecting it never fails, a
// file that is no well-formed catalogue leaves every text in English, and
// what a catalogue makes stays within a small multiple of its size, however
// its entries share and overlap their strings.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/harness.h"
#include "fuzz/workfolder.h"
#include "i18n/active.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"

namespace {

using namespace qan;
using fuzz::require;

const char* const texts[] = {"Connect",         "Exit",  "Read Data", "Delete all Data", "kg",
                             "<please choose>", "wait ", "Settings",  "File-Error",      "data saved in"};

std::uint32_t word(std::string_view file, std::size_t at, bool swapped) {
    std::uint32_t value = 0;
    std::memcpy(&value, file.data() + at, 4);
    return swapped ? __builtin_bswap32(value) : value;
}

// A gettext catalogue whose two tables and every string they point to lie
// inside the file, read apart from the library that loads it.
bool wellformed(std::string_view file) {
    if (file.size() < 28) return false;
    const std::uint32_t magic = word(file, 0, false);
    if (magic != 0x950412de && magic != 0xde120495) return false;
    const bool swapped = magic == 0xde120495;
    const std::uint64_t count = word(file, 8, swapped);
    for (const std::size_t table : {std::size_t{12}, std::size_t{16}}) {
        const std::uint64_t at = word(file, table, swapped);
        if (at + count * 8 > file.size()) return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t length = word(file, at + i * 8, swapped);
            const std::uint64_t offset = word(file, at + i * 8 + 4, swapped);
            if (offset + length >= file.size()) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::catchlines();
    fuzz::workfolder();
    const std::filesystem::path folder = std::filesystem::path("locale") / "de" / "LC_MESSAGES";
    std::filesystem::create_directories(folder);
    {
        std::ofstream file(folder / "qan-com.mo", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        require(file.good(), "fuzz input written");
    }
    activecatalogue() = {};  // a fresh run
    selectcatalogue("de");
    if (const auto& entries = activecatalogue().entries) {
        std::size_t made = 0;
        for (const auto& [key, text] : *entries) made += key.size() + text.size();
        require(made <= 2 * size, "the strings made are at most twice the file");
        require(entries->size() <= size / 16, "at most one entry per 16 bytes");
    }
    const bool english = !wellformed(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const char* text : texts) {
        const std::string shown = translate(text);
        if (english) require(shown == text, "a broken catalogue leaves the texts in English");
    }
    return 0;
}
