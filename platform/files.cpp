#include "platform/files.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#endif

namespace qan {

namespace {

QString qtpath(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, const std::string& reason) {
    throw std::runtime_error(std::string(what) + " " + utf8text(path) + ": " + reason);
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, const QFile& file) {
    fail(what, path, file.errorString().toStdString());
}

// The whole of `bytes` on disk, or an exception: a short write (a full disk)
// and a failed flush or sync all count.
void writesynced(QFile& file, const std::filesystem::path& path, std::string_view bytes) {
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.flush())
        fail("cannot write", path, file);
#ifdef _WIN32
    const bool synced = _commit(file.handle()) == 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    if (!synced) fail("cannot flush to disk", path, std::strerror(errno));
}

void closechecked(QFile& file, const std::filesystem::path& path) {
    file.close();
    if (file.error() != QFileDevice::NoError) fail("cannot close", path, file);
}

// A new file beside `target` holding `bytes`, on disk and closed. Its
// temporary name goes at the end, also when a hard link gave it its final one.
class TempFile {
public:
    TempFile(const std::filesystem::path& target, std::string_view bytes)
        : path_(target.parent_path() /
                utf8path("." + utf8text(target.filename()) + "." +
                         std::to_string(QRandomGenerator::global()->generate64()) + ".tmp")) {
        QFile file(qtpath(path_));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            fail("cannot create", path_, file);
        try {
            writesynced(file, path_, bytes);
            closechecked(file, path_);
        } catch (const std::exception&) {
            file.close();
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

[[noreturn]] void failrename(const std::filesystem::path& to, int error) {
    fail("cannot name", to, std::system_category().message(error));
}

// Renames `from` to `to` unless `to` exists; false when it does.
bool renamenew(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing name.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    failrename(to, static_cast<int>(error));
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
    std::error_code error;
    std::filesystem::rename(temp.path(), path, error);
    if (error) fail("cannot save", path, error.message());
}

std::filesystem::path createfile(std::string_view bytes, const std::function<std::filesystem::path(int)>& name) {
    std::filesystem::path target = name(1);
    TempFile temp(target, bytes);
    for (int number = 2; !renamenew(temp.path(), target); ++number) target = name(number);
    return target;
}

void appendfile(const std::filesystem::path& path, std::string_view bytes) {
    QFile file(qtpath(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) fail("cannot open", path, file);
    const qint64 before = file.size();
    try {
        writesynced(file, path, bytes);
        closechecked(file, path);
    } catch (const std::exception& error) {
        file.close();
        if (!QFile::resize(qtpath(path), before))
            throw std::runtime_error(std::string(error.what()) + "; cannot cut it back to " + std::to_string(before) +
                                     " bytes");
        throw;
    }
}

std::string readfile(const std::filesystem::path& path) {
    QFile file(qtpath(path));
    if (!file.open(QIODevice::ReadOnly)) fail("cannot open", path, file);
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) fail("cannot read", path, file);
    return content.toStdString();
}

}  // namespace qan
