#include "ClipboardText.h"

#include <QString>
#include <QStringDecoder>

namespace platform {

namespace {

// Windows-1252 differs from Latin-1 in 0x80-0x9F only. Its five unassigned bytes keep their
// own code points, as Windows itself decodes them.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QByteArray fromWindows1252(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = byte >= 0x80 && byte < 0xA0 ? QChar(windows1252High[byte - 0x80]) : QChar(byte);
    }
    return text.toUtf8();
}

} // namespace

QByteArray utf8ForPasting(const QByteArray& bytes) {
    if (bytes.isValidUtf8())
        return bytes;
    // Qt's ICU converter for this name is CP932 with its NEC and IBM extensions; a Qt built
    // without ICU knows no such name and Windows-1252 serves alone.
    QStringDecoder cp932("windows-31j", QStringDecoder::Flag::Stateless);
    if (cp932.isValid()) {
        const QString text = cp932.decode(bytes);
        if (!cp932.hasError())
            return text.toUtf8();
    }
    return fromWindows1252(bytes);
}

} // namespace platform
