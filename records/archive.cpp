#include "records/archive.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/constants.h"
#include "core/state.h"
#include "platform/clock.h"
#include "mqtt/messages.h"
#include "mqtt/publishing.h"
#include "platform/files.h"
#include "platform/hash.h"
#include "records/csv.h"
#include "records/outputfiles.h"
#include "ui/fileerror.h"
#include "ui/log.h"

namespace qan {

namespace {

std::filesystem::path logpath(const State& s) { return outputpath(s.settings.get("folder"), std::string(archivelog)); }

// Another run writing into the folder holds the log for a row's time.
constexpr std::chrono::milliseconds logwait{2000};
// Far longer than a row of ours; the end of the log that is read to find the last one.
constexpr std::size_t lastrowbound = 64 << 10;

// Appends `fields`, the hash of the log's last row and the link's channel, with the log locked
// from the reading of that row to the append, so two runs writing into one
// folder never chain to the same row. A damaged log is appended to as it
// is; after a last row cut short the new one starts a line of its own, and
// chains to that row with its CR LF.
// `whole`, when given, hears the whole row before it is appended.
// Returns the row as written.
Row appendrow(State& s, Row fields, const std::function<void(const Row&)>& whole = {}) {
    const std::string channel = s.settings.get("channel");
    appendfile(logpath(s), lastrowbound, logwait, [&](const FileEnd& end) {
        std::string last = lastrow(end), bytes;
        if (!last.empty() && !last.ends_with("\r\n")) {
            bytes = "\r\n";
            last += bytes;
        }
        fields.push_back(sha256hex(last));
        fields.push_back(channel);
        if (whole) whole(fields);
        return bytes + csvtext({fields});
    });
    return fields;
}

Row stamped(State& s, std::string_view what) {
    const std::tm now = s.clock->localtime();
    return {formattime(now, "%Y-%m-%d"), formattime(now, "%H:%M:%S"), std::string(what)};
}

}  // namespace

std::string lastrow(const FileEnd& end) {
    const std::string_view text = end.bytes;
    // Where the row before the last one ends: the last CR LF but the one that ends the text.
    std::size_t before = std::string_view::npos;
    if (!text.ends_with("\r\n"))
        before = text.rfind("\r\n");
    else if (text.size() >= 4)
        before = text.rfind("\r\n", text.size() - 4);
    if (before != std::string_view::npos) return std::string(text.substr(before + 2));
    if (!end.whole)
        throw std::length_error("the last row of the archive log is longer than " + std::to_string(text.size()) +
                                " bytes");
    return std::string(text);
}

std::vector<std::string_view> logrows(std::string_view text) {
    std::vector<std::string_view> rows;
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 2;
        rows.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return rows;
}

std::string checksumtext(const std::string& hash, const std::string& name) { return hash + "  " + name + "\n"; }

void archivefile(State& s, const std::filesystem::path& path, std::string_view bytes, std::string_view what) {
    const std::string hash = sha256hex(bytes), name = utf8text(path.filename());
    const std::filesystem::path checksum = utf8path(utf8text(path) + std::string(checksumtail));
    bool made = false;
    try {
        createfile(checksumtext(hash, name), [&](int number) {
            // Its name is fixed: one already there belongs to no file of ours.
            if (number > 1)
                throw std::system_error(std::make_error_code(std::errc::file_exists),
                                        "cannot name " + utf8text(checksum));
            return checksum;
        });
        made = true;
        makereadonly(path);
        makereadonly(checksum);
        Row row = stamped(s, what);
        row.insert(row.end(), {name, std::to_string(s.download.rows), std::to_string(s.download.trash), hash});
        appendrow(s, row);
    } catch (const std::exception&) {
        // Neither file may stay without its row: they are reported as not written.
        if (made && !removefile(checksum)) debug("cannot remove " + utf8text(checksum));
        if (!removefile(path)) debug("cannot remove " + utf8text(path));
        throw;
    }
    s.download.sha256 = hash;
    s.download.checksumfile = utf8text(checksum);
    s.download.logged = true;
}

void archivedelete(State& s) {
    const bool confirmed = s.deleted == DeleteEnd::confirmed;
    Row row = stamped(s, confirmed ? deleteconfirmed : deleteunconfirmed);
    Download& d = s.download;
    const bool follows = d.logged && !d.named && d.channel == s.settings.get("channel");
    row.insert(row.end(), {follows ? utf8text(utf8path(d.file).filename()) : "", "", "", follows ? d.sha256 : ""});
    // The broker's outbox has the row's message first, with the log held,
    // so no row the log holds is missed there; one not written is voided.
    std::optional<std::string> id;
    try {
        appendrow(s, row, [&](const Row& whole) {
            id = queuebroker(s, "delete", [&whole](const std::string& mid) { return deletemessage(mid, whole); });
        });
        s.deletelogged = true;
        d.named = d.named || follows;
        sendwaiting(s);
    } catch (const std::exception& error) {
        if (id) voidbroker(s, *id);
        fileerror(s, error);
    }
}

void archiveopendelete(State& s) {
    if (!s.deletesent || s.deletelogged || s.deleted == DeleteEnd::confirmed || s.deleted == DeleteEnd::unconfirmed)
        return;
    debug("the delete command went out and was not confirmed");
    archivedelete(s);
}

}  // namespace qan
