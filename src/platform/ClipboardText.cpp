#include "ClipboardText.h"

#include <QString>
#include <QStringDecoder>
#include <algorithm>

namespace platform {

namespace {

// Windows-1252 differs from Latin-1 in 0x80-0x9F only. Its five unassigned bytes keep their
// own code points, as Windows itself decodes them.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isUnassignedInWindows1252(unsigned char byte) {
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

QString fromWindows1252(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = byte >= 0x80 && byte < 0xA0 ? QChar(windows1252High[byte - 0x80]) : QChar(byte);
    }
    return text;
}

// Qt's ICU converter for this name is CP932 with its NEC and IBM extensions; a Qt built
// without ICU knows no such name, and then nothing reads as CP932.
std::optional<QString> fromCp932(const QByteArray& bytes) {
    QStringDecoder cp932("windows-31j", QStringDecoder::Flag::Stateless);
    if (!cp932.isValid())
        return std::nullopt;
    QString text = cp932.decode(bytes);
    if (cp932.hasError())
        return std::nullopt;
    return text;
}

bool hasPrivateUse(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF; });
}

bool isAsciiLetter(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// One character of a CP932 reading, by its bytes.
struct Cp932Char {
    enum Kind { Ascii, HalfWidthKana, DoubleByte } kind;
    unsigned char first;
    unsigned char second;

    bool isLetter() const { return kind == Ascii && isAsciiLetter(first); }
    // Rows 0x81-0x87 hold symbols, kana, Greek, Cyrillic and the NEC specials.
    bool isKanji() const { return kind == DoubleByte && first >= 0x88; }
    bool takesLetter() const { return kind == DoubleByte && isAsciiLetter(second); }
};

// The characters of bytes that decode as CP932 without an error, one at a time.
class Cp932Reader {
public:
    explicit Cp932Reader(const QByteArray& bytes)
        : m_bytes(bytes) {}
    bool atEnd() const { return m_at >= m_bytes.size(); }
    // Past the end, a character that is none of the kinds looked at.
    Cp932Char next() {
        if (atEnd())
            return {Cp932Char::Ascii, 0, 0};
        const auto byte = static_cast<unsigned char>(m_bytes[m_at++]);
        if (byte < 0x80)
            return {Cp932Char::Ascii, byte, 0};
        if (byte >= 0xA1 && byte <= 0xDF)
            return {Cp932Char::HalfWidthKana, byte, 0};
        const auto second = atEnd() ? 0 : static_cast<unsigned char>(m_bytes[m_at++]);
        return {Cp932Char::DoubleByte, byte, static_cast<unsigned char>(second)};
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_at = 0;
};

// Whether a clean CP932 reading shows the marks of a Windows-1252 text read wrongly: an
// accented letter grabs the Latin letter after it as a second byte, or stands alone as a
// half-width kana, in the middle of Latin words. Japanese text puts neither there.
bool looksLikeLatinText(const QByteArray& bytes) {
    Cp932Reader reader(bytes);
    Cp932Char before{Cp932Char::Ascii, 0, 0};
    Cp932Char c = reader.next();
    bool more = !bytes.isEmpty();
    while (more) {
        more = !reader.atEnd();
        const Cp932Char after = reader.next();
        // A kanji that took a letter, with letters on both sides: r駸um駸 for résumés.
        if (c.isKanji() && c.takesLetter() && before.isLetter() && after.isLetter())
            return true;
        // Two characters in a row that each took a letter, right after a letter, one a kanji:
        // a｜皇 for a, 0x81, b, 0x8D, c.
        if (before.isLetter() && c.takesLetter() && after.takesLetter() &&
            (c.isKanji() || after.isKanji()))
            return true;
        // A half-width kana on its own beside a letter: ﾄrger for Ärger, Straﾟe for Straße.
        if (c.kind == Cp932Char::HalfWidthKana && before.kind != Cp932Char::HalfWidthKana &&
            after.kind != Cp932Char::HalfWidthKana && (before.isLetter() || after.isLetter()))
            return true;
        before = c;
        c = after;
    }
    return false;
}

// In one pass: QString::replace() moves the rest of a long text at every line end.
QByteArray withLfLineEnds(QString text) {
    QChar* const begin = text.data();
    const QChar* const end = begin + text.size();
    QChar* out = begin;
    for (const QChar* in = begin; in < end; ++in) {
        if (*in == u'\r' && in + 1 < end && in[1] == u'\n')
            continue;
        *out++ = *in;
    }
    text.truncate(out - begin);
    return text.toUtf8();
}

bool readsCleanlyInWindows1252(const QByteArray& bytes) {
    return std::none_of(bytes.cbegin(), bytes.cend(), [](char c) {
        return isUnassignedInWindows1252(static_cast<unsigned char>(c));
    });
}

// As the public one, with the bytes' CP932 reading already made.
TextCodePage likelyCodePage(const QByteArray& bytes, std::optional<TextCodePage> known,
                            const std::optional<QString>& cp932) {
    const bool cleanCp932 = cp932 && !hasPrivateUse(*cp932);
    if (known == TextCodePage::Cp932 && cleanCp932)
        return TextCodePage::Cp932;
    if (known == TextCodePage::Windows1252 && readsCleanlyInWindows1252(bytes))
        return TextCodePage::Windows1252;
    if (cleanCp932 && !looksLikeLatinText(bytes))
        return TextCodePage::Cp932;
    return TextCodePage::Windows1252;
}

} // namespace

bool readsCleanlyIn(const QByteArray& bytes, TextCodePage codePage) {
    switch (codePage) {
    case TextCodePage::Cp932: {
        const auto text = fromCp932(bytes);
        return text && !hasPrivateUse(*text);
    }
    case TextCodePage::Windows1252:
        return readsCleanlyInWindows1252(bytes);
    }
    return false;
}

TextCodePage likelyCodePage(const QByteArray& bytes, std::optional<TextCodePage> known) {
    return likelyCodePage(bytes, known, fromCp932(bytes));
}

QByteArray utf8ForPasting(const QByteArray& bytes, std::optional<TextCodePage> codePage) {
    if ((!codePage && bytes.isValidUtf8()) || bytes.size() > largestDecodedText)
        return bytes;
    // Decoded once: the reading that judges the code page is the one offered.
    std::optional<QString> cp932 = fromCp932(bytes);
    if (likelyCodePage(bytes, codePage, cp932) == TextCodePage::Cp932 && cp932)
        return withLfLineEnds(std::move(*cp932));
    return withLfLineEnds(fromWindows1252(bytes));
}

} // namespace platform
