// The peers-file reader on arbitrary bytes: what it keeps is bounded, and it writes back to a
// file that fits in what is read and reads back the same values, in the same order.
#include "settings/PeerFile.h"

#include <cstddef>
#include <cstdint>

using settings::LearnedPeers;
using settings::PeerValues;
namespace peerFile = settings::peerFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const PeerValues values = peerFile::parse(bytes);
    if (values.peers.size() > LearnedPeers::limit ||
        values.sendCodePages().size() > PeerValues::sendLimit ||
        values.pairings().size() > PeerValues::pairedLimit)
        __builtin_trap();
    const QByteArray text = peerFile::text(values);
    if (text.size() > peerFile::readLimit)
        __builtin_trap();
    const PeerValues again = peerFile::parse(text);
    if (!(again == values) || peerFile::text(again) != text)
        __builtin_trap();
    return 0;
}
