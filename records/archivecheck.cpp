#include "records/archivecheck.h"

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "app/constants.h"
#include "app/state.h"
#include "i18n/translate.h"
#include "platform/files.h"
#include "platform/hash.h"
#include "records/archive.h"
#include "records/csv.h"
#include "records/outputfiles.h"
#include "ui/log.h"

namespace qan {

namespace {

namespace fs = std::filesystem;

// The files of a folder by what they are to the check.
struct Listing {
    std::set<std::string> csvs, checksums;  // checksum files by the name they check
};

Listing list(const std::string& folder) {
    Listing listing;
    std::error_code error;
    for (fs::directory_iterator entry(utf8path(folder), error), end; !error && entry != end; entry.increment(error)) {
        if (!entry->is_regular_file(error)) continue;
        const std::string name = utf8text(entry->path().filename());
        if (name.ends_with(checksumtail))
            listing.checksums.insert(name.substr(0, name.size() - checksumtail.size()));
        else if (name.ends_with(".csv") && name != journalfile && name != archivelog)
            listing.csvs.insert(name);
    }
    return listing;
}

// A name in the folder itself: a foreign log may name any path (a device
// that never ends), which the check must not read.
bool plainname(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

// Reads the log into `check`; returns the file hash each download and
// rescue row gives, the last row for a name counting.
std::map<std::string, std::string> readlog(const std::string& folder, ArchiveCheck& check) {
    std::map<std::string, std::string> logged;
    const fs::path path = outputpath(folder, std::string(archivelog));
    std::error_code error;
    check.logfound = fs::exists(path, error);
    if (!check.logfound) return logged;
    std::string text;
    try {
        text = readfile(path);
    } catch (const std::exception& failure) {
        check.logerror = failure.what();
        return logged;
    }
    const std::vector<std::string_view> rows = logrows(text);
    check.logrows = rows.size();
    std::string before;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string_view row = rows[i];
        // A last row cut short still names its file; the chain does not hold there.
        const bool whole = row.ends_with("\r\n");
        const std::optional<Row> fields = parserow(whole ? row.substr(0, row.size() - 2) : row);
        const bool ours = fields && fields->size() == logfields;
        const bool names = ours && ((*fields)[2] == downloaded || (*fields)[2] == rescued);
        const bool holds = whole && ours && (*fields)[7] == sha256hex(before) && (!names || plainname((*fields)[3]));
        if (!holds && check.brokenfrom == 0) check.brokenfrom = i + 1;
        if (names && plainname((*fields)[3])) logged[(*fields)[3]] = (*fields)[6];
        before = row;
    }
    check.lasthash = sha256hex(before);
    return logged;
}

// The hash a checksum file gives for `name`; empty when it gives none.
std::string checksumof(const fs::path& path, const std::string& name) {
    try {
        const std::string text = readfile(path);
        const std::size_t hexdigits = 64;
        // "HASH  NAME" or, in sha256sum's binary mode, "HASH *NAME".
        if (text.size() < hexdigits + 2 || text[hexdigits] != ' ') return "";
        std::string_view rest = std::string_view(text).substr(hexdigits + 2);
        if (rest.ends_with("\n")) rest.remove_suffix(1);
        if (rest.ends_with("\r")) rest.remove_suffix(1);
        if (rest != name) return "";
        return text.substr(0, hexdigits);
    } catch (const std::exception&) {
        return "";
    }
}

FileCheck checkfile(const std::string& folder, const std::string& name,
                    const std::map<std::string, std::string>& logged) {
    const fs::path path = outputpath(folder, name);
    std::error_code error;
    if (!fs::exists(path, error)) return FileCheck::missing;
    if (!fs::is_regular_file(path, error)) return FileCheck::unreadable;
    std::string hash;
    try {
        hash = sha256hex(readfile(path));
    } catch (const std::exception&) {
        return FileCheck::unreadable;
    }
    const fs::path checksum = outputpath(folder, name + std::string(checksumtail));
    const bool hassum = fs::exists(checksum, error);
    const auto row = logged.find(name);
    if ((hassum && checksumof(checksum, name) != hash) || (row != logged.end() && row->second != hash))
        return FileCheck::changed;
    if (row == logged.end()) return FileCheck::unlisted;
    return hassum ? FileCheck::intact : FileCheck::nochecksum;
}

const char* resulttext(FileCheck result) {
    switch (result) {
    case FileCheck::intact: return "intact:";
    case FileCheck::changed: return "changed:";
    case FileCheck::missing: return "missing:";
    case FileCheck::unlisted: return "not in the archive log:";
    case FileCheck::nochecksum: return "no checksum file:";
    case FileCheck::unreadable: return "cannot be read:";
    }
    return "";
}

}  // namespace

ArchiveCheck checkarchive(const std::string& folder) {
    ArchiveCheck check;
    check.done = true;
    std::error_code error;
    check.folderfound = fs::is_directory(utf8path(folder), error);
    if (!check.folderfound) return check;
    const Listing listing = list(folder);
    const std::map<std::string, std::string> logged = readlog(folder, check);
    std::set<std::string> names = listing.csvs;
    names.insert(listing.checksums.begin(), listing.checksums.end());
    for (const auto& [name, hash] : logged) names.insert(name);
    for (const std::string& name : names) check.files.push_back({name, checkfile(folder, name, logged)});
    return check;
}

bool allintact(const ArchiveCheck& check) {
    for (const CheckedFile& file : check.files)
        if (file.result != FileCheck::intact) return false;
    return check.folderfound && check.logerror.empty() && check.brokenfrom == 0;
}

std::vector<std::string> checkreport(const ArchiveCheck& check) {
    std::vector<std::string> lines;
    if (!check.folderfound) return {translate("folder error")};
    for (const CheckedFile& file : check.files) lines.push_back(translate(resulttext(file.result)) + " " + file.name);
    const std::string log(archivelog);
    if (!check.logerror.empty())
        lines.push_back(log + ": " + translate("cannot be read:") + " " + check.logerror);
    else if (!check.logfound)
        lines.push_back(log + ": " + translate("missing"));
    else if (check.brokenfrom != 0)
        lines.push_back(log + ": " + translate("the chain does not hold from row") + " " +
                        std::to_string(check.brokenfrom));
    else
        lines.push_back(log + ": " + std::to_string(check.logrows) + " " + translate("rows, the chain is whole") +
                        "; " + translate("last row") + " SHA-256 " + check.lasthash);
    lines.push_back(translate(allintact(check) ? "archive intact" : "archive not intact"));
    return lines;
}

void action_checkarchive(State& s) {
    debug("Check the archive pressed");
    s.archivecheck = checkarchive(s.settings.get("folder"));
    for (const std::string& line : checkreport(s.archivecheck)) log(s, line);
}

}  // namespace qan
