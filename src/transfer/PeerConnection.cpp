#include "PeerConnection.h"

#include "SocketEnd.h"
#include "StampedReceive.h"

#include <QPointer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace transfer {

namespace {

// One peer that sends without a pause must not keep the others (and the window) waiting:
// past this much, the next read waits for the next turn of the event loop.
constexpr qsizetype readTurnBytes = 1024 * 1024;

// The connection itself is gone (reset, aborted, timed out), as against a failed read.
bool isLostConnection(int code) {
    return code == ECONNRESET || code == ECONNABORTED || code == ETIMEDOUT || code == EPIPE;
}

// What the system tells of the connection. A receiver sees a hole only once a later segment
// has come; a lost tail shows nothing until it is sent again, nor does a sender's own pause.
ByteGatherer::Link linkOf(int descriptor) {
    ByteGatherer::Link link;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) == 0) {
        if (length >= offsetof(tcp_info, tcpi_rttvar))
            link.handshakeRoundTrip = ByteGatherer::Duration(info.tcpi_rtt);
        if (length >= offsetof(tcp_info, tcpi_rcv_space))
            link.receiveRoundTrip = ByteGatherer::Duration(info.tcpi_rcv_rtt);
        // Counted since Linux 5.4; older ones leave it out.
        if (length >= offsetof(tcp_info, tcpi_snd_wnd)) {
            link.outOfOrderSegments = info.tcpi_rcv_ooopack;
            link.segments = info.tcpi_segs_in;
        }
    }
    // Segments queued out of order hold receive memory while nothing can be read.
    std::array<quint32, SK_MEMINFO_VARS> memory{};
    length = sizeof memory;
    int readable = 0;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_MEMINFO, memory.data(), &length) == 0 &&
        length > sizeof(quint32) * SK_MEMINFO_RMEM_ALLOC &&
        ::ioctl(descriptor, FIONREAD, &readable) == 0)
        link.hole = readable == 0 && memory[SK_MEMINFO_RMEM_ALLOC] > 0;
    return link;
}

} // namespace

PeerConnection::PeerConnection(int descriptor, std::span<char> readBuffer, DeadlineQueue& deadlines,
                               QObject* parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_readBuffer(readBuffer)
    , m_deadlines(deadlines)
    , m_connectedAt(ByteGatherer::Clock::now()) {
    stampArrivals(descriptor);
    m_gatherer.observe(linkOf(descriptor), m_connectedAt);
}

PeerConnection::~PeerConnection() {
    close();
}

void PeerConnection::readWaiting() {
    bool grew = false;
    qsizetype readThisTurn = 0;
    while (isOpen() && readThisTurn < readTurnBytes) {
        const StampedRead read = receiveStamped(m_descriptor, m_readBuffer);
        const ssize_t got = read.got;
        if (got > 0) {
            readThisTurn += got;
            const auto now = ByteGatherer::Clock::now();
            const auto arrived = read.arrived.value_or(now);
            if (!noteArrival(now, arrived))
                return;
            if (!m_gatherer.arrive(QByteArrayView(m_readBuffer.data(), got), now, arrived)) {
                // No text: past the cap, or trickled too slowly. The peer is dropped and its
                // bytes with it.
                release();
                return;
            }
            grew = true;
            // A short read has taken all there was; the descriptor is reported again when
            // more comes, so a trickling peer costs one read a byte, not two.
            if (got < static_cast<ssize_t>(m_readBuffer.size()))
                break;
            continue;
        }
        if (got == 0) {
            // The bytes that came with the close are a text like any other, and whole.
            if (deliver(false))
                release();
            return;
        }
        const int code = errno;
        if (code == EINTR)
            continue;
        if (code == EAGAIN || code == EWOULDBLOCK)
            break;
        fail(SocketError{isLostConnection(code) ? SocketError::Operation::Disconnect
                                                : SocketError::Operation::Receive,
                         code});
        return;
    }
    if (isOpen())
        m_gatherer.observe(linkOf(m_descriptor), ByteGatherer::Clock::now());
    armTimer();
    if (grew)
        Q_EMIT gathered();
}

void PeerConnection::armTimer() {
    if (!isOpen())
        return;
    const auto now = ByteGatherer::Clock::now();
    ByteGatherer::Clock::time_point deadline;
    if (m_gatherer.hasText())
        deadline = m_gatherer.deadline();
    else if (m_gatherer.isOpenToContinuation(now))
        deadline = m_settling
                       ? std::min(m_gatherer.settledDeadline(), m_gatherer.continuationDeadline())
                       : m_gatherer.continuationDeadline();
    else
        return;
    // Arrivals only move the deadline later: the queue keeps the earlier one, and the peer
    // asks again when it is called then.
    m_deadlines.wakeAt(this, deadline);
}

void PeerConnection::deadlineReached() {
    if (!isOpen())
        return;
    // Bytes the system holds and the event loop has not read yet mean the peer is not quiet:
    // after a busy spell the loop may serve this timer before the socket.
    if (bytesWaiting() > 0) {
        readWaiting();
        return;
    }
    const auto now = ByteGatherer::Clock::now();
    // The round trip may have been measured again, and a loss may be under recovery.
    m_gatherer.observe(linkOf(m_descriptor), now);
    if (m_gatherer.isQuiet(now) && !deliver(true))
        return;
    // The text emitted last is let go once its continuation is over, which may be the moment
    // it is emitted: a quiet learnt from long pauses lasts as long as the continuation. Its
    // readers may have held the program past that moment while its rest came: bytes that wait
    // are judged by when they came, so they are read first, and only a moment before the
    // system had none may end the continuation.
    const auto emitted = ByteGatherer::Clock::now();
    if (bytesWaiting() > 0) {
        readWaiting();
        return;
    }
    m_gatherer.endContinuation(emitted);
    if (m_delivered && !m_gatherer.holdsText() && !continuationEnded())
        return;
    // Readers wait no longer than a continuation without loss: a link's time-outs keep the
    // text open for seconds, and a tail resent that late is rare.
    if (m_settling && !m_gatherer.hasText() && emitted >= m_gatherer.settledDeadline()) {
        m_settling = false;
        const QPointer<PeerConnection> self(this);
        Q_EMIT textSettled();
        if (!self || !isOpen())
            return;
    }
    armTimer();
}

bool PeerConnection::noteArrival(ByteGatherer::Clock::time_point now,
                                 ByteGatherer::Clock::time_point arrived) {
    if (!m_delivered || m_gatherer.hasText())
        return true;
    // As the gatherer judges them: by when they came, as far as that is known.
    const auto last = m_gatherer.lastArrival();
    arrived = std::clamp(arrived, std::min(last, now), now);
    if (!m_gatherer.isOpenToContinuation(arrived))
        return continuationEnded();
    m_continued = true;
    m_pausing.continued(std::chrono::duration_cast<ByteGatherer::Duration>(arrived - last));
    return true;
}

bool PeerConnection::continuationEnded() {
    m_pausing.settled(std::exchange(m_continued, false));
    m_delivered = false;
    if (!std::exchange(m_settling, false))
        return true;
    const QPointer<PeerConnection> self(this);
    Q_EMIT textSettled();
    return self && isOpen();
}

bool PeerConnection::deliver(bool atQuiet) {
    m_deadlines.forget(this);
    if (!m_gatherer.hasText())
        return isOpen();
    const QPointer<PeerConnection> self(this);
    const ByteGatherer::Text text = m_gatherer.take();
    // A repeat of the text emitted last: that text stands as it is.
    if (text.bytes.isEmpty())
        return isOpen();
    if (text.extendsPrevious)
        Q_EMIT textExtended(text.bytes);
    else
        Q_EMIT textReceived(text.bytes);
    if (!self || !isOpen())
        return false;
    m_delivered = true;
    // Taken at a quiet from a sender that pauses within its texts, it may well go on.
    if (atQuiet && m_pausing.pauses() && !m_settling &&
        m_gatherer.isOpenToContinuation(ByteGatherer::Clock::now())) {
        m_settling = true;
        Q_EMIT textSettling();
    }
    return self && isOpen();
}

void PeerConnection::fail(const SocketError& error) {
    // A peer that resets in the middle of a text has not sent that text: what has come of it
    // must not pass for the whole. What came before a failed read of another kind is a text
    // like any other, and comes first.
    if (error.code == ECONNRESET)
        m_gatherer.clear();
    else if (!deliver(false))
        return;
    if (m_delivered && !continuationEnded())
        return;
    closeDescriptor();
    const QPointer<PeerConnection> self(this);
    Q_EMIT failed(error);
    if (self)
        Q_EMIT finished();
}

qsizetype PeerConnection::bytesWaiting() const {
    int waiting = 0;
    return ::ioctl(m_descriptor, FIONREAD, &waiting) == 0 ? waiting : 0;
}

ByteGatherer::Duration PeerConnection::standing(ByteGatherer::Clock::time_point now) const {
    if (m_gatherer.holdsText())
        return m_gatherer.lag(now);
    const auto last = std::max(m_connectedAt, m_gatherer.lastArrival());
    return std::chrono::duration_cast<ByteGatherer::Duration>(now - last);
}

bool PeerConnection::isIdle() const {
    // A text emitted and still open to continuation may yet be made whole.
    return isOpen() && !m_gatherer.hasText() &&
           !m_gatherer.isOpenToContinuation(ByteGatherer::Clock::now()) && bytesWaiting() == 0;
}

void PeerConnection::closeDescriptor() {
    m_gatherer.clear();
    m_deadlines.forget(this);
    ::close(std::exchange(m_descriptor, -1));
}

void PeerConnection::release() {
    if (!isOpen() || (m_delivered && !continuationEnded()))
        return;
    closeDescriptor();
    Q_EMIT finished();
}

void PeerConnection::close() {
    if (!isOpen())
        return;
    m_gatherer.clear();
    m_deadlines.forget(this);
    closeOrderly(std::exchange(m_descriptor, -1));
}

} // namespace transfer
