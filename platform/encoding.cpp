#include "platform/encoding.h"

#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qan {

namespace {

std::string& chosenencoding() {
    static std::string name;
    return name;
}

QStringEncoder encoder() {
    if (!chosenencoding().empty()) return QStringEncoder(chosenencoding().c_str());
    return QStringEncoder(QStringConverter::System);
}

QStringDecoder decoder() {
    if (!chosenencoding().empty()) return QStringDecoder(chosenencoding().c_str());
    return QStringDecoder(QStringConverter::System);
}

[[noreturn]] void cannothold() { throw std::runtime_error("text not in the platform's encoding"); }

#ifdef _WIN32
// Qt's own conversion writes "?" for what the ANSI code page lacks and says
// nothing; Windows does say it.
std::string ansi(const QString& text) {
    if (text.isEmpty()) return {};
    // A UTF-8 ANSI code page holds every text, and takes no default character.
    if (GetACP() == CP_UTF8) return text.toUtf8().toStdString();
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int length = static_cast<int>(text.size());
    BOOL defaulted = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, nullptr, &defaulted);
    if (size <= 0 || defaulted) cannothold();
    std::string native(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, native.data(), size, nullptr, &defaulted) !=
            size ||
        defaulted)
        cannothold();
    return native;
}

std::string codepagename(UINT codepage) {
    switch (codepage) {
    case CP_UTF8: return "UTF-8";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "EUC-KR";
    case 950: return "Big5";
    // 874 and 1250 to 1258, the code pages of the European and Asian
    // alphabets, have names of this form.
    default: return "windows-" + std::to_string(codepage);
    }
}
#endif

}  // namespace

std::string tonative(std::string_view utf8) {
    QStringDecoder fromutf8(QStringConverter::Utf8);
    const QString text = fromutf8(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
    if (fromutf8.hasError()) throw std::runtime_error("text is not UTF-8");
#ifdef _WIN32
    if (chosenencoding().empty()) return ansi(text);
#endif
    QStringEncoder toencoding = encoder();
    const QByteArray native = toencoding(text);
    if (!toencoding.isValid() || toencoding.hasError()) cannothold();
    return native.toStdString();
}

std::string fromnative(std::string_view native) {
    QStringDecoder fromencoding = decoder();
    const QString text = fromencoding(QByteArrayView(native.data(), static_cast<qsizetype>(native.size())));
    return text.toUtf8().toStdString();
}

std::string nativeencodingname() {
    if (!chosenencoding().empty()) return chosenencoding();
#ifdef _WIN32
    return codepagename(GetACP());
#else
    return "UTF-8";
#endif
}

void usenativeencoding(const std::string& name) { chosenencoding() = name; }

}  // namespace qan
