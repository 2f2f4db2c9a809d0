#include "mqtt/outbox.h"

#include <algorithm>
#include <optional>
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

std::string messagerow(const OutboxMessage& message) {
    return csvbytes({{"message", message.id, message.topic, message.payload}});
}

void rewrite(Outbox& outbox) {
    std::string bytes;
    for (const OutboxMessage& message : outbox.waiting) bytes += messagerow(message);
    replacefile(outbox.path, bytes);
    outbox.filebytes = bytes.size();
    outbox.waitingbytes = bytes.size();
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

std::filesystem::path keptname(const std::filesystem::path& path, int n) {
    const std::string stem = "QAN-outbox-damaged";
    return path.parent_path() / utf8path(n == 1 ? stem + ".csv" : stem + "-" + std::to_string(n) + ".csv");
}

}  // namespace

OutboxLoad loadoutbox(Outbox& outbox) {
    outbox.waiting.clear();
    outbox.waitingbytes = 0;
    outbox.filebytes = 0;
    std::error_code error;
    if (std::filesystem::symlink_status(outbox.path, error).type() == std::filesystem::file_type::not_found) return {};
    const std::string bytes = readfile(outbox.path);
    outbox.filebytes = bytes.size();
    OutboxLoad load;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", start);
        // A last line without its end is an append a power cut tore.
        const std::string_view line =
            std::string_view(bytes).substr(start, end == std::string::npos ? end : end - start);
        const std::optional<Row> row = end == std::string::npos ? std::nullopt : parserow(line);
        if (!row || !take(outbox, *row)) ++load.damaged;
        if (end == std::string::npos) break;
        start = end + 2;
    }
    if (load.damaged > 0) {
        load.kept = createfile(bytes, [&](int n) { return keptname(outbox.path, n); });
        rewrite(outbox);
    } else if (outbox.filebytes >= 2 * outbox.waitingbytes + compactfrom) {
        rewrite(outbox);
    }
    return load;
}

bool queuemessage(Outbox& outbox, const OutboxMessage& message) {
    const std::string row = messagerow(message);
    if (outbox.waiting.size() >= outbox.limit || outbox.waitingbytes + row.size() > waitingbound) return false;
    appendfile(outbox.path, row);
    outbox.filebytes += row.size();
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
    if (outbox.filebytes >= 2 * outbox.waitingbytes + compactfrom) return rewrite(outbox);
    const std::string bytes = csvbytes(rows);
    appendfile(outbox.path, bytes);
    outbox.filebytes += bytes.size();
}

}  // namespace qan
