// The two conventional options, answered before anything else starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qan {

// For --help or --version as the first argument: prints the answer and
// gives the exit status. Nothing for any other command line: the window
// starts, and the arguments are only passed on at a restart.
std::optional<int> answeroption(int argc, char** argv);

// The exit statuses of the program, the one list of them: --help prints it,
// and the guide and the manual page are held to it.
struct ExitStatus {
    int status;
    std::string_view meaning;
};
inline constexpr ExitStatus exitstatuses[] = {
    {0, "saved (and deleted when asked); scales found"},
    {1, "standard output could not be written"},
    {2, "bad arguments"},
    {3, "the scale's memory was empty; no scale answered"},
    {4, "the port cannot be opened (in use, missing, no permission)"},
    {5, "no acknowledgement from the scale"},
    {6,
     "cut off: a signal, the link lost, a scale error, the scale sent no end, every record lost or come "
     "after the end (a rescue file holds the rows received, if any)"},
    {7,
     "the download file, its checksum file or its log row could not be written; --verify: the folder "
     "saved in the settings does not exist (a --folder that does not is status 2)"},
    {8,
     "saved, the delete command went out, but the scale did not confirm it (also after a stop): look at "
     "the scale"},
    {9,
     "saved, but not deleted: records rejected, lost or come after the end, the scale not back at its "
     "live weight, or the line lost or a stop before the delete command went out"},
    {10, "(Linux) the installed command could not start the program (standard error says why)"},
    {11,
     "--verify: a file changed, missing, not in the log, unfinished or unreadable, no log, or the log's "
     "chain broken"},
    {70, "the program failed in a way none of these covers (the last line on standard error says how)"},
};
// The list as --help prints it, each meaning wrapped to the width.
std::string exitstatustext();

}  // namespace qan
