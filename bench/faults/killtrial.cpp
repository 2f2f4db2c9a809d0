// One side of a kill -9 trial (bench/killmatrix):
//   qan-killtrial write KIND FOLDER   writes KIND files in FOLDER without end,
//                                     against the simulator, until killed
//   qan-killtrial check KIND FOLDER   whether every file there is whole
// KIND is download, rescue, settings or journal. A whole file holds only
// complete rows of one finished write, never a torn row or a row twice; the
// download and rescue files' checksum files and log rows match them.
#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/state.h"
#include "link/connection.h"
#include "link/exchange.h"
#include "link/qtport.h"
#include "link/reader.h"
#include "platform/qtclock.h"
#include "records/archivecheck.h"
#include "records/journal.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"
#include "tests/port/scalesim_process.h"
#include "tests/support/fake_window.h"
#include "ui/log.h"

namespace {

namespace fs = std::filesystem;
using namespace qan;

constexpr int downloadrecords = 40;
constexpr int rescuedrecords = 12;

// The local time of the real clock, without the pauses of the operator's feedback.
class NoWaitClock : public QtClock {
public:
    void sleep(std::chrono::milliseconds) override {}
};

struct Program {
    test::FakeWindow window;
    NoWaitClock clock;
    State s;
    explicit Program(const fs::path& folder) {
        s.window = &window;
        s.clock = &clock;
        s.makeport = makeqtport;
        s.settings["language"] = "en";
        s.settings["unit"] = "kg";
        s.settings["channel"] = "01";
        s.settings["baudrate"] = "19200";
        s.settings["folder"] = folder.string();
        window.inputs["folder"] = folder.string();
    }
    void connect(const test::ScaleSim& sim) {
        window.inputs["comport"] = sim.path();
        connectdisconnect(s, window.inputs);
        if (!s.isRun) throw std::runtime_error("no connection to the simulator");
    }
    template <typename Done>
    void readuntil(Done done) {
        for (int calls = 0; calls < 5000 && s.isRun && !done(); ++calls) readData(s);
    }
    bool idle() const { return s.mode == "show" && s.trials == 0; }
};

std::vector<std::string> args(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

void writedownloads(const fs::path& folder) {
    test::ScaleSim sim(
        args({"--baud", "19200", "--rate", "max", "--records", std::to_string(downloadrecords).c_str()}));
    Program program(folder);
    program.connect(sim);
    for (;;) {
        readrequest(program.s, program.window.inputs);
        program.readuntil([&] { return program.s.mode == "read"; });
        program.readuntil([&] { return program.idle(); });
    }
}

void writerescues(const fs::path& folder) {
    Program program(folder);
    for (;;) {
        test::ScaleSim sim(args({"--baud", "19200", "--rate", "max", "--records", "30", "--vanish-after",
                                 std::to_string(rescuedrecords).c_str()}));
        program.connect(sim);
        readrequest(program.s, program.window.inputs);
        program.readuntil([] { return false; });
    }
}

// A settings file made large, so its write takes a while: its extended
// section carries a long text, and its channel changes with every save.
std::string bulk() { return "<note>" + std::string(200000, 'x') + "</note>"; }

void writesettings(const fs::path& folder) {
    fs::current_path(folder);
    Program program(folder);
    program.s.extendedsettings = bulk();
    for (int i = 0;; ++i) {
        program.s.settings["channel"] = std::string(channels[static_cast<std::size_t>(i) % channels.size()]);
        if (!savesettings(program.s)) throw std::runtime_error("settings not saved");
    }
}

// Print, then a series of two Adds and its Total, from the scale's keys.
void writejournal(const fs::path& folder) {
    // Weights of their own in every trial: a ramp from a start the clock picks.
    const std::string start = std::to_string(1 + time(nullptr) % 900 * 1000);
    test::ScaleSim sim(args({"--baud", "19200", "--rate", "max", "--pattern", "ramp", "--weight", start.c_str(),
                             "--step", "1", "--span", "1000", "--decimals", "0"}));
    Program program(folder);
    program.connect(sim);
    program.readuntil([&] { return program.s.weight != "0"; });
    const char* keys[] = {"print", "add", "add", "total"};
    for (int i = 0;; ++i) {
        const std::string before = program.s.messages;
        const std::string weight = program.s.weight;
        sim.command(std::string("key ") + keys[i % 4]);
        program.readuntil([&] { return program.s.messages != before; });
        program.readuntil([&] { return program.s.weight != weight; });
    }
}

std::string content(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The rows of a CSV text; false when the text does not end with a whole row.
bool rows(const std::string& text, std::vector<std::string>& out) {
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    return start == text.size();
}

std::vector<std::string> fields(const std::string& row) {
    std::vector<std::string> values;
    std::stringstream text(row);
    for (std::string value; std::getline(text, value, ';');) values.push_back(value);
    return values;
}

struct Verdict {
    int files = 0, temporaries = 0;
    std::vector<std::string> broken;
};

// Files the atomic replace leaves when killed between its write and its rename.
bool temporary(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.starts_with(".") && name.ends_with(".tmp");
}

// A kill may leave a file without its checksum file or its log row, never a
// checksum or a row that does not match a complete file, nor a torn chain.
void checkarchivefiles(const fs::path& folder, Verdict& verdict) {
    const ArchiveCheck check = checkarchive(folder.string());
    if (check.brokenfrom != 0)
        verdict.broken.push_back("the archive log breaks at row " + std::to_string(check.brokenfrom));
    for (const CheckedFile& file : check.files)
        if (file.result != FileCheck::intact && file.result != FileCheck::unlisted)
            verdict.broken.push_back(file.name + ": not as its checksum file or its log row says");
}

Verdict checkcsv(const fs::path& folder, const std::string& tail, int records) {
    Verdict verdict;
    std::string first;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::path path = entry.path();
        if (temporary(path)) {
            ++verdict.temporaries;
            continue;
        }
        const std::string name = path.filename().string();
        if (!name.ends_with(tail) || name == archivelog || (tail == ".csv" && name.ends_with("-rescued.csv"))) continue;
        ++verdict.files;
        const std::string text = content(path);
        std::vector<std::string> lines;
        if (!rows(text, lines)) verdict.broken.push_back(name + ": a torn row");
        if (static_cast<int>(lines.size()) != records)
            verdict.broken.push_back(name + ": " + std::to_string(lines.size()) + " rows");
        if (std::set<std::string>(lines.begin(), lines.end()).size() != lines.size())
            verdict.broken.push_back(name + ": a row twice");
        if (first.empty()) first = text;
        if (text != first) verdict.broken.push_back(name + ": other rows than the first file");
    }
    checkarchivefiles(folder, verdict);
    return verdict;
}

Verdict checksettings(const fs::path& folder) {
    Verdict verdict;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (temporary(entry.path())) ++verdict.temporaries;
    }
    const fs::path path = folder / std::string(settingsfile);
    if (!fs::exists(path)) return verdict;
    verdict.files = 1;
    const SettingsContent read = parsesettings(content(path));
    const std::string channel = read.basic.get("channel");
    if (!read.problem.empty()) verdict.broken.push_back("not read whole: " + read.problem);
    if (read.extended != bulk()) verdict.broken.push_back("the extended section is not the one written");
    if (std::find(channels.begin(), channels.end(), channel) == channels.end())
        verdict.broken.push_back("channel '" + channel + "'");
    return verdict;
}

// Print rows have five fields and are never the same twice (each trial
// prints weights of its own); a Total row is followed by exactly its
// numbered Add rows, which sum to it.
Verdict checkjournal(const fs::path& folder) {
    Verdict verdict;
    const fs::path path = folder / "QAN.csv";
    if (!fs::exists(path)) return verdict;
    verdict.files = 1;
    std::vector<std::string> lines;
    if (!rows(content(path), lines)) verdict.broken.push_back("a torn row");
    std::set<std::string> printed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto values = fields(lines[i]);
        const auto number = [&](const std::string& quoted) { return std::stoll(quoted.substr(1, quoted.size() - 2)); };
        if (values.size() == 5) {
            if (!printed.insert(lines[i]).second) verdict.broken.push_back("a print row twice: " + lines[i]);
            continue;
        }
        if (values.size() != 4 || values[0] == "\"\"") {
            verdict.broken.push_back("a row out of place: " + lines[i]);
            continue;
        }
        long long sum = 0;
        std::size_t adds = 0;
        for (; i + 1 < lines.size() && lines[i + 1].starts_with("\"\";"); ++i, ++adds) {
            const auto add = fields(lines[i + 1]);
            if (add.size() != 4 || add[2] != "\"" + std::to_string(adds + 1) + "\"")
                verdict.broken.push_back("an add row out of order: " + lines[i + 1]);
            else
                sum += number(add[3]);
        }
        if (adds != 2 || sum != number(values[3])) verdict.broken.push_back("a total without its adds: " + values[3]);
    }
    return verdict;
}

int check(const std::string& kind, const fs::path& folder) {
    const Verdict verdict = kind == "download"   ? checkcsv(folder, ".csv", downloadrecords)
                            : kind == "rescue"   ? checkcsv(folder, "-rescued.csv", rescuedrecords)
                            : kind == "settings" ? checksettings(folder)
                                                 : checkjournal(folder);
    std::printf("%d files, %d temporary, %zu broken\n", verdict.files, verdict.temporaries, verdict.broken.size());
    for (const std::string& line : verdict.broken) std::printf("  %s\n", line.c_str());
    return verdict.broken.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> kinds = {"download", "rescue", "settings", "journal"};
    if (argc != 4 || std::find(kinds.begin(), kinds.end(), argv[2]) == kinds.end() ||
        (std::string(argv[1]) != "write" && std::string(argv[1]) != "check")) {
        std::fprintf(stderr, "usage: qan-killtrial write|check download|rescue|settings|journal FOLDER\n");
        return 2;
    }
    const std::string kind = argv[2];
    const fs::path folder = fs::absolute(argv[3]);
    if (std::string(argv[1]) == "check") return check(kind, folder);
    QCoreApplication application(argc, argv);
    // The program's diagnostic lines are not part of the trial.
    takedebuglines([](const std::string&) {});
    if (kind == "download") writedownloads(folder);
    if (kind == "rescue") writerescues(folder);
    if (kind == "settings") writesettings(folder);
    if (kind == "journal") writejournal(folder);
    return 0;
}
