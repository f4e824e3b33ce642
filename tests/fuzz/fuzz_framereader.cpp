// The link's frame reader on any stream in any chunks. The input's first byte says how many
// of the next bytes are chunk sizes, used in turn; the rest is the stream. An odd chunk size
// is read straight into the room of the text under way where there is one, as a socket read
// would, an even one passed to arrive(). Whatever it holds,
// the reader hands on exactly the texts of the frames whole in it, in order, none empty and
// none before its last byte; it refuses exactly at the first frame claiming more than the
// cap, keeping nothing of it; and it holds exactly the bytes of the frame under way.
#include "link/FrameReader.h"

#include <QList>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using peerlink::FrameReader;

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// What a reader given the whole stream at once must make of it, found the plain way.
struct Expected {
    QList<QByteArray> texts;
    bool refused = false;
    qsizetype partial = 0; // payload bytes of a last frame not whole
    bool insideFrame = false;
};

Expected parse(QByteArrayView stream) {
    Expected expected;
    qsizetype at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < FrameReader::headerSize) {
            expected.insideFrame = true;
            break;
        }
        quint32 length = 0;
        for (int i = 0; i < FrameReader::headerSize; ++i)
            length = length << 8 | static_cast<unsigned char>(stream[at + i]);
        at += FrameReader::headerSize;
        if (length > FrameReader::maximumText) {
            expected.refused = true;
            break;
        }
        if (stream.size() - at < qsizetype(length)) {
            expected.partial = stream.size() - at;
            expected.insideFrame = true;
            break;
        }
        if (length > 0)
            expected.texts.append(stream.sliced(at, length).toByteArray());
        at += length;
    }
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t sizeCount = std::min<size_t>(data[0] % 8, size - 1);
    const uint8_t* sizes = data + 1;
    const QByteArrayView stream(reinterpret_cast<const char*>(data + 1 + sizeCount),
                                qsizetype(size - 1 - sizeCount));
    const Expected expected = parse(stream);

    FrameReader reader;
    QList<QByteArray> texts;
    bool taken = true;
    size_t turn = 0;
    for (qsizetype at = 0; at < stream.size() && taken; ++turn) {
        const qsizetype chunk = sizeCount == 0 ? stream.size() : sizes[turn % sizeCount] + 1;
        const QByteArrayView piece = stream.sliced(at).first(std::min(chunk, stream.size() - at));
        const std::span<char> room =
            chunk % 2 == 1 ? reader.bodyRoom(piece.size()) : std::span<char>();
        if (!room.empty()) {
            check(qsizetype(room.size()) <= piece.size());
            std::copy_n(piece.begin(), room.size(), room.begin());
            reader.bodyArrived(qsizetype(room.size()));
            at += qsizetype(room.size());
        } else {
            taken = reader.arrive(piece);
            at += piece.size();
        }
        while (reader.hasText()) {
            const QByteArray text = reader.takeText();
            check(!text.isEmpty());
            texts.append(text);
        }
        // A text is there exactly once its last byte is in.
        check(texts.size() == parse(stream.first(at)).texts.size());
    }
    check(texts == expected.texts);
    check(!taken == expected.refused && reader.isRefused() == expected.refused);
    if (expected.refused) {
        check(reader.heldBytes() == 0);
    } else {
        check(reader.heldBytes() == expected.partial);
        check(reader.isInsideFrame() == expected.insideFrame);
    }
    return 0;
}
