#include "ClientWinSocket.h"

#include "SocketErrors.h"
#include "platform/Exceptions.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace transfer {

namespace {

// The error numbers that stand for Qt's socket errors: the errno values that Qt folded into
// each of them (Qt does not pass the number on).
int systemErrorFor(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError:
        return ECONNRESET;
    case QAbstractSocket::HostNotFoundError:
        return EHOSTUNREACH;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    case QAbstractSocket::SocketResourceError:
        return EMFILE;
    case QAbstractSocket::SocketTimeoutError:
        return ETIMEDOUT;
    case QAbstractSocket::NetworkError:
        return ENETUNREACH;
    case QAbstractSocket::AddressInUseError:
        return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return EOPNOTSUPP;
    default:
        return EIO;
    }
}

bool isUnreachable(int code) {
    return code == ENETUNREACH || code == EHOSTUNREACH || code == ECONNREFUSED || code == ETIMEDOUT;
}

// The resolver's numbers (EAI_*) for what QHostInfo reports.
int resolverErrorFor(QHostInfo::HostInfoError error) {
    return error == QHostInfo::HostNotFound ? EAI_NONAME : EAI_FAIL;
}

// Qt makes the socket only when it connects; the opening must know at once whether the
// system would give one.
bool socketAvailable() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    ::close(probe);
    return true;
}

int clampToInt(qint64 value) {
    return static_cast<int>(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

} // namespace

TClientWinSocket::TClientWinSocket(ErrorReport report, QObject* parent)
    : TCustomWinSocket(parent)
    , m_report(std::move(report)) {}

TClientWinSocket::~TClientWinSocket() {
    if (m_lookupId != -1)
        QHostInfo::abortHostLookup(m_lookupId);
}

void TClientWinSocket::open(const QByteArray& host, quint16 port) {
    endAttempt();
    if (!socketAvailable())
        throw platform::ESocketError(QByteArrayLiteral("ソケットが作成できません"));
    ++m_attempt;
    if (host.isEmpty()) {
        m_kept.clear();
        if (m_report(TErrorEvent::eeLookup, NO_ADDRESS_ERROR) != 0)
            throw platform::ESocketError(QByteArrayLiteral("アドレスが指定されていません"));
        return;
    }
    m_state = ClientState::LookingUp;
    m_port = port;
    const QString name = QString::fromLocal8Bit(host);
    // The resolver would look a dotted address up backwards, and that waits for a name server
    // that may not answer; the address is taken as it stands, still as a later event.
    QHostAddress literal;
    if (literal.setAddress(name) && literal.protocol() == QAbstractSocket::IPv4Protocol) {
        QMetaObject::invokeMethod(
            this,
            [this, attempt = m_attempt, literal] {
                if (attempt == m_attempt && m_state == ClientState::LookingUp)
                    connectTo(literal);
            },
            Qt::QueuedConnection);
        return;
    }
    m_lookupId =
        QHostInfo::lookupHost(name, this, [this](const QHostInfo& info) { lookedUp(info); });
}

void TClientWinSocket::lookedUp(const QHostInfo& info) {
    // An aborted lookup may still deliver a result that was already on its way.
    if (m_state != ClientState::LookingUp || m_lookupId == -1 || info.lookupId() != m_lookupId)
        return;
    m_lookupId = -1;
    if (info.error() != QHostInfo::NoError) {
        fail(TErrorEvent::eeLookup, resolverErrorFor(info.error()));
        return;
    }
    const auto addresses = info.addresses();
    const auto ipv4 = std::find_if(addresses.begin(), addresses.end(), [](const QHostAddress& a) {
        return a.protocol() == QAbstractSocket::IPv4Protocol;
    });
    if (ipv4 == addresses.end()) {
        fail(TErrorEvent::eeLookup, EAI_NONAME);
        return;
    }
    connectTo(*ipv4);
}

void TClientWinSocket::connectTo(const QHostAddress& address) {
    m_socket = new QTcpSocket(this);
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QAbstractSocket::connected, this, [this] { connected(); });
    connect(m_socket, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { socketFailed(error); });
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] { peerClosed(); });
    connect(m_socket, &QIODevice::readyRead, this,
            [this] { m_socket->skip(m_socket->bytesAvailable()); });

    m_state = ClientState::Connecting;
    m_immediateError.reset();
    m_inConnectCall = true;
    m_socket->connectToHost(address, m_port);
    m_inConnectCall = false;
    // A request the system rejects at once is no event of the connection: it is raised while
    // the lookup's event is handled. A destination that cannot be reached (no route, as on a
    // computer that is offline) is the connection's own outcome, whenever the system tells
    // it: that stays a silent notification, like a refusal or a time-out.
    if (const auto code = std::exchange(m_immediateError, std::nullopt)) {
        if (isUnreachable(*code)) {
            fail(TErrorEvent::eeConnect, *code);
            return;
        }
        m_kept.clear();
        endAttempt();
        ReportSocketError(SocketErrorMessage(SystemErrorText(*code), *code, "connect"));
    }
}

void TClientWinSocket::connected() {
    m_state = ClientState::Connected;
    if (!m_kept.isEmpty())
        m_socket->write(std::exchange(m_kept, QByteArray()));
}

void TClientWinSocket::socketFailed(QAbstractSocket::SocketError error) {
    if (m_inConnectCall) {
        m_immediateError = systemErrorFor(error);
        return;
    }
    // Qt reports the peer's close, orderly or not, as this error; it is no failure.
    if (error == QAbstractSocket::RemoteHostClosedError && m_state == ClientState::Connected) {
        peerClosed();
        return;
    }
    // Qt folds every failure of a made connection (a read, a write, a timeout) into one
    // error with no origin: each is reported as the connection lost.
    fail(m_state == ClientState::Connected ? TErrorEvent::eeDisconnect : TErrorEvent::eeConnect,
         systemErrorFor(error));
}

void TClientWinSocket::peerClosed() {
    if (m_state == ClientState::Connected)
        endAttempt();
}

void TClientWinSocket::fail(TErrorEvent event, int code) {
    const quint64 attempt = m_attempt;
    m_kept.clear();
    const int left = m_report(event, code);
    // The handler may have closed the connection, or opened a new attempt that must go on.
    // A text it handed over while this attempt still counted as pending goes with it.
    if (m_attempt == attempt) {
        m_kept.clear();
        endAttempt();
    }
    if (left == 0)
        return;
    ReportSocketError(event == TErrorEvent::eeLookup
                          ? SocketErrorMessage(ResolverErrorText(left), left, "ASync Lookup")
                          : AsyncSocketErrorMessage(left));
}

void TClientWinSocket::close() {
    if (m_state != ClientState::Connected)
        return;
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    disconnect(socket, nullptr, this, nullptr);
    ++m_attempt;
    m_state = ClientState::Closed;
    // The socket stays until the peer has taken what is still buffered, then goes. What the
    // system takes now reaches the peer even when the program ends right after.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    socket->flush();
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

void TClientWinSocket::endAttempt() {
    if (m_lookupId != -1)
        QHostInfo::abortHostLookup(std::exchange(m_lookupId, -1));
    if (QTcpSocket* socket = std::exchange(m_socket, nullptr)) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    if (m_state != ClientState::Closed)
        ++m_attempt;
    m_state = ClientState::Closed;
}

int TClientWinSocket::SendText(const QByteArray& text) {
    switch (m_state) {
    case ClientState::Connected:
        return text.isEmpty() ? 0 : clampToInt(m_socket->write(text));
    case ClientState::LookingUp:
    case ClientState::Connecting:
        m_kept = text;
        return clampToInt(text.size());
    case ClientState::Closed:
        break;
    }
    return 0;
}

QByteArray TClientWinSocket::ReceiveText() {
    return {};
}

} // namespace transfer
