// What the broker must still get, kept on disk until it has it: the file
// "QAN-outbox.csv" in the working folder, rows in the CSV form, UTF-8:
//   "message";ID;TOPIC;PAYLOAD  appended and synced before the row it tells
//                               of is written to its CSV file
//   "sent";ID                   the broker acknowledged it
//   "void";ID                   the row it tells of could not be written
// A message is waiting from its "message" row until a "sent" or "void" row
// names it; the file is replaced by the waiting messages alone when it has
// grown well beyond them.
// The window's run and a `--read-data` run may share the working folder, each
// with its own outbox in memory: every load, append and rewrite holds the lock
// of "QAN-outbox.lock" beside it for that operation alone, and a rewrite keeps
// what the file's rows leave waiting, whoever wrote them. A run takes up the
// others' waiting messages when it loads the file, at its start, and sends
// them beside their own run: at least once, under the same id. Until then it
// leaves them to that run, and drops from its memory what another settled.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/outbox.h"

namespace qan {

inline constexpr std::string_view outboxfile = "QAN-outbox.csv";
// Beside it; held for each operation on the file, never written.
inline constexpr std::string_view outboxlockfile = "QAN-outbox.lock";

std::filesystem::path outboxlock(const Outbox& outbox);

// What loading found besides the waiting messages.
struct OutboxLoad {
    std::size_t damaged = 0;  // lines that are no row of the outbox (a torn last append among them)
    // The damaged file was kept under this name, and a whole one written
    // with the waiting messages; empty when nothing was damaged.
    std::filesystem::path kept;
};

// Reads `outbox.path` (absent: nothing waits). Throws when it cannot be
// read or, being damaged, cannot be kept and replaced. Every function here
// throws, having written nothing, when another run holds the file longer
// than a short bound.
OutboxLoad loadoutbox(Outbox& outbox);

// Appends `message` as waiting, synced. False, with nothing written, when
// `limit` messages wait; throws when the append fails.
bool queuemessage(Outbox& outbox, const OutboxMessage& message);

// The broker has `id` (`sent`), or the row it tells of was never written:
// it waits no longer. Nothing when no message of that id waits. Throws when
// the file cannot be written: the message then waits again after the next
// start and goes out twice, under the same id.
void settlemessage(Outbox& outbox, const std::string& id, bool sent);
// The same for several, in one write.
void settlemessages(Outbox& outbox, const std::vector<std::string>& ids, bool sent);

}  // namespace qan
