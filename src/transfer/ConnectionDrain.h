#pragma once

#include "SendQueue.h"

#include <QObject>
#include <QTimer>
#include <chrono>

class QSocketNotifier;

namespace transfer {

// The rest of a closed connection's texts, written as the socket drains; then the end of the
// stream. A peer that does not take it within drainTime of the close ends with a reset.
class ConnectionDrain : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds drainTime{2};

    ConnectionDrain(int descriptor, SendQueue queue, QObject* parent);
    // Writes what is left, blocking, until drainTime from the close has passed.
    ~ConnectionDrain() override;

private:
    void writeReady();
    void finish(void (*end)(int descriptor));
    void writeUntilDeadline();

    // The peer has reset or the connection is gone: there is nothing left to tell it.
    static void closeFailed(int descriptor);

    int m_descriptor;
    SendQueue m_queue;
    QSocketNotifier* m_notifier;
    Clock::time_point m_until;
    QTimer m_deadline;
};

} // namespace transfer
