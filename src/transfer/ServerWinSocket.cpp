/*
 * Owns the listening descriptor and empties its queue of connection requests whenever the notifier
 * says there are some. A descriptor of 0 or more means listening, and the notifier exists for just
 * that time. A failed accept switches the notifier off and starts m_retry, whose timeout switches
 * it on again, so accepting resumes without a call from outside. Accepted descriptors go to
 * onAccepted, which may close the listener while the accept loop is still running.
 */
#include "ServerWinSocket.h"

#include "SocketErrors.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"

#include <QPointer>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace transfer {

namespace {

constexpr int LISTEN_BACKLOG = 5;

// Errors of a connection that went away before it was taken: the request is gone, the
// listener is fine (Linux passes such pending network errors on through accept).
bool isLostRequest(int code) {
    // These codes let the accept loop go on with the next request. Others, such as EMFILE when the
    // process has no descriptors left, end the loop in acceptFailed.
    switch (code) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void raiseFailed(const char* operation, int code) {
    throw platform::ESocketError(SocketErrorMessage(SystemErrorText(code), code, operation));
}

} // namespace

TServerWinSocket::TServerWinSocket(QObject* parent)
    : TCustomWinSocket(parent) {
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        // Without a notifier the listener is closed and there is nothing to resume.
        if (m_notifier != nullptr)
            m_notifier->setEnabled(true);
    });
}

TServerWinSocket::~TServerWinSocket() {
    close();
}

void TServerWinSocket::listen(quint16 port) {
    if (isListening())
        return;
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        throw platform::ESocketError(QByteArrayLiteral("ソケットが作成できません"));
    // Connections of an earlier run that are still closing down do not hold the port.
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        // Saved first, because the close that follows may overwrite errno.
        const int code = errno;
        ::close(descriptor);
        raiseFailed("bind", code);
    }
    if (::listen(descriptor, LISTEN_BACKLOG) < 0) {
        const int code = errno;
        ::close(descriptor);
        raiseFailed("listen", code);
    }
    // Set only after bind and listen have both succeeded, so that an error raised above leaves
    // isListening() false and listen can be called again.
    m_descriptor = descriptor;
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { acceptWaiting(); });
}

void TServerWinSocket::close() {
    if (!isListening())
        return;
    // A pause still running must not outlast the listener it was started for.
    m_retry.stop();
    m_notifier->setEnabled(false);
    // Deleted later: close may run inside the notifier's own signal.
    m_notifier->deleteLater();
    m_notifier = nullptr;
    ::close(m_descriptor);
    m_descriptor = -1;
}

quint16 TServerWinSocket::localPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (!isListening() ||
        ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        return 0;
    // The system's own record is read, so after listen(0) this is the port it chose. The value is
    // in network byte order until converted.
    return ntohs(address.sin_port);
}

void TServerWinSocket::acceptWaiting() {
    // Asked again on every turn, since onAccepted may have closed the listener and m_descriptor
    // would then be -1.
    while (isListening()) {
        const int peer = ::accept4(m_descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (peer >= 0) {
            if (onAccepted)
                onAccepted(peer);
            else
                ::close(peer);
            continue;
        }
        const int code = errno;
        // The queue is empty; the notifier fires again when the next request comes.
        if (code == EAGAIN || code == EWOULDBLOCK)
            return;
        if (!isLostRequest(code)) {
            acceptFailed(code);
            return;
        }
    }
}

// Counts every failure but shows one error at a time. If descriptors stay short, an attempt
// follows about every 100 ms and raises the count, while m_failureShown keeps further reports back
// until the shown one is done.
void TServerWinSocket::acceptFailed(int code) {
    ++m_acceptFailures;
    // The request stays waiting, so the notifier would fire at once again: pause instead,
    // until descriptors may be free.
    m_notifier->setEnabled(false);
    m_retry.start(AcceptRetryPause);
    if (m_failureShown)
        return;
    m_failureShown = true;
    // The second argument allows the next failure to be shown. It holds a QPointer because the
    // listener may be deleted before it runs.
    platform::ReportHandlerError(
        std::make_exception_ptr(platform::ESocketError(AsyncSocketErrorMessage(code))),
        [self = QPointer<TServerWinSocket>(this)] {
            if (self)
                self->m_failureShown = false;
        });
}

int TServerWinSocket::SendText(const QByteArray&) {
    return 0;
}

QByteArray TServerWinSocket::ReceiveText() {
    return {};
}

} // namespace transfer
