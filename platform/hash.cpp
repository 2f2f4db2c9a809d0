#include "platform/hash.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>

namespace qan {

std::string sha256hex(std::string_view bytes) {
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

}  // namespace qan
