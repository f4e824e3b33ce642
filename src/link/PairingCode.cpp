/*
 * Sorts the two fingerprints, hashes them joined and spells the digest's first 40 bits as text.
 */
#include "PairingCode.h"

#include <QCryptographicHash>
#include <algorithm>

namespace peerlink {

namespace {

constexpr qsizetype codeLength = 8;
constexpr char base32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

} // namespace

QByteArray pairingCode(const QByteArray& fingerprint, const QByteArray& otherFingerprint) {
    const auto [first, second] = std::minmax(fingerprint, otherFingerprint);
    const QByteArray digest = QCryptographicHash::hash(first + second, QCryptographicHash::Sha256);
    // Five bits a character, the most significant first, as RFC 4648's base32 takes them.
    QByteArray code;
    quint32 bits = 0;
    int bitCount = 0;
    for (const char byte : digest) {
        // The cast stops a byte above 0x7F from sign-extending over the bits still waiting. A
        // first byte of 0x4D (01001101) gives 01001, which is 9 and so J, and leaves 101 for the
        // next character.
        bits = (bits << 8) | static_cast<unsigned char>(byte);
        bitCount += 8;
        while (bitCount >= 5 && code.size() < codeLength) {
            bitCount -= 5;
            code.append(base32Alphabet[(bits >> bitCount) & 0x1F]);
        }
        if (code.size() == codeLength)
            break;
    }
    return code;
}

} // namespace peerlink
