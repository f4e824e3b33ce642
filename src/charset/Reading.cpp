#include "Reading.h"

#include "Cp932.h"
#include "Windows1252.h"

#include <QStringDecoder>

namespace charset {

namespace {

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence a byte begins, or 0 where it begins none.
int utf8Length(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF)
        return 2;
    if (byte >= 0xE0 && byte <= 0xEF)
        return 3;
    if (byte >= 0xF0 && byte <= 0xF4)
        return 4;
    return 0;
}

qsizetype cutShortUtf8(const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    // A lead byte within the last three, followed by continuations only.
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if (isContinuation(byte))
            continue;
        return utf8Length(byte) > back ? back : 0;
    }
    return 0;
}

// Read from the start, since a second byte may look like a lead byte.
qsizetype cutShortCp932(const QByteArray& bytes) {
    qsizetype at = 0;
    const qsizetype size = bytes.size();
    while (at < size) {
        if (!isCp932Lead(static_cast<unsigned char>(bytes[at]))) {
            ++at;
            continue;
        }
        if (at + 1 == size)
            return 1;
        at += 2;
    }
    return 0;
}

QString decodedUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

// U+FFFD where the bytes are no CP932 character. A Qt without ICU knows no CP932: then
// nothing of the bytes beyond ASCII is a character of it.
QString decodedCp932(const QByteArray& bytes) {
    QStringDecoder decoder("windows-31j", QStringDecoder::Flag::Stateless);
    if (decoder.isValid())
        return decoder.decode(bytes);
    QString text = QString::fromLatin1(bytes);
    for (QChar& c : text) {
        if (c.unicode() >= 0x80)
            c = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

} // namespace

qsizetype cutShortBytes(const QByteArray& bytes, std::optional<CodePage> codePage) {
    if (!codePage)
        return cutShortUtf8(bytes);
    return *codePage == CodePage::Cp932 ? cutShortCp932(bytes) : 0;
}

Reading readingOf(const QByteArray& bytes, std::optional<CodePage> codePage) {
    const qsizetype cut = cutShortBytes(bytes, codePage);
    const QByteArray whole = cut == 0 ? bytes : bytes.left(bytes.size() - cut);
    if (!codePage)
        return {codePage, decodedUtf8(whole), cut};
    if (*codePage == CodePage::Cp932)
        return {codePage, decodedCp932(whole), cut};
    return {codePage, fromWindows1252(whole), cut};
}

} // namespace charset
