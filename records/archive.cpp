#include "records/archive.h"

#include <exception>
#include <system_error>

#include "app/constants.h"
#include "app/state.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/hash.h"
#include "records/csv.h"
#include "records/outputfiles.h"
#include "ui/fileerror.h"
#include "ui/log.h"

namespace qan {

namespace {

std::filesystem::path logpath(const State& s) { return outputpath(s.settings.get("folder"), std::string(archivelog)); }

// Appends `fields` and the hash of the log's last row. A damaged log is
// appended to as it is; after a last row cut short the new one starts a
// line of its own, and chains to that row with its CR LF.
void appendrow(State& s, Row fields) {
    const std::filesystem::path path = logpath(s);
    std::error_code error;
    const std::string text = std::filesystem::exists(path, error) ? readfile(path) : std::string();
    std::string bytes, last;
    if (!text.empty()) {
        last = logrows(text).back();
        if (!last.ends_with("\r\n")) {
            bytes = "\r\n";
            last += bytes;
        }
    }
    fields.push_back(sha256hex(last));
    bytes += csvtext({fields});
    appendfile(path, bytes);
}

Row stamped(State& s, std::string_view what) {
    const std::tm now = s.clock->localtime();
    return {formattime(now, "%Y-%m-%d"), formattime(now, "%H:%M:%S"), std::string(what)};
}

}  // namespace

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
    try {
        appendrow(s, row);
        s.deletelogged = true;
        d.named = d.named || follows;
    } catch (const std::exception& error) {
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
