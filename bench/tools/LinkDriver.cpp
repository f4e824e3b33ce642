#include "LinkDriver.h"

#include "Monotonic.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

void answer(const QByteArray& line) {
    static_cast<void>(std::fwrite(line.constData(), 1, size_t(line.size()), stdout));
    static_cast<void>(std::fputc('\n', stdout));
    static_cast<void>(std::fflush(stdout));
}

void answerSent(long long startNs) {
    answer("sent " + QByteArray::number(startNs));
}

} // namespace

LinkDriver::LinkDriver(const peerlink::Identity& identity, const QHostAddress& host,
                       quint16 linkPort, quint16 rawPort, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_linkPort(linkPort)
    , m_rawPort(rawPort)
    , m_kept(identity)
    , m_fresh(identity)
    , m_raw(new QTcpSocket(this))
    , m_input(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this)) {
    static_cast<void>(::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK));
    connect(m_input, &QSocketNotifier::activated, this, &LinkDriver::readCommands);
    connect(&m_kept, &peerlink::LinkSender::ready, this, [] { answer("ready"); });
    connect(&m_kept, &peerlink::LinkSender::failed, this,
            [](const peerlink::LinkError& error) { answer("failed " + error.detail.toUtf8()); });
    connect(&m_fresh, &peerlink::LinkSender::failed, this,
            [](const peerlink::LinkError& error) { answer("failed " + error.detail.toUtf8()); });
}

void LinkDriver::readCommands() {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got > 0) {
            m_pending.append(buffer, got);
            continue;
        }
        if (got == 0 || errno != EAGAIN) {
            m_input->setEnabled(false);
            QCoreApplication::quit();
        }
        break;
    }
    while (runCommand()) {
    }
}

bool LinkDriver::runCommand() {
    const qsizetype end = m_pending.indexOf('\n');
    if (end < 0)
        return false;
    const QList<QByteArray> words = m_pending.left(end).split(' ');
    const QByteArray& command = words.first();
    if (command == "text") {
        const qsizetype size = words.value(1).toLongLong();
        if (m_pending.size() < end + 1 + size)
            return false;
        m_text = m_pending.mid(end + 1, size);
        m_pending.remove(0, end + 1 + size);
        answer("kept");
        return true;
    }
    m_pending.remove(0, end + 1);
    if (command == "open")
        openKept();
    else if (command == "send")
        sendKept();
    else if (command == "fresh")
        sendFresh();
    else if (command == "raw")
        sendRaw();
    else
        answer("unknown " + command);
    return true;
}

void LinkDriver::openKept() {
    m_kept.open(m_host, m_linkPort);
}

void LinkDriver::sendKept() {
    const long long start = monotonicNs();
    if (!m_kept.send(m_text))
        answer("failed the link is not open");
    else
        answerSent(start);
}

void LinkDriver::sendFresh() {
    const long long start = monotonicNs();
    m_fresh.open(m_host, m_linkPort);
    m_fresh.send(m_text);
    answerSent(start);
}

void LinkDriver::sendRaw() {
    if (m_raw->state() != QAbstractSocket::ConnectedState) {
        m_raw->abort();
        m_raw->connectToHost(m_host, m_rawPort);
        if (!m_raw->waitForConnected(5000)) {
            answer("failed " + m_raw->errorString().toUtf8());
            return;
        }
        // As the other figures' peers write.
        m_raw->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
    const long long start = monotonicNs();
    m_raw->write(m_text);
    answerSent(start);
}
