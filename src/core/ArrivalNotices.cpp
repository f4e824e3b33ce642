/*
 * Drives the digest with a monotonic clock and a single-shot timer, and emits each notice it hands
 * back.
 */
#include "ArrivalNotices.h"

namespace core {

ArrivalNotices::ArrivalNotices(QObject* parent)
    : QObject(parent) {
    m_clock.start();
    m_dueTimer.setSingleShot(true);
    connect(&m_dueTimer, &QTimer::timeout, this, &ArrivalNotices::tellDue);
}

// A running timer is left alone: the due time hangs on the last notice, so later texts do not move
// it.
void ArrivalNotices::add(Arrival arrival) {
    if (const auto notice = m_digest.add(std::move(arrival), m_clock.elapsed()))
        Q_EMIT noticeReady(*notice);
    else if (!m_dueTimer.isActive())
        m_dueTimer.start(
            static_cast<int>(std::max<qint64>(0, *m_digest.dueAt() - m_clock.elapsed())));
}

void ArrivalNotices::clear() {
    m_digest.clear();
    m_dueTimer.stop();
}

void ArrivalNotices::tellDue() {
    // A coarse timer may fire slightly early; due() then gives nothing, and the timer is set for
    // what remains.
    if (const auto notice = m_digest.due(m_clock.elapsed()))
        Q_EMIT noticeReady(*notice);
    else if (const auto at = m_digest.dueAt())
        m_dueTimer.start(static_cast<int>(std::max<qint64>(0, *at - m_clock.elapsed())));
}

} // namespace core
