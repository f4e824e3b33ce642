#pragma once

#include "PeerValues.h"

#include <QByteArray>
#include <QByteArrayView>

// The format of lemora-peers.conf. One value a line, words apart by one space; a host is
// percent-encoded, since it may hold any byte. A line that is not one of these is passed over,
// and where lines disagree the last one counts:
//   accept destination|paired
//   send <host> utf-8|cp932|windows-1252
//   peer <address> cp932|windows-1252
//   taught <address> <texts>
//   paired <host> <fingerprint>
// Sends, peers and pairings go in the order chosen and learned, the latest last. A peer's count
// of texts taught has a line of its own, which a reader that knows no counts passes over.
// "accept paired" goes after an "accept destination" line: a reader that knows no pairing
// passes over the one and takes the other, the nearest of its own choices, and never opens to
// everyone what the user closed to all but the paired.
namespace settings::peerFile {

// The most of the file that is read. What is written always fits in it.
inline constexpr qsizetype readLimit = 1024 * 1024;

// The values of the text. Time and memory are linear in its size and what is kept is bounded
// (see PeerValues), whatever it holds.
PeerValues parse(QByteArrayView text);

QByteArray text(const PeerValues& values);

} // namespace settings::peerFile
