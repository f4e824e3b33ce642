#include "ConnectionDrain.h"

#include "SocketEnd.h"

#include <QSocketNotifier>
#include <poll.h>
#include <unistd.h>

namespace transfer {

ConnectionDrain::ConnectionDrain(int descriptor, SendQueue queue, QObject* parent)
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

// The program destroys its connection at its end, right after the close: this is then the last
// chance to write the rest, and the time left is spent here. Nothing else needs serving by then.
ConnectionDrain::~ConnectionDrain() {
    if (m_descriptor >= 0)
        writeUntilDeadline();
}

void ConnectionDrain::writeReady() {
    if (m_descriptor < 0)
        return;
    if (m_queue.writeTo(m_descriptor) != 0)
        finish(closeFailed);
    else if (m_queue.isEmpty())
        finish(closeOrderly);
}

void ConnectionDrain::finish(void (*end)(int descriptor)) {
    m_notifier->setEnabled(false);
    m_deadline.stop();
    end(std::exchange(m_descriptor, -1));
    deleteLater();
}

void ConnectionDrain::writeUntilDeadline() {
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

void ConnectionDrain::closeFailed(int descriptor) {
    ::close(descriptor);
}

} // namespace transfer
