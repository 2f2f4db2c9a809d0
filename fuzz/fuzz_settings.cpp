// Arbitrary bytes as the settings file. Loading never fails and fills in
// every missing key; what is saved then loads back whole, with the same
// table and the same extended section.
#include <cstdint>
#include <fstream>
#include <string>

#include "core/constants.h"
#include "core/state.h"
#include "fuzz/harness.h"
#include "fuzz/workfolder.h"
#include "settings/settings.h"
#include "tests/support/fake_window.h"

namespace {

using namespace qan;
using fuzz::require;

constexpr const char* keys[] = {"language", "unit", "comport", "channel", "baudrate", "folder"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::catchlines();
    fuzz::workfolder();
    {
        std::ofstream file(std::string(settingsfile), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        require(file.good(), "fuzz input written");
    }
    test::FakeWindow window;
    State first;
    first.window = &window;
    loadsettings(first);
    for (const char* key : keys) require(first.settings.find(key) != nullptr, "every key has a value");

    require(savesettings(first), "the settings read are saved");
    State second;
    second.window = &window;
    loadsettings(second);
    require(second.startupmessage.empty(), "a saved file reads back whole");
    require(second.settings == first.settings, "load, save, load keeps the table");
    require(second.extendedsettings == first.extendedsettings, "load, save, load keeps the extended section");
    require(second.quickstart == first.quickstart, "load, save, load keeps the quick start");
    return 0;
}
