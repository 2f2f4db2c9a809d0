#include "platform/encoding.h"

#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

namespace qan {

std::string tonative(std::string_view utf8) {
    QStringEncoder encoder(QStringConverter::System);
    const QByteArray native = encoder(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    return native.toStdString();
}

std::string fromnative(std::string_view native) {
    QStringDecoder decoder(QStringConverter::System);
    const QString text = decoder(QByteArrayView(native.data(), static_cast<qsizetype>(native.size())));
    return text.toUtf8().toStdString();
}

}  // namespace qan
