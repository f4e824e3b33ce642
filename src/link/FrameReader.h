#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <deque>
#include <span>

namespace peerlink {

// A text on the link goes as one frame: its length as four bytes, most significant first,
// then its bytes. The length alone says where a text ends, so no pause on the link can cut
// a text or join two. A frame of length 0 carries nothing and is skipped.
QByteArray framed(QByteArrayView text);
// The four bytes a frame of this length begins with.
QByteArray frameHeader(qsizetype length);
// What the receiving end writes back for each text it has taken whole (ASCII ACK).
constexpr char textAcknowledged = '\x06';

// The receiving end of a stream of frames: a text is handed on once its last byte is in,
// never a part of it. A frame claiming more than maximumText is refused from its length
// alone, before any of its bytes is kept.
class FrameReader {
public:
    static constexpr qsizetype headerSize = 4;
    // The same bound as on the raw wire.
    static constexpr qsizetype maximumText = 64 * 1024 * 1024;

    // Takes the next bytes of the stream. False once a frame has claimed more than
    // maximumText: the reader then takes nothing more and the stream is to be closed; the
    // texts whole before it are still there to be taken.
    bool arrive(QByteArrayView bytes);

    // Room for the next bytes of a frame's text, at most `most`, to be read into directly
    // rather than passed to arrive(): empty unless a frame's length is in and some of its
    // bytes are still to come. bodyArrived() then says how many were written there, before
    // anything else is asked of the reader.
    std::span<char> bodyRoom(qsizetype most);
    void bodyArrived(qsizetype count);

    bool hasText() const { return !m_texts.empty(); }
    // The oldest whole text not yet taken; empty when there is none.
    QByteArray takeText();

    // Whether part of a frame (its length or its bytes) is in and the rest is not.
    bool isInsideFrame() const { return m_headerFill > 0 || m_expected >= 0; }
    bool isRefused() const { return m_refused; }
    // The bytes kept: the frame under way and the whole texts not yet taken.
    qsizetype heldBytes() const { return m_held; }

private:
    void makeRoom(qsizetype part);
    void startFrame(quint32 length);
    void endFrame();

    std::array<unsigned char, headerSize> m_header{};
    qsizetype m_headerFill = 0;
    // The length of the frame under way once its header is in; -1 between frames.
    qsizetype m_expected = -1;
    QByteArray m_text;
    std::deque<QByteArray> m_texts;
    qsizetype m_held = 0;
    // Where the room given by bodyRoom() begins.
    qsizetype m_roomAt = 0;
    bool m_refused = false;
};

} // namespace peerlink
