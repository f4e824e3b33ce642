#include "ShownText.h"

#include "charset/PastedText.h"

namespace core {

QString shownLine(const QByteArray& utf8, qsizetype characters) {
    const QString text = QString::fromUtf8(utf8);
    QString line;
    qsizetype shown = 0;
    // The first line with something on it: a text that starts with a line end still shows.
    qsizetype start = 0;
    while (start < text.size() && (text[start] == u'\n' || text[start] == u'\r'))
        ++start;
    for (qsizetype at = start; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c == u'\n' || c == u'\r')
            break;
        if (shown == characters) {
            line += QChar(u'…');
            break;
        }
        if (c < 0x20)
            line += QChar(char16_t(0x2400 + c)); // ␀ … ␟
        else if (c == 0x7f)
            line += QChar(u'\u2421'); // ␡
        else if (c >= 0x80 && c < 0xa0)
            line += QChar(u'\ufffd');
        else
            line += text[at];
        // A surrogate pair counts as one character.
        if (!text[at].isHighSurrogate())
            ++shown;
    }
    return line;
}

QString sizeText(qsizetype bytes) {
    if (bytes < 1024)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KiB").arg(double(bytes) / 1024, 0, 'f', 1);
    return QStringLiteral("%1 MiB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
}

namespace {

// Where a head of at most `length` bytes can end without cutting a character.
qsizetype characterBoundary(const ReceivedText& text, qsizetype start, qsizetype length) {
    const QByteArray& bytes = text.bytes;
    qsizetype end = std::min(bytes.size(), start + length);
    if (end == bytes.size())
        return end;
    if (!text.codePage) {
        // Back to the first byte of the character the cut falls in.
        while (end > start && (static_cast<unsigned char>(bytes[end]) & 0xc0) == 0x80)
            --end;
        return end;
    }
    if (*text.codePage == charset::CodePage::Windows1252)
        return end;
    // CP932: only a walk from the start tells a second byte from a first.
    qsizetype at = start;
    while (at < end) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const bool lead = (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
        if (lead && at + 2 > end)
            break;
        at += lead ? 2 : 1;
    }
    return at;
}

} // namespace

QByteArray utf8Head(const ReceivedText& text) {
    // A first line shown is at most a few hundred bytes, which a head this large holds.
    constexpr qsizetype head = 4096;
    qsizetype start = 0;
    while (start < text.bytes.size() && (text.bytes[start] == '\n' || text.bytes[start] == '\r'))
        ++start;
    const QByteArray bytes = text.bytes.sliced(start, characterBoundary(text, start, head) - start);
    return text.codePage ? charset::utf8DecodedFrom(bytes, *text.codePage) : bytes;
}

} // namespace core
