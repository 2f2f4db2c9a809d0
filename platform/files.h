// File services of the platform. Every failure throws std::system_error
// with a text fit for a diagnostic line and the system's cause: errno
// values, and on Windows a file another program holds open as
// std::errc::device_or_resource_busy. A file read or appended to is a
// regular file, checked on the handle that is used, opened so that a FIFO
// never blocks: anything else at its name is std::errc::invalid_argument.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qan {

// Replaces (or creates) `path` with `bytes` as a whole: written to a temporary
// file beside it, flushed to disk, then renamed over it, and the folder
// flushed. A crash or a full disk leaves the old file or the new one, never a
// truncated one; the temporary files that earlier saves killed half-way left
// beside it go at the next save. `owneronly`: on Linux the file is made
// 0600 (less by the umask) from its creation, before it takes the name.
void replacefile(const std::filesystem::path& path, std::string_view bytes, bool owneronly = false);

// Writes `bytes` into a new file: written and flushed to disk as in
// replacefile, then named name(1), or name(2) when that exists, and so on.
// The rename itself refuses to replace, so no existing file is ever replaced,
// not even one that appears meanwhile. Returns the name taken.
std::filesystem::path createfile(std::string_view bytes, const std::function<std::filesystem::path(int)>& name);

// Appends `bytes` to `path` (created when absent, its folder then flushed)
// and flushes them to disk before returning. A failed append cuts the file
// back to its size before, so it never ends in a partial row.
void appendfile(const std::filesystem::path& path, std::string_view bytes);

// The last bytes of a file, at most a bound of them; `whole` when they are all of it.
struct FileEnd {
    std::string bytes;
    bool whole = false;
};

// Appends what `bytes` makes of the file's end, as appendfile does, holding
// the file's lock (advisory on Linux, a byte range far beyond any content on
// Windows) from the reading of that end to the synced append. Another
// writer that holds it is waited for at most `wait`, then the append fails
// as std::errc::device_or_resource_busy.
void appendfile(const std::filesystem::path& path, std::size_t endbound, std::chrono::milliseconds wait,
                const std::function<std::string(const FileEnd&)>& bytes);

// Runs `work` holding the lock of `lockpath`, as appendfile holds its
// file's, waiting at most `wait` for another holder, then failing as
// std::errc::device_or_resource_busy. The lock file is made empty when
// absent and never written: it is for a file that is replaced whole, whose
// own lock would go with the file replaced.
void withlock(const std::filesystem::path& lockpath, std::chrono::milliseconds wait, const std::function<void()>& work);

// Takes the right to write `path` from everyone (on Windows: its read-only
// attribute), so an editor asks for a new name instead of saving over it.
void makereadonly(const std::filesystem::path& path);

// Removes `path` if it is there, read-only or not; false when it stays.
bool removefile(const std::filesystem::path& path);

// Far more than any file the program reads whole.
inline constexpr std::size_t readlimit = 64 << 20;

// The whole content of `path`; a file larger than `limit` bytes is refused
// (std::errc::file_too_large).
std::string readfile(const std::filesystem::path& path, std::size_t limit = readlimit);

// Hands the content of `path` to `chunk` piece by piece, as it is read,
// never more than a piece in memory. False when `chunk` said stop.
bool readchunks(const std::filesystem::path& path, const std::function<bool(std::string_view)>& chunk);

}  // namespace qan

namespace qan {

// The program keeps paths as text: on Linux the name's bytes as they are
// (a name need not be UTF-8 there), on Windows UTF-8. These convert for the
// file system; a Windows name that UTF-8 cannot hold throws.
std::filesystem::path utf8path(std::string_view text);
std::string utf8text(const std::filesystem::path& path);

// Such text made fit to be shown: what is not UTF-8 becomes U+FFFD.
std::string displaytext(std::string_view text);

}  // namespace qan
