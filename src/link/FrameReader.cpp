/*
 * Turns texts into length-prefixed frames, and a byte stream back into texts. arrive() fills
 * either the header or the text, and m_expected tells which: startFrame() sets it, endFrame() puts
 * it back to -1. Text bytes can also be read straight into m_text through bodyRoom() and
 * bodyArrived(), which must be called as a pair. Whole texts queue until takeText(), and m_held
 * counts their bytes from arrival until then.
 */
#include "FrameReader.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace peerlink {

namespace {

constexpr qsizetype reserveAfter = 1024 * 1024;

} // namespace

// A length of 300 gives the bytes 0, 0, 1, 44. Only the low 32 bits are kept.
QByteArray frameHeader(qsizetype length) {
    const auto value = static_cast<quint32>(length);
    QByteArray header;
    for (int shift = 24; shift >= 0; shift -= 8)
        header.append(static_cast<char>((value >> shift) & 0xFF));
    return header;
}

QByteArray framed(QByteArrayView text) {
    QByteArray frame;
    frame.reserve(FrameReader::headerSize + text.size());
    frame.append(frameHeader(text.size()));
    frame.append(text);
    return frame;
}

bool FrameReader::arrive(QByteArrayView bytes) {
    while (!m_refused && !bytes.isEmpty()) {
        if (m_expected < 0) {
            // A header may come in pieces: with 3 bytes in, 1 more is taken and the rest is left
            // for the next turn.
            const qsizetype part = std::min(headerSize - m_headerFill, bytes.size());
            std::copy_n(bytes.begin(), part, m_header.begin() + m_headerFill);
            m_headerFill += part;
            bytes = bytes.sliced(part);
            if (m_headerFill == headerSize)
                startFrame(quint32{m_header[0]} << 24 | quint32{m_header[1]} << 16 |
                           quint32{m_header[2]} << 8 | quint32{m_header[3]});
            continue;
        }
        const qsizetype part = std::min(m_expected - m_text.size(), bytes.size());
        makeRoom(part);
        m_text.append(bytes.first(part));
        m_held += part;
        bytes = bytes.sliced(part);
        if (m_text.size() == m_expected)
            endFrame();
    }
    return !m_refused;
}

std::span<char> FrameReader::bodyRoom(qsizetype most) {
    if (m_refused || m_expected < 0 || most <= 0)
        return {};
    const qsizetype part = std::min(m_expected - m_text.size(), most);
    makeRoom(part);
    // Until bodyArrived() cuts m_text back, its size includes room not yet written, so the mark
    // remembers where the received bytes end.
    m_roomAt = m_text.size();
    m_text.resize(m_roomAt + part);
    return {m_text.data() + m_roomAt, static_cast<std::size_t>(part)};
}

void FrameReader::bodyArrived(qsizetype count) {
    m_text.resize(m_roomAt + count);
    m_held += count;
    if (m_text.size() == m_expected)
        endFrame();
}

// Once a large text has shown that it comes, its room is made at once rather than by
// doubling, which would copy it again at every step; a mere claim makes nothing.
void FrameReader::makeRoom(qsizetype part) {
    // With 900 KiB of a 5 MiB text in, a part of 200 KiB passes the threshold and reserves all 5
    // MiB.
    if (m_text.size() + part >= reserveAfter && m_text.capacity() < m_expected)
        m_text.reserve(m_expected);
}

QByteArray FrameReader::takeText() {
    if (m_texts.empty())
        return {};
    QByteArray text = std::move(m_texts.front());
    m_texts.pop_front();
    m_held -= text.size();
    return text;
}

void FrameReader::startFrame(quint32 length) {
    m_headerFill = 0;
    if (length > maximumText) {
        m_refused = true;
        return;
    }
    m_expected = length;
    if (length == 0)
        endFrame();
}

void FrameReader::endFrame() {
    // m_held stays unchanged, as the bytes only move to the queue.
    if (!m_text.isEmpty())
        m_texts.push_back(std::exchange(m_text, {}));
    m_expected = -1;
}

} // namespace peerlink
