#include "PasteSafety.h"

#include <cstring>

namespace charset {
namespace {

bool isTerminalControl(unsigned char byte) {
    return (byte < 0x20 && byte != '\0' && byte != '\t' && byte != '\n' && byte != '\r') ||
           byte == 0x7f;
}

bool isCp932Lead(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
}

bool isCp932Trail(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xfc && byte != 0x7f;
}

// How many bytes the character at `at` takes, and whether it is a control to leave out.
struct Character {
    qsizetype length = 1;
    bool control = false;
};

Character utf8CharacterAt(const QByteArray& bytes, qsizetype at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    // U+0080-U+009F are C2 80 to C2 9F.
    if (byte == 0xc2 && at + 1 < bytes.size()) {
        const auto next = static_cast<unsigned char>(bytes[at + 1]);
        if (next >= 0x80 && next <= 0x9f)
            return {2, true};
    }
    return {1, isTerminalControl(byte)};
}

Character cp932CharacterAt(const QByteArray& bytes, qsizetype at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (isCp932Lead(byte) && at + 1 < bytes.size() &&
        isCp932Trail(static_cast<unsigned char>(bytes[at + 1])))
        return {2, false};
    // A lone 0x80 reads as U+0080.
    return {1, isTerminalControl(byte) || byte == 0x80};
}

// Windows-1252 reads its five unassigned bytes as the C1 controls of the same value.
Character windows1252CharacterAt(const QByteArray& bytes, qsizetype at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    const bool unassigned =
        byte == 0x81 || byte == 0x8d || byte == 0x8f || byte == 0x90 || byte == 0x9d;
    return {1, isTerminalControl(byte) || unassigned};
}

// Per byte of a word of eight, exactly: the high bit of each byte that is zero, and of each
// byte below `limit` (at most 0x80). Exact per byte, as no sum carries into the next byte.
constexpr quint64 ones = 0x0101010101010101;
constexpr quint64 highBits = 0x8080808080808080;
constexpr quint64 lowBits = 0x7f7f7f7f7f7f7f7f;

quint64 zeroBytes(quint64 word) {
    return ~(((word & lowBits) + lowBits) | word) & highBits;
}

quint64 bytesBelow(quint64 word, unsigned limit) {
    return ~(((word & lowBits) + ones * (0x80 - limit)) | word) & highBits;
}

// Whether any of the eight bytes of `word` is a C0 control but NUL, TAB, LF and CR, is DEL,
// or is `alsoStops` (0xc2, where a UTF-8 C1 control begins) or, with `alsoStops` 0, has its
// high bit set. Eight bytes with none of these are eight characters that are no control in
// any of the code pages, so a large text is judged a word at a time wherever it is plain.
bool mayHoldControl(quint64 word, quint64 alsoStops) {
    const quint64 kept = zeroBytes(word) | zeroBytes(word ^ (ones * '\t')) |
                         zeroBytes(word ^ (ones * '\n')) | zeroBytes(word ^ (ones * '\r'));
    const quint64 stops = alsoStops == 0 ? word & highBits : zeroBytes(word ^ (ones * alsoStops));
    return ((bytesBelow(word, 0x20) & ~kept) | zeroBytes(word ^ (ones * 0x7f)) | stops) != 0;
}

} // namespace

PasteSafeText withoutTerminalControls(const QByteArray& bytes, std::optional<CodePage> codePage) {
    const auto characterAt = !codePage                      ? utf8CharacterAt
                             : *codePage == CodePage::Cp932 ? cp932CharacterAt
                                                            : windows1252CharacterAt;
    const quint64 alsoStops = !codePage ? 0xc2 : 0;
    PasteSafeText safe;
    qsizetype kept = 0; // the start of the run of bytes not yet copied
    // Up to here the bytes are judged one by one: the word they are in may hold a control.
    qsizetype judgedAlone = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        if (quint64 word = 0; at >= judgedAlone && at + qsizetype{sizeof word} <= bytes.size()) {
            std::memcpy(&word, bytes.constData() + at, sizeof word);
            if (!mayHoldControl(word, alsoStops)) {
                at += qsizetype{sizeof word};
                continue;
            }
            judgedAlone = at + qsizetype{sizeof word};
        }
        const Character character = characterAt(bytes, at);
        if (character.control) {
            if (safe.removed == 0)
                safe.bytes.reserve(bytes.size());
            safe.bytes.append(bytes.constData() + kept, at - kept);
            ++safe.removed;
            kept = at + character.length;
        }
        at += character.length;
    }
    if (safe.removed == 0) {
        safe.bytes = bytes; // shared, not copied
        return safe;
    }
    safe.bytes.append(bytes.constData() + kept, bytes.size() - kept);
    return safe;
}

} // namespace charset
