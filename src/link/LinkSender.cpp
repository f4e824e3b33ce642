#include "LinkSender.h"

#include "FrameReader.h"
#include "LinkConfiguration.h"

#include <QDeadlineTimer>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <cstddef>

namespace peerlink {

namespace {

// Frames go to the socket while it holds less than this, so that a burst of small texts
// goes out at once and a large one does not pile up behind others in the socket.
constexpr qint64 socketWriteAhead = 256 * 1024;
// What of a text goes to the socket at a time.
constexpr qsizetype writePiece = 64 * 1024;

LinkError::Kind kindOf(QAbstractSocket::SocketError error, LinkSender::State state) {
    if (state == LinkSender::State::Ready)
        return LinkError::Kind::Lost;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return LinkError::Kind::Refused;
    case QAbstractSocket::SocketTimeoutError:
        return LinkError::Kind::NoAnswer;
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::NetworkError:
        return LinkError::Kind::Unreachable;
    default:
        return LinkError::Kind::NotALink;
    }
}

} // namespace

LinkSender::LinkSender(const Identity& identity, QObject* parent)
    : QObject(parent)
    , m_configuration(linkConfiguration(identity))
    , m_openTimer(new QTimer(this)) {
    m_openTimer->setSingleShot(true);
    connect(m_openTimer, &QTimer::timeout, this, &LinkSender::openTimedOut);
}

// The program ends right after destroying its senders: a link being finished goes on, blocking,
// for a while, so that a text sent just before quitting still arrives whole.
LinkSender::~LinkSender() {
    disconnect(this, nullptr, nullptr, nullptr);
    if (m_finishing) {
        const QDeadlineTimer deadline(finishBound);
        while (m_state == State::Ready && (!m_waiting.empty() || m_unacknowledged > 0) &&
               !deadline.hasExpired()) {
            writeWaiting();
            const int left = static_cast<int>(deadline.remainingTime());
            if (m_inSocket > 0 || m_socket->bytesToWrite() > 0)
                m_socket->waitForBytesWritten(left);
            else if (!m_socket->waitForReadyRead(left))
                break;
        }
    }
    close();
}

void LinkSender::open(const QHostAddress& host, quint16 port) {
    close();
    m_socket = new QSslSocket(this);
    m_socket->setSslConfiguration(m_configuration);
    connect(m_socket, &QSslSocket::encrypted, this, &LinkSender::encrypted);
    connect(m_socket, &QSslSocket::errorOccurred, this, &LinkSender::socketFailed);
    // Told of every write, also of one made while a slot of bytesWritten() runs.
    connect(m_socket, &QSslSocket::channelBytesWritten, this, [this](int, qint64 written) {
        m_inSocket -= written;
        writeWaiting();
    });
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &LinkSender::writeWaiting);
    connect(m_socket, &QSslSocket::readyRead, this, &LinkSender::readAcknowledgements);
    connect(m_socket, &QSslSocket::disconnected, this, [this] {
        if (m_finishing)
            close();
    });
    if (!m_localAddress.isNull())
        m_socket->bind(m_localAddress);
    m_state = State::Connecting;
    m_openTimer->start(m_openBound);
    m_socket->connectToHostEncrypted(host.toString(), port);
}

void LinkSender::close() {
    m_openTimer->stop();
    m_unacknowledged = 0;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_state = State::Closed;
    m_finishing = false;
    m_peerFingerprint.clear();
    m_waiting.clear();
    m_waitingBytes = 0;
    m_written = 0;
    m_inSocket = 0;
}

void LinkSender::finish() {
    if (m_state == State::Closed)
        return;
    m_finishing = true;
    writeWaiting();
}

bool LinkSender::send(const QByteArray& text) {
    if (m_state == State::Closed || m_finishing || text.isEmpty() ||
        text.size() > FrameReader::maximumText)
        return false;
    if (m_state == State::Connecting) {
        m_waiting.clear();
        m_waitingBytes = 0;
    }
    m_waiting.push_back(text);
    m_waitingBytes += text.size() + FrameReader::headerSize;
    // A frame begun is finished whatever comes after it.
    const std::size_t begun = m_written > 0 ? 1 : 0;
    while (m_waitingBytes > waitingBound && m_waiting.size() > begun + 1) {
        const auto dropped = m_waiting.begin() + static_cast<std::ptrdiff_t>(begun);
        m_waitingBytes -= dropped->size() + FrameReader::headerSize;
        m_waiting.erase(dropped);
    }
    if (m_state == State::Ready)
        writeWaiting();
    return true;
}

qint64 LinkSender::bytesToWrite() const {
    return m_waitingBytes + m_inSocket + (m_socket ? m_socket->bytesToWrite() : 0);
}

void LinkSender::encrypted() {
    m_openTimer->stop();
    const QByteArray fingerprint = fingerprintOf(m_socket->peerCertificate());
    if (!speaksLink(*m_socket)) {
        fail({LinkError::Kind::NotALink, QStringLiteral("the peer does not speak the link")});
        return;
    }
    if (!m_pinned.isEmpty() && fingerprint != m_pinned) {
        fail({LinkError::Kind::WrongCertificate, QString::fromLatin1(fingerprint)});
        return;
    }
    m_peerFingerprint = fingerprint;
    m_state = State::Ready;
    Q_EMIT ready(fingerprint);
    writeWaiting();
}

void LinkSender::socketFailed() {
    fail({kindOf(m_socket->error(), m_state), m_socket->errorString()});
}

void LinkSender::openTimedOut() {
    fail({LinkError::Kind::NoAnswer, QStringLiteral("no answer within the bound")});
}

void LinkSender::fail(const LinkError& error) {
    LinkError told = error;
    if (told.kind == LinkError::Kind::Lost && (!m_waiting.empty() || m_unacknowledged > 0))
        told.kind = LinkError::Kind::Cut;
    close();
    Q_EMIT failed(told);
}

// A frame goes to the socket a piece at a time as the socket drains, so that the TLS layer
// encrypts a large text while the first pieces are on the wire, and its buffers stay small
// instead of copying the whole text several times over.
void LinkSender::writeWaiting() {
    while (m_state == State::Ready && !m_waiting.empty() &&
           m_inSocket + m_socket->bytesToWrite() < socketWriteAhead) {
        const QByteArray& text = m_waiting.front();
        if (m_written == 0) {
            m_socket->write(frameHeader(text.size()));
            m_waitingBytes -= FrameReader::headerSize;
            m_inSocket += FrameReader::headerSize;
            ++m_unacknowledged;
        }
        const qsizetype piece = std::min(writePiece, text.size() - m_written);
        m_socket->write(text.constData() + m_written, piece);
        m_inSocket += piece;
        m_written += piece;
        m_waitingBytes -= piece;
        if (m_written == text.size()) {
            m_waiting.pop_front();
            m_written = 0;
        }
    }
    finishOnceReceived();
}

// Every text the peer has taken whole is acknowledged, one byte each: a text lost with the
// connection before that was never received.
void LinkSender::readAcknowledgements() {
    const QByteArray got = m_socket->readAll();
    m_unacknowledged = std::max<qint64>(0, m_unacknowledged - got.count(textAcknowledged));
    finishOnceReceived();
}

void LinkSender::finishOnceReceived() {
    if (m_finishing && m_state == State::Ready && m_waiting.empty() && m_unacknowledged == 0 &&
        m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->disconnectFromHost();
}

} // namespace peerlink
