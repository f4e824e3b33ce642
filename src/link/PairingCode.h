#pragma once

#include <QByteArray>

namespace peerlink {

// The short code two computers show while they pair: eight characters of the base32 alphabet
// (A-Z, 2-7) taken from the SHA-256 of both certificates' fingerprints, the smaller first, so
// that both sides show the same code whichever of them computes it. Someone in the middle
// would have to present a certificate whose code matches by chance: 1 in 2^40.
QByteArray pairingCode(const QByteArray& fingerprint, const QByteArray& otherFingerprint);

} // namespace peerlink
