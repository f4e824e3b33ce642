#include "ServerClientWinSocket.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace transfer {

namespace {

// One peer that sends without a pause must not keep the others (and the window) waiting:
// past this much, the next read waits for the next turn of the event loop.
constexpr qsizetype READ_TURN_BYTES = 1024 * 1024;

// Shared by every peer: all of them are read on the one thread.
std::array<char, 256 * 1024>& readBuffer() {
    static std::array<char, 256 * 1024> buffer;
    return buffer;
}

// The connection itself is gone (reset, aborted, timed out), as against a failed read.
bool isLostConnection(int code) {
    return code == ECONNRESET || code == ECONNABORTED || code == ETIMEDOUT || code == EPIPE;
}

} // namespace

TServerClientWinSocket::TServerClientWinSocket(int descriptor, PeerEvents events, QObject* parent)
    : TCustomWinSocket(parent)
    , m_descriptor(descriptor)
    , m_events(std::move(events))
    , m_notifier(new QSocketNotifier(descriptor, QSocketNotifier::Read, this)) {
    m_quiet.setSingleShot(true);
    m_quiet.setTimerType(Qt::PreciseTimer);
    connect(&m_quiet, &QTimer::timeout, this, [this] { quietElapsed(); });
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readWaiting(); });
}

TServerClientWinSocket::~TServerClientWinSocket() {
    if (isOpen())
        close();
}

int TServerClientWinSocket::SendText(const QByteArray&) {
    return 0;
}

QByteArray TServerClientWinSocket::ReceiveText() {
    return m_gatherer.take();
}

void TServerClientWinSocket::readWaiting() {
    auto& buffer = readBuffer();
    qsizetype readThisTurn = 0;
    while (isOpen() && readThisTurn < READ_TURN_BYTES) {
        const ssize_t got = ::recv(m_descriptor, buffer.data(), buffer.size(), 0);
        if (got > 0) {
            readThisTurn += got;
            if (!m_gatherer.arrive(QByteArrayView(buffer.data(), got),
                                   ByteGatherer::Clock::now())) {
                // Far more than any text: the peer is dropped and its bytes with it.
                release();
                return;
            }
            continue;
        }
        if (got == 0) {
            // The bytes that came with the close are a text like any other.
            deliver();
            release();
            return;
        }
        const int code = errno;
        if (code == EINTR)
            continue;
        if (code == EAGAIN || code == EWOULDBLOCK)
            break;
        failed(isLostConnection(code) ? TErrorEvent::eeDisconnect : TErrorEvent::eeReceive, code);
        return;
    }
    armQuiet();
}

void TServerClientWinSocket::armQuiet() {
    if (!isOpen() || !m_gatherer.hasText())
        return;
    const auto left = m_gatherer.deadline() - ByteGatherer::Clock::now();
    m_quiet.start(
        std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(1)));
}

void TServerClientWinSocket::quietElapsed() {
    if (!isOpen())
        return;
    // Bytes the system holds and the event loop has not read yet mean the peer is not quiet:
    // after a busy spell the loop may serve this timer before the socket.
    if (bytesWaiting() > 0) {
        readWaiting();
        return;
    }
    if (m_gatherer.isQuiet(ByteGatherer::Clock::now()))
        deliver();
    else
        armQuiet();
}

void TServerClientWinSocket::deliver() {
    m_quiet.stop();
    if (m_gatherer.hasText())
        m_events.read(this);
}

void TServerClientWinSocket::failed(TErrorEvent event, int code) {
    // What came before the failure is a text like any other, and comes first.
    deliver();
    if (!isOpen())
        return;
    m_events.error(this, event, code);
    release();
}

qsizetype TServerClientWinSocket::bytesWaiting() const {
    int waiting = 0;
    return ::ioctl(m_descriptor, FIONREAD, &waiting) == 0 ? waiting : 0;
}

void TServerClientWinSocket::release() {
    // A handler may have closed the listener, and this connection with it.
    if (!isOpen())
        return;
    m_gatherer.clear();
    m_quiet.stop();
    m_notifier->setEnabled(false);
    ::close(std::exchange(m_descriptor, -1));
    m_events.ended(this);
}

void TServerClientWinSocket::close() {
    if (!isOpen())
        return;
    m_gatherer.clear();
    m_quiet.stop();
    m_notifier->setEnabled(false);
    // The end of the stream goes out before the close: closing over bytes nobody has read
    // would otherwise reset the connection instead.
    ::shutdown(m_descriptor, SHUT_WR);
    ::close(std::exchange(m_descriptor, -1));
}

} // namespace transfer
