#include "platform/hash.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>

namespace qan {

namespace {

QByteArray digest(std::string_view bytes, QCryptographicHash::Algorithm algorithm) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), algorithm);
}

}  // namespace

std::string sha256hex(std::string_view bytes) {
    return digest(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

std::string sha1(std::string_view bytes) { return digest(bytes, QCryptographicHash::Sha1).toStdString(); }

}  // namespace qan
