#include "PasteSafety.h"

#include "Cp932.h"

#include <cstring>

namespace charset {
namespace {

bool isTerminalControl(unsigned char byte) {
    return (byte < 0x20 && byte != '\0' && byte != '\t' && byte != '\n' && byte != '\r') ||
           byte == 0x7f;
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

// Sixteen bytes at a time, in the compiler's portable vector type.
using Bytes = unsigned char __attribute__((vector_size(16)));

// Whether any of the bytes is a C0 control but NUL, TAB, LF and CR, is DEL, or is
// `alsoStops` (0xc2, where a UTF-8 C1 control begins) or, with `alsoStops` 0, has its high
// bit set. Bytes with none of these are as many characters that are no control in any of the
// code pages, so a large text is judged a block at a time wherever it is plain.
bool mayHoldControl(Bytes bytes, unsigned char alsoStops) {
    const auto control =
        (bytes < 0x20) & (bytes != 0) & (bytes != '\t') & (bytes != '\n') & (bytes != '\r');
    const auto stops = alsoStops == 0 ? bytes >= 0x80 : bytes == alsoStops;
    const auto found = control | (bytes == 0x7f) | stops;
    quint64 halves[2];
    std::memcpy(halves, &found, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

} // namespace

PasteSafeText withoutTerminalControls(const QByteArray& bytes, std::optional<CodePage> codePage) {
    const auto characterAt = !codePage                      ? utf8CharacterAt
                             : *codePage == CodePage::Cp932 ? cp932CharacterAt
                                                            : windows1252CharacterAt;
    const unsigned char alsoStops = !codePage ? 0xc2 : 0;
    const qsizetype size = bytes.size();
    PasteSafeText safe;
    qsizetype kept = 0; // the start of the run of bytes not yet copied
    // Up to here the bytes are judged one by one: the block they are in may hold a control.
    qsizetype judgedAlone = 0;
    for (qsizetype at = 0; at < size;) {
        if (at >= judgedAlone) {
            Bytes block;
            while (at + qsizetype{sizeof block} <= size) {
                std::memcpy(&block, bytes.constData() + at, sizeof block);
                if (mayHoldControl(block, alsoStops))
                    break;
                at += qsizetype{sizeof block};
            }
            judgedAlone = at + qsizetype{sizeof block};
            if (at >= size)
                break;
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
