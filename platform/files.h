// File services of the platform. Every failure throws std::runtime_error
// with a text fit for a diagnostic line; the writing services throw the
// std::system_error of the system's cause: errno values, and on Windows a
// file another program holds open as std::errc::device_or_resource_busy.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qan {

// Replaces (or creates) `path` with `bytes` as a whole: written to a temporary
// file beside it, flushed to disk, then renamed over it, and the folder
// flushed. A crash or a full disk leaves the old file or the new one, never a
// truncated one; the temporary files that earlier saves killed half-way left
// beside it go at the next save.
void replacefile(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` into a new file: written and flushed to disk as in
// replacefile, then named name(1), or name(2) when that exists, and so on.
// The rename itself refuses to replace, so no existing file is ever replaced,
// not even one that appears meanwhile. Returns the name taken.
std::filesystem::path createfile(std::string_view bytes, const std::function<std::filesystem::path(int)>& name);

// Appends `bytes` to `path` (created when absent, its folder then flushed)
// and flushes them to disk before returning. A failed append cuts the file
// back to its size before, so it never ends in a partial row.
void appendfile(const std::filesystem::path& path, std::string_view bytes);

// Takes the right to write `path` from everyone (on Windows: its read-only
// attribute), so an editor asks for a new name instead of saving over it.
void makereadonly(const std::filesystem::path& path);

// Removes `path` if it is there, read-only or not; false when it stays.
bool removefile(const std::filesystem::path& path);

// The whole content of `path`.
std::string readfile(const std::filesystem::path& path);

}  // namespace qan

namespace qan {

// The program keeps paths as UTF-8 text; these convert for the file system.
std::filesystem::path utf8path(std::string_view text);
std::string utf8text(const std::filesystem::path& path);

}  // namespace qan
