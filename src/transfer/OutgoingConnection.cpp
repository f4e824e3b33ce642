#include "OutgoingConnection.h"

#include "SendQueue.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace transfer {

namespace {

// What one turn of the event loop reads and throws away of what the peer sends.
constexpr qsizetype discardTurnBytes = 1024 * 1024;

// A destination that cannot be reached is the connection's own outcome, whenever the system
// tells it, like a refusal or a time-out.
bool isUnreachable(int code) {
    return code == ENETUNREACH || code == EHOSTUNREACH || code == ECONNREFUSED || code == ETIMEDOUT;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// How a connection ended, as discardIncoming() tells it; else the error number.
constexpr int stillOpen = 0;
constexpr int endOfStream = -1;

// The connecting side never reads what may arrive; it only must not pile up.
int discardIncoming(int descriptor) {
    std::array<char, 16 * 1024> buffer;
    for (qsizetype discarded = 0; discarded < discardTurnBytes;) {
        const ssize_t got = ::recv(descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got > 0) {
            discarded += got;
            continue;
        }
        if (got == 0)
            return endOfStream;
        const int code = errno;
        if (code == EINTR)
            continue;
        return code == EAGAIN || code == EWOULDBLOCK ? stillOpen : code;
    }
    return stillOpen;
}

// The peer reads every byte the system has taken, then the end of the stream. Bytes that came
// from the peer and were not read would turn the close into a reset: they are taken off first.
void closeOrderly(int descriptor) {
    discardIncoming(descriptor);
    ::shutdown(descriptor, SHUT_WR);
    ::close(descriptor);
}

// Ends a connection over a text that could not be written whole: the peer must not take what
// it has of it for a whole text.
void closeWithReset(int descriptor) {
    const linger abort{1, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(descriptor);
}

struct LookupResult {
    int code = 0; // 0, or the resolver's EAI_ value
    in_addr address{};
    // Every IPv4 address the host has, the one connected to first.
    QList<PeerAddress> addresses;
};

LookupResult resolve(const QByteArray& host) {
    // The resolver would read only up to the NUL: that would be another host.
    if (host.contains('\0'))
        return {EAI_NONAME, {}, {}};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    const int code = ::getaddrinfo(host.constData(), nullptr, &hints, &results);
    if (code != 0)
        return {code, {}, {}};
    LookupResult result{EAI_NONAME, {}, {}};
    for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in address;
            std::memcpy(&address, entry->ai_addr, sizeof address);
            if (result.code != 0)
                result = {0, address.sin_addr, {}};
            const PeerAddress each(ntohl(address.sin_addr.s_addr));
            if (!result.addresses.contains(each))
                result.addresses.append(each);
        }
    }
    ::freeaddrinfo(results);
    return result;
}

} // namespace

// Host lookups, one at a time, on a thread of their own. Nothing ever waits for one: the
// connection's destruction leaves a lookup under way to run on to its end, its result then
// finding no receiver. A lookup asked for while one is under way waits for it, and only the
// latest one asked for runs next (none, when it is the host under way): a name server that
// never answers holds one thread, however often the connection is opened.
class OutgoingConnection::Lookup {
public:
    // `done` runs on the receiver's thread, from the event loop, with the host looked up.
    using Done = std::function<void(const QByteArray& host, const LookupResult&)>;

    Lookup(QObject* receiver, Done done)
        : m_shared(std::make_shared<Shared>(receiver, std::move(done))) {}
    ~Lookup() {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->receiver = nullptr;
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    void lookUp(const QByteArray& host) {
        const std::lock_guard lock(m_shared->mutex);
        if (m_shared->running) {
            if (m_shared->underWay == host)
                m_shared->next.reset();
            else
                m_shared->next = host;
            return;
        }
        m_shared->running = true;
        m_shared->underWay = host;
        try {
            std::thread([shared = m_shared] { run(*shared); }).detach();
        } catch (const std::system_error&) {
            // No thread to be had now: the lookup fails as the resolver does when it is short
            // of resources, still as a later event.
            m_shared->running = false;
            m_shared->post(host, LookupResult{EAI_AGAIN, {}, {}});
        }
    }

private:
    // Shared by the lookup's thread and its owner, who may be gone by the time it ends.
    struct Shared {
        Shared(QObject* r, Done d)
            : receiver(r)
            , done(std::move(d)) {}
        // Called with the mutex held, so that the receiver cannot go in between.
        void post(const QByteArray& host, const LookupResult& result) {
            if (receiver != nullptr)
                QMetaObject::invokeMethod(
                    receiver, [done = done, host, result] { done(host, result); },
                    Qt::QueuedConnection);
        }

        std::mutex mutex;
        QObject* receiver;
        const Done done;
        bool running = false;
        QByteArray underWay;
        std::optional<QByteArray> next;
    };

    static void run(Shared& shared) {
        QByteArray host = shared.underWay;
        for (;;) {
            const LookupResult result = resolve(host);
            const std::lock_guard lock(shared.mutex);
            shared.post(host, result);
            if (!shared.next || shared.receiver == nullptr) {
                shared.running = false;
                return;
            }
            host = *std::exchange(shared.next, std::nullopt);
            shared.underWay = host;
        }
    }

    std::shared_ptr<Shared> m_shared;
};

// One opening: the lookup, the connect request and, once made, the connection, on a socket of
// its own. Whatever still arrives for an attempt that is no longer the current one is ignored.
class OutgoingConnection::Attempt : public QObject {
public:
    // The attempt goes on with the port it started with, whatever is set meanwhile.
    Attempt(OutgoingConnection* connection, int descriptor, quint16 port)
        : QObject(connection)
        , m_connection(connection)
        , m_descriptor(descriptor)
        , m_port(port) {}
    ~Attempt() override { abandon(); }

    State state() const { return m_state; }
    bool hasKeptText() const { return !m_kept.isEmpty(); }

    // The connection's lookup gives the result back through lookedUp().
    void lookUp(const QByteArray& host) { m_lookupHost = host; }
    bool awaitsLookupOf(const QByteArray& host) const {
        return m_state == State::LookingUp && m_lookupHost == host;
    }

    void lookedUp(const LookupResult& result) {
        if (!m_connection->isCurrent(this))
            return;
        m_lookupHost.clear();
        if (result.code != 0) {
            m_connection->attemptFailed(this,
                                        SocketError{SocketError::Operation::Lookup, result.code});
            return;
        }
        m_addresses = result.addresses;
        m_connection->m_addresses = m_addresses;
        connectTo(result.address);
    }

    // A dotted address needs neither a name server nor a thread: it is taken as it stands. The
    // request still goes out as a later event, as after a lookup.
    void connectLater(in_addr address) {
        m_addresses = {PeerAddress(ntohl(address.s_addr))};
        m_connection->m_addresses = m_addresses;
        QMetaObject::invokeMethod(
            this, [this, address] { connectTo(address); }, Qt::QueuedConnection);
    }

    qsizetype send(const QByteArray& text) {
        if (m_state != State::Connected) {
            m_kept = text;
            return text.size();
        }
        if (text.isEmpty())
            return 0;
        const TextShaper& shaper = m_connection->m_textShaper;
        m_queue.push(shaper ? shaper(text, m_addresses) : text);
        return flush() ? text.size() : 0;
    }

    // Gives up the attempt: its socket is closed, and nothing of it reports any more.
    void abandon() {
        m_lookupHost.clear();
        disableNotifiers();
        if (m_descriptor >= 0) {
            // A peer that has part of a text, from a connection that ends under it, must not
            // take that part for the whole.
            if (m_queue.hasTextBegun())
                closeWithReset(std::exchange(m_descriptor, -1));
            else
                ::close(std::exchange(m_descriptor, -1));
        }
        m_kept.clear();
    }

    // Ends a made connection in an orderly way. What the system does not take now is handed
    // to a drain that writes it as the socket drains, as a child of `owner`.
    void closeConnected(QObject* owner);

private:
    void connectTo(in_addr address) {
        if (!m_connection->isCurrent(this) || m_state != State::LookingUp)
            return;
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_port = htons(m_port);
        destination.sin_addr = address;
        if (::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&destination),
                      sizeof destination) == 0) {
            connected();
            return;
        }
        const int code = errno;
        if (code == EINPROGRESS || code == EINTR) {
            m_state = State::Connecting;
            m_writeNotifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Write, this);
            connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { writeReady(); });
            return;
        }
        const SocketError error{SocketError::Operation::Connect, code};
        // A request the system rejects at once for any other reason (an address it cannot
        // assign, an invalid route) is not the destination's answer: it is shown.
        if (isUnreachable(code))
            m_connection->attemptFailed(this, error);
        else
            m_connection->attemptRejected(this, error);
    }

    void connected() {
        m_state = State::Connected;
        if (m_writeNotifier == nullptr) {
            m_writeNotifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Write, this);
            connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { writeReady(); });
        }
        // Written to only while texts wait; the read side tells of the peer's close or reset.
        m_writeNotifier->setEnabled(false);
        m_readNotifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readReady(); });
        if (!m_kept.isEmpty())
            send(std::exchange(m_kept, QByteArray()));
    }

    void writeReady() {
        if (!m_connection->isCurrent(this))
            return;
        if (m_state == State::Connected) {
            flush();
            return;
        }
        int code = 0;
        socklen_t length = sizeof code;
        if (::getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &code, &length) < 0)
            code = errno;
        if (code != 0) {
            m_connection->attemptFailed(this, SocketError{SocketError::Operation::Connect, code});
            return;
        }
        connected();
    }

    void readReady() {
        if (!m_connection->isCurrent(this))
            return;
        const int end = discardIncoming(m_descriptor);
        if (end == stillOpen)
            return;
        // The peer's orderly close simply ends the connection.
        if (end == endOfStream)
            m_connection->endAttempt();
        else
            m_connection->attemptFailed(this, SocketError{SocketError::Operation::Disconnect, end});
    }

    // False when the write failed and the attempt has ended.
    bool flush() {
        if (const int code = m_queue.writeTo(m_descriptor); code != 0) {
            m_connection->attemptFailed(this, SocketError{SocketError::Operation::Send, code});
            return false;
        }
        m_writeNotifier->setEnabled(!m_queue.isEmpty());
        return true;
    }

    void disableNotifiers() {
        // Deleted with the attempt: this may run inside one of their own signals.
        if (m_readNotifier != nullptr)
            m_readNotifier->setEnabled(false);
        if (m_writeNotifier != nullptr)
            m_writeNotifier->setEnabled(false);
    }

    OutgoingConnection* m_connection;
    int m_descriptor;
    quint16 m_port;
    State m_state = State::LookingUp;
    // The host whose lookup the attempt awaits, if any.
    QByteArray m_lookupHost;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    // Handed over while looking up or connecting, written once connected.
    QByteArray m_kept;
    QList<PeerAddress> m_addresses;
    SendQueue m_queue;
};

// The rest of a closed connection's texts, written as the socket drains; then the end of the
// stream. A peer that does not take it within drainTime of the close ends with a reset.
class OutgoingConnection::Drain : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds drainTime{2};

    Drain(int descriptor, SendQueue queue, QObject* parent)
        : QObject(parent)
        , m_descriptor(descriptor)
        , m_queue(std::move(queue))
        , m_notifier(new QSocketNotifier(descriptor, QSocketNotifier::Write, this))
        , m_until(Clock::now() + drainTime) {
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { writeReady(); });
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { finish(closeWithReset); });
        m_deadline.start(drainTime);
    }
    // The program destroys its connection at its end, right after the close: this is then the
    // last chance to write the rest, and the time left is spent here. Nothing else needs
    // serving by then.
    ~Drain() override {
        if (m_descriptor >= 0)
            writeUntilDeadline();
    }

private:
    void writeReady() {
        if (m_descriptor < 0)
            return;
        if (m_queue.writeTo(m_descriptor) != 0)
            finish(closeFailed);
        else if (m_queue.isEmpty())
            finish(closeOrderly);
    }

    void finish(void (*end)(int descriptor)) {
        m_notifier->setEnabled(false);
        m_deadline.stop();
        end(std::exchange(m_descriptor, -1));
        deleteLater();
    }

    void writeUntilDeadline() {
        m_notifier->setEnabled(false);
        const int descriptor = std::exchange(m_descriptor, -1);
        for (;;) {
            if (m_queue.writeTo(descriptor) != 0)
                return closeFailed(descriptor);
            if (m_queue.isEmpty())
                return closeOrderly(descriptor);
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_until - Clock::now());
            if (left <= std::chrono::milliseconds::zero())
                return closeWithReset(descriptor);
            pollfd writable{descriptor, POLLOUT, 0};
            ::poll(&writable, 1, static_cast<int>(left.count()));
        }
    }

    // The peer has reset or the connection is gone: there is nothing left to tell it.
    static void closeFailed(int descriptor) { ::close(descriptor); }

    int m_descriptor;
    SendQueue m_queue;
    QSocketNotifier* m_notifier;
    Clock::time_point m_until;
    QTimer m_deadline;
};

void OutgoingConnection::Attempt::closeConnected(QObject* owner) {
    disableNotifiers();
    const int descriptor = std::exchange(m_descriptor, -1);
    // What the system takes now reaches the peer even when the program ends right after.
    if (m_queue.writeTo(descriptor) != 0)
        ::close(descriptor);
    else if (m_queue.isEmpty())
        closeOrderly(descriptor);
    else
        new Drain(descriptor, std::move(m_queue), owner);
}

OutgoingConnection::OutgoingConnection(QObject* parent)
    : QObject(parent)
    , m_lookup(std::make_unique<Lookup>(
          this, [this](const QByteArray& host, const LookupResult& result) {
              // A result for an attempt since abandoned, or for another host, goes nowhere.
              if (m_attempt != nullptr && m_attempt->awaitsLookupOf(host))
                  m_attempt->lookedUp(result);
          })) {}

OutgoingConnection::~OutgoingConnection() {
    close();
}

const QByteArray& OutgoingConnection::host() const {
    return m_host;
}

bool OutgoingConnection::setHost(const QByteArray& host) {
    if (sameHost(host, m_host))
        return true;
    if (isConnected())
        return false;
    // An attempt already under way goes on with the host it started with.
    m_host = host;
    m_addresses.clear();
    return true;
}

quint16 OutgoingConnection::port() const {
    return m_port;
}

void OutgoingConnection::setPort(quint16 port) {
    m_port = port;
}

OutgoingConnection::State OutgoingConnection::state() const {
    return m_attempt != nullptr ? m_attempt->state() : State::Closed;
}

std::optional<SocketError> OutgoingConnection::open() {
    if (isConnected())
        return std::nullopt;
    // Nothing of an earlier attempt is reused: every opening starts afresh.
    endAttempt();
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return SocketError{SocketError::Operation::Create, errno};
    if (m_host.isEmpty()) {
        ::close(descriptor);
        emit failed(SocketError{SocketError::Operation::NoHost, 0});
        return std::nullopt;
    }
    m_attempt = new Attempt(this, descriptor, m_port);
    in_addr literal{};
    if (!m_host.contains('\0') && ::inet_pton(AF_INET, m_host.constData(), &literal) == 1)
        m_attempt->connectLater(literal);
    else {
        m_attempt->lookUp(m_host);
        m_lookup->lookUp(m_host);
    }
    return std::nullopt;
}

void OutgoingConnection::close() {
    Attempt* attempt = std::exchange(m_attempt, nullptr);
    if (attempt == nullptr)
        return;
    if (attempt->state() == State::Connected)
        attempt->closeConnected(this);
    else
        attempt->abandon();
    // Deleted later: this may run inside one of the attempt's own events.
    attempt->deleteLater();
}

void OutgoingConnection::setTextShaper(TextShaper shaper) {
    m_textShaper = std::move(shaper);
}

qsizetype OutgoingConnection::send(const QByteArray& text) {
    return m_attempt != nullptr ? m_attempt->send(text) : 0;
}

bool OutgoingConnection::sameHost(const QByteArray& a, const QByteArray& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

void OutgoingConnection::endAttempt() {
    if (Attempt* attempt = std::exchange(m_attempt, nullptr)) {
        attempt->abandon();
        attempt->deleteLater();
    }
}

void OutgoingConnection::attemptFailed(Attempt* attempt, const SocketError& error) {
    if (!isCurrent(attempt))
        return;
    const bool dropped = attempt->hasKeptText();
    endAttempt();
    // A slot may open anew from here: the attempt is over before anyone hears of it.
    if (dropped)
        emit keptTextDropped();
    emit failed(error);
}

void OutgoingConnection::attemptRejected(Attempt* attempt, const SocketError& error) {
    if (!isCurrent(attempt))
        return;
    const bool dropped = attempt->hasKeptText();
    endAttempt();
    if (dropped)
        emit keptTextDropped();
    emit connectRejected(error);
}

} // namespace transfer
