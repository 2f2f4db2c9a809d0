#include "records/archivecheck.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "core/constants.h"
#include "core/state.h"
#include "i18n/translate.h"
#include "platform/files.h"
#include "platform/hash.h"
#include "records/archive.h"
#include "records/csv.h"
#include "records/outputfiles.h"
#include "ui/log.h"
#include "ui/window.h"

namespace qan {

namespace {

namespace fs = std::filesystem;

// The check's own rules on names follow the file system's: on Windows a
// name is the same in upper and lower case.
#ifdef _WIN32
std::string folded(std::string_view name) {
    std::string text(name);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
#else
std::string_view folded(std::string_view name) { return name; }
#endif

bool samename(std::string_view a, std::string_view b) { return folded(a) == folded(b); }
bool endswith(std::string_view name, std::string_view tail) {
    return name.size() >= tail.size() && samename(name.substr(name.size() - tail.size()), tail);
}

struct NameOrder {
    bool operator()(const std::string& a, const std::string& b) const { return folded(a) < folded(b); }
};
using Names = std::set<std::string, NameOrder>;
using Logged = std::map<std::string, std::string, NameOrder>;

// Far more rows than years of downloads give.
constexpr std::size_t loglimit = std::size_t{256} << 20;

// The temporary file a download killed before its rename leaves:
// ".NAME.csv.NUMBER.tmp", holding the whole download.
bool unfinished(std::string_view name) {
    if (name.size() < 2 || name[0] != '.' || !endswith(name, ".tmp")) return false;
    const std::string_view middle = name.substr(1, name.size() - 5);
    const std::size_t dot = middle.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == middle.size()) return false;
    const std::string_view number = middle.substr(dot + 1);
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           endswith(middle.substr(0, dot), ".csv") && dot > 4;
}

// The files of a folder by what they are to the check, whatever their type:
// a folder or a FIFO at a CSV's name is reported, not passed over.
struct Listing {
    Names csvs, checksums, unfinished;  // checksum files by the name they check
    std::string error;                  // the folder could not be listed: why
};

Listing list(const std::string& folder) {
    Listing listing;
    std::error_code error;
    for (fs::directory_iterator entry(utf8path(folder), error), end; !error && entry != end; entry.increment(error)) {
        std::string name;
        try {
            name = utf8text(entry->path().filename());
        } catch (const std::exception& failure) {
            listing.error = failure.what();
            continue;
        }
        if (endswith(name, checksumtail))
            listing.checksums.insert(name.substr(0, name.size() - checksumtail.size()));
        else if (unfinished(name))
            listing.unfinished.insert(name);
        else if (endswith(name, ".csv") && !samename(name, journalfile) && !samename(name, archivelog))
            listing.csvs.insert(name);
    }
    if (error) listing.error = error.message();
    return listing;
}

// A name in the folder itself: a foreign log may name any path (a device
// that never ends), which the check must not read.
bool plainname(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

// Whether something, of whatever type, stands at `path`; a dangling link does.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// Reads the log into `check`; returns the file hash each download and
// rescue row gives, the last row for a name counting.
Logged readlog(const std::string& folder, ArchiveCheck& check, const std::function<bool()>& stop) {
    Logged logged;
    const fs::path path = outputpath(folder, std::string(archivelog));
    check.logfound = present(path);
    if (!check.logfound) return logged;
    std::string text;
    try {
        text = readfile(path, loglimit);
    } catch (const std::exception& failure) {
        check.logerror = failure.what();
        return logged;
    }
    const std::vector<std::string_view> rows = logrows(text);
    check.logrows = rows.size();
    std::string before;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i % 4096 == 0 && stop && stop()) {
            check.stopped = true;
            return logged;
        }
        const std::string_view row = rows[i];
        // A last row cut short still names its file; the chain does not hold there.
        const bool whole = row.ends_with("\r\n");
        const std::optional<Row> fields = parserow(whole ? row.substr(0, row.size() - 2) : row);
        const bool ours = fields && (fields->size() == logfields || fields->size() == logfieldswithoutchannel);
        const bool names = ours && ((*fields)[2] == downloaded || (*fields)[2] == rescued);
        const bool holds = whole && ours && (*fields)[7] == sha256hex(before) && (!names || plainname((*fields)[3]));
        if (!holds && check.brokenfrom == 0) check.brokenfrom = i + 1;
        if (names && plainname((*fields)[3])) logged[(*fields)[3]] = (*fields)[6];
        before = row;
    }
    check.lasthash = sha256hex(before);
    return logged;
}

// What a checksum file says, as sha256sum reads it: "HASH  NAME" or, in its
// binary mode, "HASH *NAME", the hash in either case, one line.
struct Checksum {
    bool readable = true;
    bool wellformed = false;
    std::string hash;  // in lower case
    std::string name;
};

Checksum checksumof(const fs::path& path) {
    // One line of ours is a hundred bytes or so.
    constexpr std::size_t bound = 64 << 10;
    Checksum checksum;
    std::string text;
    try {
        text = readfile(path, bound);
    } catch (const std::system_error& failure) {
        checksum.readable = failure.code() == std::errc::file_too_large;
        return checksum;
    } catch (const std::exception&) {
        checksum.readable = false;
        return checksum;
    }
    constexpr std::size_t hexdigits = 64;
    if (text.size() < hexdigits + 3 || text[hexdigits] != ' ' ||
        (text[hexdigits + 1] != ' ' && text[hexdigits + 1] != '*'))
        return checksum;
    std::string hash = text.substr(0, hexdigits);
    if (!std::all_of(hash.begin(), hash.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) return checksum;
    std::transform(hash.begin(), hash.end(), hash.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string_view rest = std::string_view(text).substr(hexdigits + 2);
    if (rest.ends_with("\n")) rest.remove_suffix(1);
    if (rest.ends_with("\r")) rest.remove_suffix(1);
    if (rest.empty() || rest.find('\n') != std::string_view::npos) return checksum;
    checksum = {true, true, hash, std::string(rest)};
    return checksum;
}

// The SHA-256 of the file at `path`, read as a stream; nothing when it
// cannot be read, or `stop` said stop (then `stopped`).
std::optional<std::string> filehash(const fs::path& path, const std::function<bool()>& stop, bool& stopped) {
    Sha256 hash;
    try {
        stopped = !readchunks(path, [&](std::string_view bytes) {
            hash.add(bytes);
            return !(stop && stop());
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (stopped) return std::nullopt;
    return hash.hex();
}

std::optional<FileCheck> checkfile(const std::string& folder, const std::string& name, const Logged& logged,
                                   const std::function<bool()>& stop) {
    const fs::path path = outputpath(folder, name);
    if (!present(path)) return FileCheck::missing;
    bool stopped = false;
    const std::optional<std::string> hash = filehash(path, stop, stopped);
    if (stopped) return std::nullopt;
    if (!hash) return FileCheck::unreadable;
    const fs::path checksumpath = outputpath(folder, name + std::string(checksumtail));
    const bool hassum = present(checksumpath);
    const Checksum sum = hassum ? checksumof(checksumpath) : Checksum{};
    if (!sum.readable) return FileCheck::unreadable;
    // A checksum file naming another file is one that came with a file renamed.
    const bool itsown = sum.wellformed && samename(sum.name, name);
    const auto row = logged.find(name);
    if ((row != logged.end() && row->second != *hash) || (itsown && sum.hash != *hash)) return FileCheck::changed;
    if (row == logged.end()) return FileCheck::unlisted;
    if (!hassum) return FileCheck::nochecksum;
    return itsown ? FileCheck::intact : FileCheck::changed;
}

const char* resulttext(FileCheck result) {
    switch (result) {
    case FileCheck::intact: return "intact:";
    case FileCheck::changed: return "changed:";
    case FileCheck::missing: return "missing:";
    case FileCheck::unlisted: return "not in the archive log:";
    case FileCheck::nochecksum: return "no checksum file:";
    case FileCheck::unreadable: return "cannot be read:";
    case FileCheck::unfinished: return "an unfinished download:";
    }
    return "";
}

}  // namespace

ArchiveCheck checkarchive(const std::string& folder, const std::function<bool()>& stop) {
    ArchiveCheck check;
    check.done = true;
    check.folder = folder;
    std::error_code error;
    check.folderfound = fs::is_directory(utf8path(folder), error);
    if (!check.folderfound) return check;
    const Listing listing = list(folder);
    check.listerror = listing.error;
    const Logged logged = readlog(folder, check, stop);
    if (check.stopped) return check;
    Names names = listing.csvs;
    names.insert(listing.checksums.begin(), listing.checksums.end());
    for (const auto& [name, hash] : logged) names.insert(name);
    for (const std::string& name : names) {
        const std::optional<FileCheck> result = checkfile(folder, name, logged, stop);
        if (!result) {
            check.stopped = true;
            return check;
        }
        check.files.push_back({name, *result});
    }
    for (const std::string& name : listing.unfinished) check.files.push_back({name, FileCheck::unfinished});
    return check;
}

bool allintact(const ArchiveCheck& check) {
    for (const CheckedFile& file : check.files)
        if (file.result != FileCheck::intact) return false;
    return check.folderfound && check.listerror.empty() && !check.stopped && check.logfound && check.logerror.empty() &&
           check.brokenfrom == 0;
}

std::vector<std::string> checkreport(const ArchiveCheck& check) {
    std::vector<std::string> lines;
    if (!check.folderfound) return {translate("folder error")};
    if (!check.listerror.empty())
        lines.push_back(translate("cannot be read:") + " " + displaytext(check.folder) + ": " + check.listerror);
    for (const CheckedFile& file : check.files)
        lines.push_back(translate(resulttext(file.result)) + " " + displaytext(file.name));
    if (check.stopped) {
        lines.push_back(translate("the check was stopped"));
        return lines;
    }
    const std::string log(archivelog);
    if (!check.logerror.empty())
        lines.push_back(log + ": " + translate("cannot be read:") + " " + displaytext(check.logerror));
    else if (!check.logfound)
        lines.push_back(translate("no archive log in this folder"));
    else if (check.brokenfrom != 0)
        lines.push_back(log + ": " + translate("the chain does not hold from row") + " " +
                        std::to_string(check.brokenfrom));
    else
        lines.push_back(log + ": " + std::to_string(check.logrows) + " " +
                        translate(check.logrows == 1 ? "row, the chain is whole" : "rows, the chain is whole") + "; " +
                        translate("last row") + " SHA-256 " + check.lasthash);
    lines.push_back(translate(allintact(check) ? "archive intact" : "archive not intact"));
    return lines;
}

void action_checkarchive(State& s) {
    debug("Check the archive pressed");
    // The window's close (a signal, a logout) ends a long check at once;
    // the loop's next wait then finds it closed.
    s.archivecheck = checkarchive(s.settings.get("folder"), [&s] {
        return s.window->takeevent([](const std::string&) { return false; }).has_value();
    });
    for (const std::string& line : checkreport(s.archivecheck)) log(s, line);
}

}  // namespace qan
