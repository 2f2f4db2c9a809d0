#include "platform/files.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qan {

namespace {

QString qtpath(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, const QString& reason) {
    throw std::runtime_error(std::string(what) + " " + utf8text(path) + ": " + reason.toStdString());
}

void syncfile(QFile& file) {
    file.flush();
#ifdef _WIN32
    const bool synced = _commit(file.handle()) == 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    if (!synced) throw std::runtime_error("cannot flush " + file.fileName().toStdString() + " to disk");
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
    // QSaveFile writes a temporary file beside the target, flushes it to disk
    // and renames it over the target on commit.
    QSaveFile file(qtpath(path));
    if (!file.open(QIODevice::WriteOnly)) fail("cannot create", path, file.errorString());
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        fail("cannot write", path, file.errorString());
    if (!file.commit()) fail("cannot save", path, file.errorString());
}

void appendfile(const std::filesystem::path& path, std::string_view bytes) {
    QFile file(qtpath(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) fail("cannot open", path, file.errorString());
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        fail("cannot write", path, file.errorString());
    syncfile(file);
}

std::string readfile(const std::filesystem::path& path) {
    QFile file(qtpath(path));
    if (!file.open(QIODevice::ReadOnly)) fail("cannot open", path, file.errorString());
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) fail("cannot read", path, file.errorString());
    return content.toStdString();
}

}  // namespace qan
