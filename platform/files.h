// File services of the platform. Every failure throws std::runtime_error
// with a text fit for a diagnostic line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qan {

// Replaces (or creates) `path` with `bytes` as a whole: written to a temporary
// file beside it, flushed to disk, then renamed over it. A crash leaves the
// old file or the new one, never a truncated one.
void replacefile(const std::filesystem::path& path, std::string_view bytes);

// Appends `bytes` to `path` (created when absent) and flushes them to disk
// before returning.
void appendfile(const std::filesystem::path& path, std::string_view bytes);

// The whole content of `path`.
std::string readfile(const std::filesystem::path& path);

}  // namespace qan

namespace qan {

// The program keeps paths as UTF-8 text; these convert for the file system.
std::filesystem::path utf8path(std::string_view text);
std::string utf8text(const std::filesystem::path& path);

}  // namespace qan
