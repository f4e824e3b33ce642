/*
 * Converts between bytes and QString through one 32-entry table for 0x80-0x9F; outside that range
 * the byte and the code point are the same number. Decoding indexes the table by the byte, and
 * encoding searches it for the character.
 */
#include "Windows1252.h"

#include <QList>
#include <algorithm>

namespace charset {

namespace {

// Windows-1252 differs from Latin-1 in 0x80-0x9F only.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isUnassigned(unsigned char byte) {
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

char toByte(char32_t c) {
    // Code points 0x80-0x9F are left to the table: U+0081 is found at index 1 and gives 0x81,
    // while U+0085 is not in it and becomes '?', since byte 0x85 stands for U+2026.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i) {
        if (windows1252High[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

QString fromWindows1252(const QByteArray& bytes) {
    // Each byte gives exactly one UTF-16 unit, so the loop fills the whole uninitialized buffer.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = byte >= 0x80 && byte < 0xA0 ? QChar(windows1252High[byte - 0x80]) : QChar(byte);
    }
    return text;
}

Encoded toWindows1252(const QString& text) {
    Encoded encoded;
    encoded.bytes.reserve(text.size());
    // Going by code points makes a surrogate pair one '?' and one count, not two.
    for (const char32_t c : text.toUcs4()) {
        const char byte = toByte(c);
        if (byte == '?' && c != U'?')
            ++encoded.replaced;
        encoded.bytes.append(byte);
    }
    return encoded;
}

bool readsCleanlyInWindows1252(const QByteArray& bytes) {
    return std::none_of(bytes.cbegin(), bytes.cend(),
                        [](char c) { return isUnassigned(static_cast<unsigned char>(c)); });
}

} // namespace charset
