#include "PeerText.h"

#include <QList>
#include <QString>
#include <QStringEncoder>
#include <algorithm>
#include <optional>

namespace transfer {

namespace {

// Windows-1252's characters at 0x80-0x9F; the five bytes it leaves unassigned stand for their
// own code points, as Windows decodes them.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char toWindows1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i) {
        if (windows1252High[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

QByteArray encodeWindows1252(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const char32_t c : text.toUcs4())
        bytes.append(toWindows1252(c));
    return bytes;
}

// Linux input methods and fonts follow JIS for these; CP932 holds the same characters at
// other code points, which Windows programs show alike.
char16_t toCp932Form(char16_t c) {
    switch (c) {
    case 0x301C: // WAVE DASH
        return 0xFF5E;
    case 0x2016: // DOUBLE VERTICAL LINE
        return 0x2225;
    case 0x2212: // MINUS SIGN
        return 0xFF0D;
    case 0x00A2: // CENT SIGN
        return 0xFFE0;
    case 0x00A3: // POUND SIGN
        return 0xFFE1;
    case 0x00AC: // NOT SIGN
        return 0xFFE2;
    case 0x2014: // EM DASH
        return 0x2015;
    default:
        return c;
    }
}

// The piece in CP932, or nothing when some character of it has no place there.
std::optional<QByteArray> cp932Of(QStringView text) {
    QStringEncoder encoder("windows-31j", QStringEncoder::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

// ICU's own substitute for CP932 is a double-byte character; Windows writes '?'. A piece that
// does not convert whole is converted one character at a time.
QByteArray encodeCp932(QString text) {
    if (!QStringEncoder("windows-31j").isValid())
        return encodeWindows1252(text);
    for (QChar& c : text)
        c = QChar(toCp932Form(c.unicode()));
    if (auto bytes = cp932Of(text))
        return *bytes;
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    constexpr qsizetype piece = 256;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype length = std::min(piece, text.size() - at);
        // A surrogate pair is never split.
        if (at + length < text.size() && text[at + length - 1].isHighSurrogate())
            ++length;
        const QStringView part = QStringView(text).mid(at, length);
        if (const auto encoded = cp932Of(part)) {
            bytes += *encoded;
        } else {
            for (qsizetype i = 0; i < part.size();) {
                const qsizetype width =
                    part[i].isHighSurrogate() && i + 1 < part.size() && part[i + 1].isLowSurrogate()
                        ? 2
                        : 1;
                bytes += cp932Of(part.mid(i, width)).value_or(QByteArray(1, '?'));
                i += width;
            }
        }
        at += length;
    }
    return bytes;
}

QString withCrLfLineEnds(const QString& text) {
    QString converted;
    converted.reserve(text.size() + text.count(u'\n'));
    QChar previous;
    for (const QChar c : text) {
        if (c == u'\n' && previous != u'\r')
            converted += u'\r';
        converted += c;
        previous = c;
    }
    return converted;
}

} // namespace

QByteArray textForPeer(const QByteArray& utf8, CodePage codePage) {
    if (codePage == CodePage::Utf8)
        return utf8;
    // Each invalid sequence becomes U+FFFD, which no Windows code page holds.
    const QString text = withCrLfLineEnds(QString::fromUtf8(utf8));
    return codePage == CodePage::Cp932 ? encodeCp932(text) : encodeWindows1252(text);
}

} // namespace transfer
