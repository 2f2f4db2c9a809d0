#include "platform/base64.h"

#include <QByteArray>

namespace qan {

namespace {

QByteArray bytearray(std::string_view bytes) { return {bytes.data(), static_cast<qsizetype>(bytes.size())}; }

}  // namespace

std::string tobase64(std::string_view bytes) { return bytearray(bytes).toBase64().toStdString(); }

std::optional<std::string> frombase64(std::string_view text) {
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(bytearray(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded.toStdString();
}

}  // namespace qan
