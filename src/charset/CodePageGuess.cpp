#include "CodePageGuess.h"

#include "Cp932.h"
#include "Windows1252.h"

#include <algorithm>

namespace charset {

namespace {

bool hasPrivateUse(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF; });
}

// Whether a CP932 reading (fromCp932()) is one without an error, an unassigned or a private-use
// character.
bool isCleanCp932(const std::optional<QString>& cp932) {
    return cp932 && !hasPrivateUse(*cp932);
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

} // namespace

bool readsCleanlyIn(const QByteArray& bytes, CodePage codePage) {
    switch (codePage) {
    case CodePage::Cp932:
        return isCleanCp932(fromCp932(bytes));
    case CodePage::Windows1252:
        return readsCleanlyInWindows1252(bytes);
    }
    return false;
}

CodePage likelyCodePage(const QByteArray& bytes, std::optional<CodePage> known) {
    return likelyCodePage(bytes, known, fromCp932(bytes));
}

CodePage likelyCodePage(const QByteArray& bytes, std::optional<CodePage> known,
                        const std::optional<QString>& cp932) {
    const bool cleanCp932 = isCleanCp932(cp932);
    if (known == CodePage::Cp932 && cleanCp932)
        return CodePage::Cp932;
    if (known == CodePage::Windows1252 && readsCleanlyInWindows1252(bytes))
        return CodePage::Windows1252;
    if (cleanCp932 && !looksLikeLatinText(bytes))
        return CodePage::Cp932;
    return CodePage::Windows1252;
}

} // namespace charset
