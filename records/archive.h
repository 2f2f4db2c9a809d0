// The archive: a checksum file beside every download and rescue file, and
// the archive log "QAN-archive.csv", whose rows each carry the SHA-256 of
// the row before, so a row removed, reordered or changed breaks the chain.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qan {

struct State;
struct FileEnd;

// What a log row says happened; its third field.
inline constexpr std::string_view downloaded = "download", rescued = "rescue", deleteconfirmed = "delete-confirmed",
                                  deleteunconfirmed = "delete-unconfirmed";
// A log row's fields: date, time, what, file name, rows, trash, the file's
// SHA-256, the SHA-256 of the row before and the link's channel. Rows written
// before the channel was recorded end at the SHA-256 of the row before.
inline constexpr std::size_t logfields = 9, logfieldswithoutchannel = 8;

// The rows of the archive log's `text`, each with its CR LF; a last row
// without one is kept as it is.
std::vector<std::string_view> logrows(std::string_view text);

// The last of the rows a log ending in `end` holds, as logrows gives it;
// throws when that row does not fit in `end`.
std::string lastrow(const FileEnd& end);

// The checksum file's text for a file `name` of that hash, as sha256sum writes it.
std::string checksumtext(const std::string& hash, const std::string& name);

// The file at `path` has just been written with `bytes`: its checksum file is
// written beside it, both are made read-only and the log gets its row. On a
// failure both files are removed again and the failure is thrown.
void archivefile(State& s, const std::filesystem::path& path, std::string_view bytes, std::string_view what);

// The log row of a delete that has ended, confirmed or not, naming the
// download it directly follows on the same channel, if one does; a failed
// write is logged as a file error.
void archivedelete(State& s);
// A delete command that went out and never ended (no acknowledgement, the
// line lost, a disconnect, an exit, a stop) gets its row too, unconfirmed:
// the scale may have cleared its memory.
void archiveopendelete(State& s);

}  // namespace qan
