// The core fixture with a real output folder of its own, removed afterwards.
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/constants.h"
#include "platform/files.h"
#include "tests/support/core_fixture.h"
#include "tests/support/removetree.h"

namespace qan::test {

// A 66-character memory record from its groups; separators are blanks and
// the two ignored characters at 36-37 are "xx".
inline std::string record(const std::string& text5, const std::string& text10, const std::string& text8, char sign,
                          const std::string& number6, const std::string& text2, const std::string& number5,
                          const std::string& text5b, const std::string& text16) {
    return text5 + " " + text10 + " " + text8 + " " + sign + number6 + " " + text2 + "xx" + number5 + " " + text5b +
           " " + text16;
}

inline std::string plainrecord(const std::string& id = "ABCD1") {
    return record(id, "0123456789", "20210304", ' ', "001234", "kg", "00042", "abcde", "ABCDEFGHIJKLMNOP");
}
inline const Row plainrow = {"'ABCD1", "0123456789", "20210304", "1234", "kg", "42", "abcde", "'ABCDEFGHIJKLMNOP"};

class RecordsTest : public CoreTest {
protected:
    RecordsTest() {
        static std::atomic<int> serial{0};
        folder = std::filesystem::temp_directory_path() /
                 ("qan-records-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::create_directories(folder);
        s.settings["folder"] = utf8text(folder);
        window.inputs["folder"] = utf8text(folder);
    }
    ~RecordsTest() override { removefolder(); }

    // The output folder made unwritable: it no longer exists.
    void losefolder() { removefolder(); }

    void removefolder() { removetree(folder); }
    // Every file of the folder gone, the folder kept.
    void clearfolder() {
        for (const std::string& name : files()) removefile(folder / name);
    }

    // The names of the files in the output folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (!std::filesystem::exists(folder)) return names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(utf8text(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
    // `names` and what the archive writes with each download or rescue
    // file: its checksum file, and the archive log; sorted as files() is.
    static std::vector<std::string> witharchive(std::vector<std::string> names) {
        for (std::size_t i = 0, written = names.size(); i < written; ++i)
            if (names[i] != journalfile) names.push_back(names[i] + std::string(checksumtail));
        if (names.size() > 1 || (names.size() == 1 && names[0] != journalfile))
            names.push_back(std::string(archivelog));
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string content(const std::string& name) const { return readfile(folder / name); }
    std::string pathof(const std::string& name) const { return utf8text(folder / name); }

    std::filesystem::path folder;
};

// Connected to a scripted port; the frame reader is run as the event loop runs it.
class ConnectedTest : public RecordsTest {
protected:
    void SetUp() override { connect(); }
};

}  // namespace qan::test
