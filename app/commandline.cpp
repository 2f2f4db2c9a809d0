#include "app/commandline.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/buildinfo.h"
#include "platform/console.h"
#include "platform/help.h"

namespace qan {

namespace {

const char* const helptext = R"(Usage: qan-setup-tool [--help | --version]
       qan-setup-tool --read-data [--delete-after] [--port NAME] [--channel NN]
                      [--speed 9600|19200] [--folder DIR]
       qan-setup-tool --find-scales [--port NAME] [--channel NN] [--speed 9600|19200]
       qan-setup-tool --verify [--folder DIR]
       qan-setup-tool --set-password NAME

Without options it opens the window of QAN-Setup-Tool: the live weight of a
scale on a serial scale link, remote tare and zero, the weighing journal and
the download of the scale's memory into CSV files.

--read-data downloads the scale's memory without a window, as Read Data
does, into a new CSV file; --delete-after then clears the memory as Delete
all Data does, but only when the download ended by the scale's own end,
every frame of it was a whole record, nothing was counted as trash, the
file is written and synced and the scale is back at its live weight.
--find-scales tries the link's channels 01 to 28 (at most 35 s) and prints
"CHANNEL SCALE WEIGHT" for each channel on which a scale answered. Both take
what is not given from the settings file, never write it, log on standard
error and print the path of each file written on standard output (the full
path). SIGINT and SIGTERM stop them at once (status 6): a download cut off
so is kept in a rescue file, a scan prints what it found; after a saved
download the status is 9, or 8 once the delete command went out. Every
download and rescue file gets a checksum file NAME.csv.sha256 beside it
(sha256sum -c reads it), both are made read-only, and the archive log
QAN-archive.csv in the folder gets a row for it, as for every delete;
--verify checks each file in the folder against its checksum file and the
log, and the log's chain, and prints what it found file by file.
--set-password reads one line from standard input (not echoed at a terminal)
and stores it as the password NAME in the system's store of this user's
secrets, never in the settings file; where there is none, in the file the
setting mqttpasswordfile names, its owner's alone. An empty line removes it.
An unknown argument is a usage error, never the window. Exit status:
)";

constexpr std::size_t helpwidth = 78;

}  // namespace

std::string exitstatustext() {
    constexpr std::size_t indent = 5;
    std::string text;
    for (const ExitStatus& entry : exitstatuses) {
        std::string number = std::to_string(entry.status);
        std::string line = std::string(3 - number.size(), ' ') + number + "  ";
        std::string_view rest = entry.meaning;
        while (!rest.empty()) {
            std::size_t take = rest.size();
            if (line.size() + take > helpwidth) {
                take = rest.rfind(' ', helpwidth - line.size());
                if (take == std::string_view::npos || take == 0) take = rest.find(' ');
                if (take == std::string_view::npos) take = rest.size();
            }
            line += rest.substr(0, take);
            rest.remove_prefix(std::min(rest.size(), take + 1));
            text += line + "\n";
            line = std::string(indent, ' ');
        }
    }
    return text + "\n";
}

std::optional<int> answeroption(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const std::string_view option = argv[1];
    if (option == "--help") {
        puttext(stdout, helptext);
        puttext(stdout, exitstatustext());
        puttext(stdout, platformhelp);
    } else if (option == "--version")
        std::printf("qan-setup-tool %.*s\n", static_cast<int>(programversion.size()), programversion.data());
    else
        return std::nullopt;
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace qan
