#include "platform/files.h"

#include <QByteArrayView>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qan {

namespace {

// A name that UTF-8 cannot hold (on Windows) still names the file in a diagnostic line.
std::string shown(const std::filesystem::path& path) {
    try {
        return displaytext(utf8text(path));
    } catch (const std::exception&) {
        return "(a name that cannot be shown)";
    }
}

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, std::error_code cause) {
    throw std::system_error(cause, what + " " + shown(path));
}

// Removes a file of ours that must not stay; nothing to report when it cannot.
void discard(const std::filesystem::path& path) noexcept {
    std::error_code error;
    std::filesystem::remove(path, error);
}

#ifdef _WIN32
bool heldbyanother(unsigned long error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

std::error_code windowserror(DWORD error) {
    if (heldbyanother(error)) return std::make_error_code(std::errc::device_or_resource_busy);
    return {static_cast<int>(error), std::system_category()};
}

// Windows refuses to replace a file that another handle holds open, whatever
// that handle shares, with "access denied", the same as for a read-only
// file; an open that shares nothing tells the two apart.
bool openelsewhere(const std::filesystem::path& path) {
    const HANDLE probe =
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return heldbyanother(GetLastError());
    // Nothing was written through it: a failed close changes no answer.
    static_cast<void>(CloseHandle(probe));
    return false;
}
#endif

[[noreturn]] void failerrno(const char* what, const std::filesystem::path& path) {
#ifdef _WIN32
    // The C library says EACCES also for a file another program holds open.
    if (errno == EACCES && heldbyanother(_doserrno))
        fail(what, path, std::make_error_code(std::errc::device_or_resource_busy));
#endif
    fail(what, path, {errno, std::generic_category()});
}

#ifdef _WIN32
constexpr int reading = _O_RDONLY | _O_BINARY;
constexpr int appending = _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY;
constexpr int readappending = _O_RDWR | _O_CREAT | _O_APPEND | _O_BINARY;
constexpr int creating = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY;
constexpr int locking = _O_RDONLY | _O_CREAT | _O_BINARY;
#else
// Without O_NONBLOCK the open of a FIFO waits for its other end for good.
constexpr int reading = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
constexpr int appending = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC;
constexpr int readappending = O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC;
constexpr int creating = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
// Reading is enough to lock: a lock file left read-only still serves.
constexpr int locking = O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC;
#endif

// An open regular file, by its descriptor: every read, write, sync, cut and
// close says whether it worked, which a buffered QFile does not.
class OpenFile {
public:
    OpenFile(const std::filesystem::path& path, int flags, bool owneronly = false) : path_(path) {
#ifdef _WIN32
        (void)owneronly;
        fd_ = ::_wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
        if (fd_ < 0) failerrno("cannot open", path_);
        const bool regular = GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(fd_))) == FILE_TYPE_DISK;
#else
        fd_ = ::open(path.c_str(), flags, owneronly ? 0600 : 0666);
        if (fd_ < 0) failerrno("cannot open", path_);
        struct stat status {};
        if (::fstat(fd_, &status) != 0) {
            const int error = errno;
            closefd();
            errno = error;
            failerrno("cannot open", path_);
        }
        const bool regular = S_ISREG(status.st_mode);
#endif
        if (!regular) {
            closefd();
            fail("cannot open", path_, std::make_error_code(std::errc::invalid_argument));
        }
    }
    ~OpenFile() {
        if (fd_ >= 0) closefd();
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::int64_t size() const { return seek(0, SEEK_END); }

    // Up to `length` bytes from where the last read ended; 0 at the end.
    std::size_t read(char* into, std::size_t length) {
        const unsigned chunk = length > INT_MAX ? INT_MAX : static_cast<unsigned>(length);
        for (;;) {
#ifdef _WIN32
            const auto got = ::_read(fd_, into, chunk);
#else
            const auto got = ::read(fd_, into, chunk);
#endif
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failerrno("cannot read", path_);
            return static_cast<std::size_t>(got);
        }
    }

    // The bytes from `offset` to the end, which must fit in `bound`.
    std::string readfrom(std::int64_t offset, std::size_t bound) {
        seek(offset, SEEK_SET);
        std::string bytes;
        char piece[16384];
        for (std::size_t got;
             bytes.size() < bound && (got = read(piece, std::min(sizeof piece, bound - bytes.size()))) > 0;)
            bytes.append(piece, got);
        return bytes;
    }

    // Waits at most `wait` for the lock that other appenders take.
    void lock(std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (!trylock()) {
            if (std::chrono::steady_clock::now() >= until)
                fail("cannot lock", path_, std::make_error_code(std::errc::device_or_resource_busy));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // The whole of `bytes` on disk, or an exception: a short write (a full
    // disk) and a failed sync both count.
    void writesynced(std::string_view bytes) {
        while (!bytes.empty()) {
            const unsigned chunk = bytes.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(bytes.size());
#ifdef _WIN32
            const auto written = ::_write(fd_, bytes.data(), chunk);
#else
            const auto written = ::write(fd_, bytes.data(), chunk);
#endif
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) failerrno("cannot write", path_);
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
#ifdef _WIN32
        if (::_commit(fd_) != 0) failerrno("cannot flush to disk", path_);
#else
        if (::fsync(fd_) != 0) failerrno("cannot flush to disk", path_);
#endif
    }

    // False when the file could not be cut back to `size` bytes.
    bool cut(std::int64_t size) {
#ifdef _WIN32
        return ::_chsize_s(fd_, size) == 0;
#else
        return ::ftruncate(fd_, size) == 0;
#endif
    }

    void close() {
        if (!closefd()) failerrno("cannot close", path_);
    }

private:
    std::int64_t seek(std::int64_t offset, int from) const {
#ifdef _WIN32
        const std::int64_t at = ::_lseeki64(fd_, offset, from);
#else
        const std::int64_t at = ::lseek(fd_, offset, from);
#endif
        if (at < 0) failerrno("cannot seek in", path_);
        return at;
    }

#ifdef _WIN32
    // Windows' locks are mandatory: a byte no reader ever reaches.
    static OVERLAPPED lockedbyte() {
        OVERLAPPED at{};
        at.OffsetHigh = 0x7FFFFFFF;
        return at;
    }
    bool trylock() {
        OVERLAPPED at = lockedbyte();
        const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            locked_ = true;
            return true;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
        // A file system without locks is written as it was before there were any.
        if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return true;
        fail("cannot lock", path_, windowserror(error));
    }
#else
    bool trylock() {
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno == EWOULDBLOCK) return false;
            // A file system without locks is written as it was before there were any.
            if (errno == ENOLCK || errno == EOPNOTSUPP) return true;
            if (errno != EINTR) failerrno("cannot lock", path_);
        }
    }
#endif

    bool closefd() {
#ifdef _WIN32
        if (locked_) {
            OVERLAPPED at = lockedbyte();
            UnlockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd_)), 0, 1, 0, &at);
            locked_ = false;
        }
        const bool closed = ::_close(fd_) == 0;
#else
        const bool closed = ::close(fd_) == 0;
#endif
        fd_ = -1;
        return closed;
    }

    std::filesystem::path path_;
    int fd_ = -1;
#ifdef _WIN32
    bool locked_ = false;
#endif
};

// A new file beside `target` holding `bytes`, on disk and closed. Its
// temporary name goes at the end, also when a hard link gave it its final one.
class TempFile {
public:
    TempFile(const std::filesystem::path& target, std::string_view bytes, bool owneronly = false)
        : path_(target.parent_path() / utf8path("." + utf8text(target.filename()) + "." +
                                                std::to_string(QRandomGenerator::global()->generate64()) + ".tmp")) {
        try {
            OpenFile file(path_, creating, owneronly);
            file.writesynced(bytes);
            file.close();
        } catch (const std::exception&) {
            discard(path_);
            throw;
        }
    }
    ~TempFile() { discard(path_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A file's name lives in its folder: until the folder is on disk too, a
// power cut can take a file back that was reported saved. Windows keeps it
// with the write-through moves. A file system that cannot sync a folder
// says EINVAL, and has nothing more to write; a folder that may be written
// but not read cannot be opened to sync, and the file stays written.
void syncfolder(const std::filesystem::path& file) {
#ifndef _WIN32
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) return;
    if (fd < 0) failerrno("cannot open", folder);
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    errno = error;
    if (!synced) failerrno("cannot flush to disk", folder);
#else
    (void)file;
#endif
}

// What a save killed between writing and renaming its temporary file
// leaves beside `target`: our own name pattern, a number in the middle.
// Best effort: the save itself has succeeded.
void sweepleftovers(const std::filesystem::path& target) {
    const std::string prefix = "." + utf8text(target.filename()) + ".", suffix = ".tmp";
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = utf8text(entry->path().filename());
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
            continue;
        const std::string_view number =
            std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            discard(entry->path());
    }
}

#ifdef _WIN32
[[noreturn]] void failrename(const std::filesystem::path& to, DWORD error) {
    fail("cannot name", to, windowserror(error));
}
#else
[[noreturn]] void failrename(const std::filesystem::path& to, int error) {
    fail("cannot name", to, {error, std::generic_category()});
}
#endif

// Renames `from` to `to` unless `to` exists; false when it does.
bool renamenew(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing name.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    failrename(to, error);
#else
#ifdef __linux__
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing name too.
    if (errno != EINVAL && errno != ENOSYS) failrename(to, errno);
#endif
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        failrename(to, errno);
    }
    return true;
#endif
}

}  // namespace

std::filesystem::path utf8path(std::string_view text) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

std::string utf8text(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.native();
#endif
}

std::string displaytext(std::string_view text) {
    return QString::fromUtf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))).toStdString();
}

void replacefile(const std::filesystem::path& path, std::string_view bytes, bool owneronly) {
    TempFile temp(path, bytes, owneronly);
#ifdef _WIN32
    if (!MoveFileExW(temp.path().c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        // Windows says "access denied" for a folder standing at the name too:
        // it is no read-only file.
        if (error == ERROR_ACCESS_DENIED && std::filesystem::is_directory(path))
            fail("cannot save", path, std::make_error_code(std::errc::is_a_directory));
        if (error == ERROR_ACCESS_DENIED && openelsewhere(path))
            fail("cannot save", path, std::make_error_code(std::errc::device_or_resource_busy));
        fail("cannot save", path, windowserror(error));
    }
#else
    std::error_code error;
    std::filesystem::rename(temp.path(), path, error);
    if (error) fail("cannot save", path, error);
#endif
    syncfolder(path);
    sweepleftovers(path);
}

std::filesystem::path createfile(std::string_view bytes, const std::function<std::filesystem::path(int)>& name) {
    std::filesystem::path target = name(1);
    TempFile temp(target, bytes);
    for (int number = 2; !renamenew(temp.path(), target); ++number) target = name(number);
    try {
        syncfolder(target);
    } catch (const std::exception&) {
        // Reported as not written, so not left behind as if it were.
        discard(target);
        throw;
    }
    return target;
}

namespace {

// Appends what `bytes` makes of the file's end to `file`, cut back when that fails.
void appendto(OpenFile& file, const std::filesystem::path& path, const std::function<std::string()>& bytes) {
    const std::int64_t before = file.size();
    try {
        // A file just made gets its name on disk before its first row.
        if (before == 0) syncfolder(path);
        file.writesynced(bytes());
        file.close();
    } catch (const std::exception& error) {
        // A partial row must not stay behind; a failed close leaves the file
        // to be cut by name.
        std::error_code cuterror;
        if (file.cut(before)) throw;
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(before), cuterror);
        if (!cuterror) throw;
        const std::string what =
            std::string(error.what()) + "; cannot cut it back to " + std::to_string(before) + " bytes";
        if (const auto* cause = dynamic_cast<const std::system_error*>(&error))
            throw std::system_error(cause->code(), what);
        throw std::runtime_error(what);
    }
}

}  // namespace

void appendfile(const std::filesystem::path& path, std::string_view bytes) {
    OpenFile file(path, appending);
    appendto(file, path, [bytes] { return std::string(bytes); });
}

void appendfile(const std::filesystem::path& path, std::size_t endbound, std::chrono::milliseconds wait,
                const std::function<std::string(const FileEnd&)>& bytes) {
    OpenFile file(path, readappending);
    file.lock(wait);
    appendto(file, path, [&] {
        const std::int64_t size = file.size();
        const std::int64_t from = std::max<std::int64_t>(0, size - static_cast<std::int64_t>(endbound));
        FileEnd end{file.readfrom(from, endbound), from == 0};
        return bytes(end);
    });
}

void withlock(const std::filesystem::path& lockpath, std::chrono::milliseconds wait,
              const std::function<void()>& work) {
    OpenFile file(lockpath, locking);
    file.lock(wait);
    work();
    // Nothing was written through it: a failed close loses nothing, and
    // must not report the work done as failed.
    try {
        file.close();
    } catch (const std::exception&) {
    }
}

void makereadonly(const std::filesystem::path& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        !SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY))
        fail("cannot make read-only", path, windowserror(GetLastError()));
#else
    std::error_code error;
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove, error);
    if (error) fail("cannot make read-only", path, error);
#endif
}

bool removefile(const std::filesystem::path& path) {
#ifdef _WIN32
    // Windows refuses to delete a read-only file.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    std::error_code error;
    std::filesystem::remove(path, error);
    return !error;
}

std::string readfile(const std::filesystem::path& path, std::size_t limit) {
    OpenFile file(path, reading);
    const std::int64_t size = file.size();
    if (size < 0 || static_cast<std::uint64_t>(size) > limit)
        fail("cannot read", path, std::make_error_code(std::errc::file_too_large));
    // One byte more than the bound shows a file that grew meanwhile.
    std::string content = file.readfrom(0, limit + 1);
    if (content.size() > limit) fail("cannot read", path, std::make_error_code(std::errc::file_too_large));
    return content;
}

bool readchunks(const std::filesystem::path& path, const std::function<bool(std::string_view)>& chunk) {
    OpenFile file(path, reading);
    std::string buffer(1 << 20, '\0');
    for (std::size_t got; (got = file.read(buffer.data(), buffer.size())) > 0;)
        if (!chunk(std::string_view(buffer.data(), got))) return false;
    return true;
}

}  // namespace qan
