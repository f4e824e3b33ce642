#include "Plausibility.h"

#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <bitset>
#include <iterator>
#include <memory>

namespace charset {

namespace {

enum class Kind {
    Space,
    Digit,
    Letter,  // ASCII
    Ascii,   // ASCII punctuation and symbols
    Control, // beyond tab, CR and LF; the C1 controls Windows-1252's unassigned bytes make
    Error,   // U+FFFD: bytes that are no character
    PrivateUse,
    Accented,   // the accented letters of French, German, Spanish, Italian and Portuguese
    RareLatin,  // Latin-1's other letters, and Windows-1252's: Æ Ø Þ Œ Š ƒ ...
    Symbol,     // Latin-1's common signs: ° £ © ½ « » ¿ ¡ ...
    RareSymbol, // Latin-1's signs that texts hardly hold: ¦ ¨ ¯ ´ ¸ ¬ ¤ ¶ ¹ and the like
    OpenQuote,  // “ ‘ „ ‚
    CloseQuote, // ” ’
    Dash,       // – — • …
    Currency,   // € ™
    RareMark,   // † ‡ ˆ ˜ ‰ ‹ ›
    Hiragana,
    Katakana,
    HalfKana,
    JapanesePunct, // 、。「」・ and the full-width forms
    Kanji1,        // JIS level 1: the kanji of everyday texts
    Kanji2,        // JIS level 2
    RareKanji,     // beyond both levels
    JisSymbol,     // ○ ■ ★ → ① ㈱ and the like, Greek and Cyrillic
    Other,         // every other script and sign
};

// The kanji of JIS levels 1 and 2, by where CP932 holds them.
struct KanjiLevels {
    std::bitset<0x10000> level1;
    std::bitset<0x10000> level2;

    KanjiLevels() {
        mark(level1, 0x889F, 0x9872);
        mark(level2, 0x989F, 0xEAA4);
    }

    static void mark(std::bitset<0x10000>& level, int first, int last) {
        QByteArray bytes;
        for (int code = first; code <= last; ++code) {
            const int trail = code & 0xFF;
            if (trail < 0x40 || trail == 0x7F || trail > 0xFC)
                continue;
            bytes.append(static_cast<char>(code >> 8));
            bytes.append(static_cast<char>(trail));
        }
        QStringDecoder decoder("windows-31j");
        const QString kanji = decoder.decode(bytes);
        for (const QChar c : kanji) {
            if (c.unicode() != 0xFFFD)
                level.set(c.unicode());
        }
    }
};

const KanjiLevels& kanjiLevels() {
    static const KanjiLevels levels;
    return levels;
}

// The accented letters of French, German, Spanish, Italian and Portuguese, and ß.
bool isAccented(char32_t c) {
    static constexpr char16_t letters[] = u"àáâãäçèéêëìíîïñòóôõöùúûüÿßÀÁÂÃÄÇÈÉÊËÍÎÏÑÓÔÕÖÙÚÛÜ";
    return std::find(std::begin(letters), std::end(letters) - 1, c) != std::end(letters) - 1;
}

Kind kindOf(char32_t c) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x3000)
        return Kind::Space;
    if (c >= '0' && c <= '9')
        return Kind::Digit;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return Kind::Letter;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return Kind::Control;
    if (c < 0x80)
        return Kind::Ascii;
    if (c == 0xFFFD)
        return Kind::Error;
    if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000)
        return Kind::PrivateUse;
    if (isAccented(c))
        return Kind::Accented;
    if ((c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) || c == 0x152 || c == 0x153)
        return Kind::RareLatin;
    switch (c) {
    case 0x160:
    case 0x161:
    case 0x17D:
    case 0x17E:
    case 0x178:
    case 0x192:
        return Kind::RareLatin;
    case 0x201C:
    case 0x2018:
    case 0x201E:
        return Kind::OpenQuote;
    case 0x201D:
    case 0x2019:
        return Kind::CloseQuote;
    case 0x2013:
    case 0x2014:
    case 0x2022:
    case 0x2026:
        return Kind::Dash;
    case 0x20AC:
    case 0x2122:
        return Kind::Currency;
    case 0x2020:
    case 0x2021:
    case 0x2C6:
    case 0x2DC:
    case 0x2030:
    case 0x2039:
    case 0x203A:
    case 0x201A:
        return Kind::RareMark;
    case 0xA6:
    case 0xA8:
    case 0xAF:
    case 0xB4:
    case 0xB8:
    case 0xAC:
    case 0xA4:
    case 0xB6:
    case 0xB9:
    case 0xA0:
    case 0xAD:
    case 0xA2:
    case 0xA5:
        return Kind::RareSymbol;
    default:
        break;
    }
    if (c >= 0xA1 && c <= 0xBF)
        return Kind::Symbol;
    if (c == 0xD7 || c == 0xF7)
        return Kind::Symbol;
    if ((c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E)
        return Kind::Hiragana;
    if ((c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC || c == 0x30FD || c == 0x30FE)
        return Kind::Katakana;
    if (c >= 0xFF61 && c <= 0xFF9F)
        return Kind::HalfKana;
    if ((c >= 0x3001 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE5) || c == 0x30FB)
        return Kind::JapanesePunct;
    if (c < 0x10000 && kanjiLevels().level1.test(c))
        return Kind::Kanji1;
    if (c < 0x10000 && kanjiLevels().level2.test(c))
        return Kind::Kanji2;
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
        (c >= 0x3400 && c <= 0x4DBF))
        return Kind::RareKanji;
    if ((c >= 0x391 && c <= 0x3C9) || (c >= 0x401 && c <= 0x451) || (c >= 0x2010 && c <= 0x22FF) ||
        (c >= 0x2460 && c <= 0x27BF) || (c >= 0x3200 && c <= 0x33FF))
        return Kind::JisSymbol;
    return Kind::Other;
}

bool isLetter(Kind kind) {
    return kind == Kind::Letter || kind == Kind::Accented || kind == Kind::RareLatin;
}

bool isJapanese(Kind kind) {
    switch (kind) {
    case Kind::Hiragana:
    case Kind::Katakana:
    case Kind::JapanesePunct:
    case Kind::Kanji1:
    case Kind::Kanji2:
    case Kind::RareKanji:
        return true;
    default:
        return false;
    }
}

// Where a sign may stand apart: beside a space, a digit, punctuation or the text's ends.
bool isApart(Kind kind) {
    return kind == Kind::Space || kind == Kind::Digit || kind == Kind::Ascii;
}

bool isUpper(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE) || c == 0x152;
}

// Kana and kanji weigh more among others of theirs.
double japaneseWeight(Kind k, bool inJapanese) {
    switch (k) {
    case Kind::Hiragana:
        return inJapanese ? 3 : 2.5;
    case Kind::Katakana:
        return inJapanese ? 2.5 : 2;
    case Kind::JapanesePunct:
    case Kind::Kanji1:
        return inJapanese ? 2 : 1.5;
    case Kind::Kanji2:
        // Alone among Latin letters, it is more often two bytes of another reading.
        return inJapanese ? 1 : 0;
    default:
        return inJapanese ? 0 : -0.5;
    }
}

// One character with the ones on either side; Kind::Space stands for the text's ends.
double weightOf(char32_t before, Kind b, char32_t c, Kind k, Kind a) {
    switch (k) {
    case Kind::Space:
    case Kind::Digit:
    case Kind::Letter:
    case Kind::Ascii:
    case Kind::JisSymbol:
    case Kind::Other:
        return 0;
    case Kind::Control:
        return -6;
    case Kind::Error:
        return -10;
    case Kind::PrivateUse:
        return -8;
    case Kind::Accented:
        // A capital after a small letter is how a character of two UTF-8 bytes reads: cafÃ©.
        if (isUpper(c) && (b == Kind::Letter || b == Kind::Accented) && !isUpper(before))
            return -1.5;
        // Within a word of ASCII letters; accented letters with no other letter beside them
        // are how CP932's half-width katakana read.
        if (b == Kind::Letter || a == Kind::Letter)
            return 2.5;
        if (isLetter(b) || isLetter(a))
            return 0.5;
        return isUpper(c) ? -1 : 0.5;
    case Kind::RareLatin:
        return b == Kind::Letter && a == Kind::Letter ? 0.5 : -1.5;
    case Kind::Symbol:
        return b == Kind::Letter && a == Kind::Letter ? -1.5 : 0.3;
    case Kind::RareSymbol:
        return -1.5;
    case Kind::OpenQuote:
        // German closes with “.
        if (c == 0x201C && b != Kind::Space && (a == Kind::Space || a == Kind::Ascii))
            return 1;
        return (b == Kind::Space || b == Kind::Ascii || b == Kind::OpenQuote) && a != Kind::Space
                   ? 1
                   : -1.5;
    case Kind::CloseQuote:
        // An apostrophe: l’été.
        if (c == 0x2019 && isLetter(b) && isLetter(a))
            return 1;
        return b != Kind::Space && (a == Kind::Space || a == Kind::Ascii || a == Kind::CloseQuote)
                   ? 1
                   : -1.5;
    case Kind::Dash:
    case Kind::Currency:
        // Between words or beside a number, not glued between letters: —p, ƒP.
        return isApart(b) || isApart(a) ? 0.5 : -1.5;
    case Kind::RareMark:
        return -2;
    case Kind::HalfKana:
        // Half-width katakana come in words of their own: ﾃﾞｰﾀ, never one alone.
        return b == Kind::HalfKana || a == Kind::HalfKana ? 1 : -2.5;
    case Kind::Hiragana:
    case Kind::Katakana:
    case Kind::JapanesePunct:
    case Kind::Kanji1:
    case Kind::Kanji2:
    case Kind::RareKanji:
        return japaneseWeight(k, isJapanese(b) || isJapanese(a));
    }
    return 0;
}

} // namespace

double plausibility(QStringView text) {
    const QList<uint> chars = text.toUcs4();
    double total = 0;
    char32_t before = ' ';
    Kind b = Kind::Space;
    Kind k = chars.isEmpty() ? Kind::Space : kindOf(chars[0]);
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const Kind a = i + 1 < chars.size() ? kindOf(chars[i + 1]) : Kind::Space;
        total += weightOf(before, b, chars[i], k, a);
        before = chars[i];
        b = k;
        k = a;
    }
    return total;
}

} // namespace charset
