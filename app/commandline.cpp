#include "app/commandline.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "app/buildinfo.h"
#include "platform/console.h"
#include "platform/help.h"

namespace qan {

namespace {

const char* const helptext = R"(Usage: qan-setup-tool [--help | --version]
       qan-setup-tool --read-data [--delete-after] [--port NAME] [--channel NN]
                      [--speed 9600|19200] [--folder DIR]
       qan-setup-tool --find-scales [--port NAME] [--channel NN] [--speed 9600|19200]
       qan-setup-tool --verify [--folder DIR]

Without options it opens the window of QAN-Setup-Tool: the live weight of a
scale on a serial scale link, remote tare and zero, the weighing journal and
the download of the scale's memory into CSV files.

--read-data downloads the scale's memory without a window, as Read Data
does, into a new CSV file; --delete-after then clears the memory as Delete
all Data does, but only when the download ended by the scale's own end,
every frame of it was a whole record, nothing was counted as trash and the
file is written and synced. --find-scales tries the link's channels 01 to 28
(at most 35 s) and prints "CHANNEL SCALE WEIGHT" for each channel on which a
scale answered. Both take what is not given from the settings file, never
write it, log on standard error and print the path of each file written on
standard output (the full path). SIGINT and SIGTERM stop them at once
(status 6): a download cut off so is kept in a rescue file, a scan prints
what it found. Every download and rescue file gets a checksum file
NAME.csv.sha256 beside it (sha256sum -c reads it), both are made read-only,
and the archive log QAN-archive.csv in the folder gets a row for it, as for
every delete; --verify checks each file in the folder against its checksum
file and the log, and the log's chain, and prints what it found file by
file. An unknown argument is a usage error, never the window. Exit status:
  0  saved (and deleted when asked); scales found
  1  standard output could not be written
  2  bad arguments
  3  the scale's memory was empty; no scale answered
  4  the port cannot be opened (in use, missing, no permission)
  5  no acknowledgement from the scale
  6  cut off: a signal, the link lost, a scale error, the scale sent no end
     (a rescue file holds the rows received, if any)
  7  the download file, its checksum file or its log row could not be written;
     --verify: the folder saved in the settings does not exist (a --folder
     that does not is status 2)
  8  the delete was not confirmed by the scale
  9  saved, but not deleted: the download did not end by the scale's own end,
     a frame of it was no whole record, or the link was lost after it (the
     log says which)
 10  (Linux) the installed command could not start the program (standard error
     says why)
 11  --verify: a file changed, missing or not in the log, or the log's chain
     broken
 70  the program failed in a way none of these covers (the last line on
     standard error says how)

)";

}  // namespace

std::optional<int> answeroption(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const std::string_view option = argv[1];
    if (option == "--help") {
        puttext(stdout, helptext);
        puttext(stdout, platformhelp);
    } else if (option == "--version")
        std::printf("qan-setup-tool %.*s\n", static_cast<int>(programversion.size()), programversion.data());
    else
        return std::nullopt;
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace qan
