/*
 * Decides when a received text is told and words the notice. A text is either told straight from
 * add() or queued, and due() later empties the queue into one notice; both paths set m_lastNotice,
 * from which the next spacing is counted.
 */
#include "ArrivalDigest.h"

#include "ShownText.h"

#include <QSet>

namespace core {

std::optional<Notice> ArrivalDigest::add(Arrival arrival, qint64 now) {
    // A text also waits behind others whose time has come but which due() has not told yet. With a
    // notice at 1000, a text at 2500 waits until 3000, and one at 3100 joins it if due() has not
    // run.
    if (m_waiting.isEmpty() && (!m_lastNotice || now - *m_lastNotice >= spacing)) {
        m_lastNotice = now;
        return noticeOf({arrival});
    }
    m_waiting.append(std::move(arrival));
    return std::nullopt;
}

std::optional<qint64> ArrivalDigest::dueAt() const {
    if (m_waiting.isEmpty())
        return std::nullopt;
    return m_lastNotice ? *m_lastNotice + spacing : 0;
}

std::optional<Notice> ArrivalDigest::due(qint64 now) {
    const std::optional<qint64> at = dueAt();
    if (!at || now < *at)
        return std::nullopt;
    m_lastNotice = now;
    const QList<Arrival> told = std::exchange(m_waiting, {});
    return noticeOf(told);
}

void ArrivalDigest::clear() {
    // m_lastNotice stays, so the spacing still holds for the next text.
    m_waiting.clear();
}

Notice ArrivalDigest::noticeOf(const QList<Arrival>& arrivals) const {
    if (arrivals.size() == 1) {
        const Arrival& arrival = arrivals.first();
        // Both values go in with one arg() call, so a "%2" within the sender is not taken for a
        // place to fill.
        return {.summary = QStringLiteral("%1 — %2").arg(arrival.sender, sizeText(arrival.size)),
                .body = shownLine(arrival.text, shownCharacters),
                .offersTake = arrival.offerTake};
    }
    QSet<QString> senders;
    for (const Arrival& arrival : arrivals)
        senders.insert(arrival.sender);
    const QString computers = senders.size() == 1
                                  ? QStringLiteral("1 computer")
                                  : QStringLiteral("%1 computers").arg(senders.size());
    QString body;
    if (senders.size() == 1)
        body = arrivals.first().sender;
    // Three texts from two senders read "3 texts from 2 computers" with an empty body; from a
    // single sender, the body names it.
    return {.summary = QStringLiteral("%1 texts from %2").arg(arrivals.size()).arg(computers),
            .body = body,
            .offersTake = false};
}

} // namespace core
