#pragma once

#include <QByteArray>
#include <deque>

namespace transfer {

// The texts a made connection has been handed and the system has not taken yet, written as
// the socket drains. Each text goes out whole; when the waiting bytes would pass the bound,
// the texts not yet begun are dropped rather than the queue grown, so that the newest text is
// the one the peer gets once it reads again. The memory held is the waiting bytes, whatever
// room the texts handed over had.
class SendQueue {
public:
    static constexpr qsizetype waitingBound = 64 * 1024 * 1024;

    void push(const QByteArray& text);
    bool isEmpty() const { return m_texts.empty(); }
    // The bytes not yet taken by the system.
    qsizetype size() const { return m_waiting; }
    // Whether the system has taken part of the first text and not yet the rest.
    bool hasTextBegun() const { return m_frontWritten > 0; }

    // Writes what the system takes now, without blocking. Gives 0, or the error number of a
    // failed write.
    int writeTo(int descriptor);

private:
    std::deque<QByteArray> m_texts;
    qsizetype m_frontWritten = 0;
    qsizetype m_waiting = 0;
};

} // namespace transfer
