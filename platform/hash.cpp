#include "platform/hash.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>

namespace qan {

namespace {

QByteArrayView view(std::string_view bytes) { return {bytes.data(), static_cast<qsizetype>(bytes.size())}; }

QByteArray digest(std::string_view bytes, QCryptographicHash::Algorithm algorithm) {
    return QCryptographicHash::hash(view(bytes), algorithm);
}

}  // namespace

std::string sha256hex(std::string_view bytes) {
    return digest(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

struct Sha256::Hash {
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

Sha256::Sha256() : hash_(std::make_unique<Hash>()) {}
Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) { hash_->hash.addData(view(bytes)); }

std::string Sha256::hex() const { return hash_->hash.result().toHex().toStdString(); }

std::string sha1(std::string_view bytes) { return digest(bytes, QCryptographicHash::Sha1).toStdString(); }

}  // namespace qan
