// The exit statuses of the program, the one list of them: the code names a
// status by its Outcome, --help prints the meanings, and the guide, the
// manual page and the installed command's launcher are held to it.
#pragma once

#include <string_view>

// entry(name, status, meaning) for each status, in order.
// clang-format off
#define QAN_EXITSTATUSES(entry)                                                                           \
    entry(saved, 0, "saved (and deleted when asked); scales found")                                     \
    entry(failed, 1, "standard output could not be written")                                            \
    entry(usage, 2, "bad arguments")                                                                    \
    entry(empty, 3, "the scale's memory was empty; no scale answered")                                  \
    entry(port, 4, "the port cannot be opened (in use, missing, no permission)")                        \
    entry(noack, 5, "no acknowledgement from the scale")                                                \
    entry(cutoff, 6,                                                                                    \
        "cut off: a signal, the link lost, a scale error, the scale sent no end, every record lost or " \
        "come after the end (a rescue file holds the rows received, if any)")                           \
    entry(file, 7,                                                                                      \
        "the download file, its checksum file or its log row could not be written; --verify: the "      \
        "folder saved in the settings does not exist (a --folder that does not is status 2)")           \
    entry(notdeleted, 8,                                                                                \
        "saved, the delete command went out, but the scale did not confirm it (also after a stop): "    \
        "look at the scale")                                                                            \
    entry(deleterefused, 9,                                                                             \
        "saved, but not deleted: records rejected, lost or come after the end, the scale not back at "  \
        "its live weight, or the line lost or a stop before the delete command went out")               \
    entry(launcher, 10,                                                                                 \
        "(Linux) the installed command could not start the program (standard error says why)")         \
    entry(notintact, 11,                                                                                \
        "--verify: a file changed, missing, not in the log, unfinished or unreadable, no log, or the "  \
        "log's chain broken")                                                                           \
    entry(password, 12,                                                                                 \
        "--set-password: the password could not be read or stored (standard error says why)")           \
    entry(internal, 70,                                                                                 \
        "the program failed in a way none of these covers (the last line on standard error says how)")
// clang-format on

namespace qan {

enum class Outcome {
#define QAN_OUTCOME(name, status, meaning) name = status,
    QAN_EXITSTATUSES(QAN_OUTCOME)
#undef QAN_OUTCOME
};

struct ExitStatus {
    int status;
    std::string_view meaning;
};
inline constexpr ExitStatus exitstatuses[] = {
#define QAN_ENTRY(name, status, meaning) {status, meaning},
    QAN_EXITSTATUSES(QAN_ENTRY)
#undef QAN_ENTRY
};

}  // namespace qan
