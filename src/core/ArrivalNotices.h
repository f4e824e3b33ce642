#pragma once

#include "ArrivalDigest.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace core {

// Received texts told as notices on the digest's clock: a text after a quiet at once, a burst
// as one notice once the spacing has passed.
class ArrivalNotices : public QObject {
    Q_OBJECT
public:
    explicit ArrivalNotices(QObject* parent = nullptr);

    void add(Arrival arrival);
    // Forgets what waits to be told.
    void clear();
    bool isWaiting() const { return m_digest.dueAt().has_value(); }

Q_SIGNALS:
    void noticeReady(const core::Notice& notice);

private:
    void tellDue();

    ArrivalDigest m_digest;
    QElapsedTimer m_clock;
    QTimer m_dueTimer;
};

} // namespace core
