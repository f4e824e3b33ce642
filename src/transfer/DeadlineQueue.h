#pragma once

#include "DeadlineTimer.h"

#include <QObject>
#include <QSet>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace transfer {

// The deadlines of many peers behind one timer, set for the earliest of them: a peer that waits
// for nothing costs nothing, and no peer holds a timer of its own.
class DeadlineQueue : public QObject {
    Q_OBJECT
public:
    using Clock = DeadlineTimer::Clock;

    class Client {
    public:
        Client() = default;
        virtual ~Client() = default;
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;
        virtual void deadlineReached() = 0;
    };

    // Takes the timer over.
    explicit DeadlineQueue(std::unique_ptr<DeadlineTimer> timer, QObject* parent = nullptr);

    // The client is called at `deadline` or before it, and then no more until it asks again. A
    // later deadline than the one it waits for keeps the earlier: it is called then and asks
    // again, so that bytes that only push its deadline on do not set the timer each time.
    void wakeAt(Client* client, Clock::time_point deadline);
    // The client is called no more, also when it was due at this moment.
    void forget(Client* client);
    // When the client is called next, if at all.
    std::optional<Clock::time_point> wakeUp(const Client* client) const;

private:
    void expired();
    void arm();

    std::unique_ptr<DeadlineTimer> m_timer;
    std::set<std::pair<Clock::time_point, Client*>> m_due;
    std::map<const Client*, Clock::time_point> m_byClient;
    // Where the timer is set, if it is.
    std::optional<Clock::time_point> m_armed;
    // Clients being called this moment that have not been called yet.
    QSet<const Client*> m_calling;
};

} // namespace transfer
