#include "platform/files.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#endif

namespace qan {

namespace {

QString qtpath(const std::filesystem::path& path) { return QString::fromStdU16String(path.u16string()); }

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, std::error_code cause) {
    throw std::system_error(cause, std::string(what) + " " + utf8text(path));
}

#ifdef _WIN32
bool heldbyanother(unsigned long error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

std::error_code windowserror(DWORD error) {
    if (heldbyanother(error)) return std::make_error_code(std::errc::device_or_resource_busy);
    return {static_cast<int>(error), std::system_category()};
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
constexpr int appending = _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY;
constexpr int creating = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY;
#else
constexpr int appending = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
constexpr int creating = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
#endif

// A file opened for writing, by its descriptor: every write, sync, cut and
// close says whether it worked, which a buffered QFile does not.
class WriteFile {
public:
    WriteFile(const std::filesystem::path& path, int flags) : path_(path) {
#ifdef _WIN32
        fd_ = ::_wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
#else
        fd_ = ::open(path.c_str(), flags, 0666);
#endif
        if (fd_ < 0) failerrno("cannot open", path_);
    }
    ~WriteFile() {
        if (fd_ >= 0) closefd();
    }
    WriteFile(const WriteFile&) = delete;
    WriteFile& operator=(const WriteFile&) = delete;

    std::int64_t size() const {
#ifdef _WIN32
        const std::int64_t end = ::_lseeki64(fd_, 0, SEEK_END);
#else
        const std::int64_t end = ::lseek(fd_, 0, SEEK_END);
#endif
        if (end < 0) failerrno("cannot size", path_);
        return end;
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
    bool closefd() {
#ifdef _WIN32
        const bool closed = ::_close(fd_) == 0;
#else
        const bool closed = ::close(fd_) == 0;
#endif
        fd_ = -1;
        return closed;
    }

    std::filesystem::path path_;
    int fd_ = -1;
};

// A new file beside `target` holding `bytes`, on disk and closed. Its
// temporary name goes at the end, also when a hard link gave it its final one.
class TempFile {
public:
    TempFile(const std::filesystem::path& target, std::string_view bytes)
        : path_(target.parent_path() / utf8path("." + utf8text(target.filename()) + "." +
                                                std::to_string(QRandomGenerator::global()->generate64()) + ".tmp")) {
        try {
            WriteFile file(path_, creating);
            file.writesynced(bytes);
            file.close();
        } catch (const std::exception&) {
            QFile::remove(qtpath(path_));
            throw;
        }
    }
    ~TempFile() { QFile::remove(qtpath(path_)); }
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
            QFile::remove(qtpath(entry->path()));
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
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void replacefile(const std::filesystem::path& path, std::string_view bytes) {
    TempFile temp(path, bytes);
#ifdef _WIN32
    if (!MoveFileExW(temp.path().c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        // Windows says "access denied" for a folder standing at the name too:
        // it is no read-only file.
        if (error == ERROR_ACCESS_DENIED && std::filesystem::is_directory(path))
            fail("cannot save", path, std::make_error_code(std::errc::is_a_directory));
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
        QFile::remove(qtpath(target));
        throw;
    }
    return target;
}

void appendfile(const std::filesystem::path& path, std::string_view bytes) {
    WriteFile file(path, appending);
    const std::int64_t before = file.size();
    try {
        // A file just made gets its name on disk before its first row.
        if (before == 0) syncfolder(path);
        file.writesynced(bytes);
        file.close();
    } catch (const std::exception& error) {
        // A partial row must not stay behind; a failed close leaves the file
        // to be cut by name.
        if (file.cut(before) || QFile::resize(qtpath(path), before)) throw;
        const std::string what =
            std::string(error.what()) + "; cannot cut it back to " + std::to_string(before) + " bytes";
        if (const auto* cause = dynamic_cast<const std::system_error*>(&error))
            throw std::system_error(cause->code(), what);
        throw std::runtime_error(what);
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

std::string readfile(const std::filesystem::path& path) {
    QFile file(qtpath(path));
    // Qt names no system code here; the settings file it reads needs none.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + utf8text(path) + ": " + file.errorString().toStdString());
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot read " + utf8text(path) + ": " + file.errorString().toStdString());
    return content.toStdString();
}

}  // namespace qan
