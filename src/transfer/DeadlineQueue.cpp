#include "DeadlineQueue.h"

#include <QList>
#include <QPointer>

namespace transfer {

DeadlineQueue::DeadlineQueue(std::unique_ptr<DeadlineTimer> timer, QObject* parent)
    : QObject(parent)
    , m_timer(std::move(timer)) {
    connect(m_timer.get(), &DeadlineTimer::expired, this, &DeadlineQueue::expired);
}

void DeadlineQueue::wakeAt(Client* client, Clock::time_point deadline) {
    const auto known = m_byClient.find(client);
    if (known != m_byClient.end()) {
        if (known->second <= deadline)
            return;
        m_due.erase({known->second, client});
        known->second = deadline;
    } else {
        m_byClient.emplace(client, deadline);
    }
    m_due.emplace(deadline, client);
    arm();
}

void DeadlineQueue::forget(Client* client) {
    m_calling.remove(client);
    const auto known = m_byClient.find(client);
    if (known == m_byClient.end())
        return;
    m_due.erase({known->second, client});
    m_byClient.erase(known);
    // The timer stays set: firing for nobody once costs less than setting it again.
}

std::optional<DeadlineQueue::Clock::time_point> DeadlineQueue::wakeUp(const Client* client) const {
    const auto known = m_byClient.find(client);
    if (known == m_byClient.end())
        return std::nullopt;
    return known->second;
}

void DeadlineQueue::expired() {
    m_armed.reset();
    const auto now = Clock::now();
    // Those due now are called, each once: one that asks again for a moment already past is
    // called at the next expiry, which comes at once.
    QList<Client*> due;
    while (!m_due.empty() && m_due.begin()->first <= now) {
        Client* const client = m_due.begin()->second;
        m_due.erase(m_due.begin());
        m_byClient.erase(client);
        due.append(client);
        m_calling.insert(client);
    }
    // A client may end the queue's owner, and the queue with it.
    const QPointer<DeadlineQueue> alive(this);
    for (Client* const client : std::as_const(due)) {
        // One called before it may have ended it.
        if (m_calling.remove(client))
            client->deadlineReached();
        if (!alive)
            return;
    }
    arm();
}

void DeadlineQueue::arm() {
    if (m_due.empty())
        return;
    const auto earliest = m_due.begin()->first;
    if (m_armed && *m_armed <= earliest)
        return;
    m_armed = earliest;
    m_timer->setDeadline(earliest);
}

} // namespace transfer
