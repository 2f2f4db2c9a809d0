// Settings and catalogue tests run in a fresh temporary working folder of
// their own, as the program does in its folder, with real files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "core/constants.h"
#include "i18n/active.h"
#include "tests/support/core_fixture.h"

namespace qan::test {

class WorkFolderTest : public CoreTest {
protected:
    WorkFolderTest() : previous_(std::filesystem::current_path()) {
        // A name of its own: create_directory says whether it was free.
        std::random_device random;
        do folder = std::filesystem::temp_directory_path() / ("qan-settings-" + std::to_string(random()));
        while (!std::filesystem::create_directory(folder));
        std::filesystem::current_path(folder);
        activecatalogue() = {};
    }
    ~WorkFolderTest() override {
        activecatalogue() = {};
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder);
    }

    // The catalogues the build compiled, laid out as in the program's folder.
    void installcatalogues() {
        std::filesystem::copy(
            QAN_LOCALE_DIR, "locale",
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }

    static void writefile(const std::string& bytes) {
        std::ofstream(std::string(settingsfile), std::ios::binary) << bytes;
    }
    static std::string readback() {
        std::ifstream file(std::string(settingsfile), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path folder;

private:
    std::filesystem::path previous_;
};

}  // namespace qan::test
