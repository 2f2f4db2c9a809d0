#include "mqtt/outbox.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "records/csv.h"

namespace qan {

namespace {

// Below this a file is not worth rewriting for the rows it no longer needs.
constexpr std::size_t compactfrom = 64 << 10;
// The waiting messages' bound in bytes: with the settled rows the rewrite
// leaves to come, the file stays one that can be read whole.
constexpr std::size_t waitingbound = readlimit / 4;
// Another run holds the file for one operation of its own, a rewrite the
// longest; beyond this it is a write that failed, and the window waits no longer.
constexpr std::chrono::milliseconds lockwait{2000};

std::string messagerow(const OutboxMessage& message) {
    return csvbytes({{"message", message.id, message.topic, message.payload}});
}

bool due(const Outbox& outbox) {
    return outbox.filebytes >= 2 * (outbox.waitingbytes + outbox.otherbytes) + compactfrom;
}

// Replaces the file by `file`'s waiting messages.
void rewrite(Outbox& file) {
    std::string bytes;
    for (const OutboxMessage& message : file.waiting) bytes += messagerow(message);
    replacefile(file.path, bytes);
    file.filebytes = bytes.size();
    file.waitingbytes = bytes.size();
}

// What a row does to the waiting messages; false when it is no outbox row.
bool take(Outbox& outbox, const Row& row) {
    if (row.size() == 4 && row[0] == "message") {
        outbox.waiting.push_back({row[1], row[2], row[3]});
        outbox.waitingbytes += messagerow(outbox.waiting.back()).size();
        return true;
    }
    if (row.size() == 2 && (row[0] == "sent" || row[0] == "void")) {
        const auto found = std::find_if(outbox.waiting.begin(), outbox.waiting.end(),
                                        [&](const OutboxMessage& message) { return message.id == row[1]; });
        if (found != outbox.waiting.end()) {
            outbox.waitingbytes -= messagerow(*found).size();
            outbox.waiting.erase(found);
        }
        return true;
    }
    return false;
}

bool absent(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found;
}

// Reads the file, held, into `file` (its path set): what its rows leave
// waiting. Returns the lines that are no row of it; `bytes` gets the file.
std::size_t readrows(Outbox& file, std::string& bytes) {
    if (absent(file.path)) return 0;
    bytes = readfile(file.path);
    file.filebytes = bytes.size();
    std::size_t damaged = 0;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", start);
        // A last line without its end is an append a power cut tore.
        const std::string_view line =
            std::string_view(bytes).substr(start, end == std::string::npos ? end : end - start);
        const std::optional<Row> row = end == std::string::npos ? std::nullopt : parserow(line);
        if (!row || !take(file, *row)) ++damaged;
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return damaged;
}

void append(Outbox& outbox, const std::string& bytes) {
    appendfile(outbox.path, bytes);
    outbox.filebytes += bytes.size();
}

std::filesystem::path keptname(const std::filesystem::path& path, int n) {
    const std::string stem = "QAN-outbox-damaged";
    return path.parent_path() / utf8path(n == 1 ? stem + ".csv" : stem + "-" + std::to_string(n) + ".csv");
}

}  // namespace

std::filesystem::path outboxlock(const Outbox& outbox) {
    return outbox.path.parent_path() / utf8path(std::string(outboxlockfile));
}

OutboxLoad loadoutbox(Outbox& outbox) {
    outbox.waiting.clear();
    outbox.waitingbytes = 0;
    outbox.filebytes = 0;
    outbox.otherbytes = 0;
    // No lock file where nothing waits: a run that writes nothing leaves the folder as it was.
    if (absent(outbox.path)) return {};
    OutboxLoad load;
    withlock(outboxlock(outbox), lockwait, [&] {
        Outbox file;
        file.path = outbox.path;
        std::string bytes;
        load.damaged = readrows(file, bytes);
        if (load.damaged > 0) {
            load.kept = createfile(bytes, [&](int n) { return keptname(outbox.path, n); });
            rewrite(file);
        } else if (due(file)) {
            rewrite(file);
        }
        outbox.waiting = std::move(file.waiting);
        outbox.waitingbytes = file.waitingbytes;
        outbox.filebytes = file.filebytes;
    });
    return load;
}

bool queuemessage(Outbox& outbox, const OutboxMessage& message) {
    const std::string row = messagerow(message);
    if (outbox.waiting.size() >= outbox.limit || outbox.waitingbytes + row.size() > waitingbound) return false;
    withlock(outboxlock(outbox), lockwait, [&] { append(outbox, row); });
    outbox.waitingbytes += row.size();
    outbox.waiting.push_back(message);
    return true;
}

void settlemessage(Outbox& outbox, const std::string& id, bool sent) { settlemessages(outbox, {id}, sent); }

void settlemessages(Outbox& outbox, const std::vector<std::string>& ids, bool sent) {
    std::vector<Row> rows;
    for (const std::string& id : ids) {
        Row row = {sent ? "sent" : "void", id};
        const bool waited = std::any_of(outbox.waiting.begin(), outbox.waiting.end(),
                                        [&](const OutboxMessage& message) { return message.id == id; });
        if (!waited) continue;
        take(outbox, row);
        rows.push_back(std::move(row));
    }
    if (rows.empty()) return;
    const std::string bytes = csvbytes(rows);
    withlock(outboxlock(outbox), lockwait, [&] {
        if (!due(outbox)) return append(outbox, bytes);
        // Computed from the file, not from this run's memory: it holds what
        // other runs appended since this one read it.
        Outbox file;
        file.path = outbox.path;
        std::string before;
        if (readrows(file, before) > 0) {
            // Left for the next load, which keeps a copy; until the file has
            // doubled, no run here reads it again for this.
            append(file, bytes);
            outbox.filebytes = file.filebytes;
            outbox.otherbytes = file.filebytes;
            return;
        }
        for (const Row& row : rows) take(file, row);
        if (due(file))
            rewrite(file);
        else
            append(file, bytes);
        // What another run settled is settled here too; what this run holds
        // that the file has waiting, the rest are the others'.
        std::set<std::string_view> waiting;
        for (const OutboxMessage& message : file.waiting) waiting.insert(message.id);
        std::erase_if(outbox.waiting, [&](const OutboxMessage& message) { return !waiting.contains(message.id); });
        outbox.waitingbytes = 0;
        for (const OutboxMessage& message : outbox.waiting) outbox.waitingbytes += messagerow(message).size();
        outbox.filebytes = file.filebytes;
        outbox.otherbytes = file.waitingbytes > outbox.waitingbytes ? file.waitingbytes - outbox.waitingbytes : 0;
    });
}

}  // namespace qan
