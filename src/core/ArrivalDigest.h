#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace core {

// One received text, as a notification tells of it.
struct Arrival {
    // The sender's host name where it is known, else its address.
    QString sender;
    qsizetype size = 0;
    // In UTF-8, as it is pasted.
    QByteArray text;
    // Whether the notice may offer to put it into the clipboard (受信時 is off).
    bool offerTake = false;
};

// What one notification says.
struct Notice {
    QString summary;
    QString body;
    // The notice tells of one text, and offers to put it into the clipboard.
    bool offersTake = false;
};

// Turns received texts into notifications, at most one every `spacing`: the first text after
// a quiet is told at once, and the texts that come within the spacing after a notice are told
// together once it has passed ("12 texts from 3 computers"). Time is given, in milliseconds of
// a monotonic clock, so that the rule is tested without waiting.
class ArrivalDigest {
public:
    static constexpr qint64 spacing = 2000;
    // How much of a text's first line a notice shows.
    static constexpr qsizetype shownCharacters = 80;

    // The notice to show now, if any; otherwise the text waits for due().
    std::optional<Notice> add(Arrival arrival, qint64 now);
    // When the waiting texts are to be told; none while nothing waits.
    std::optional<qint64> dueAt() const;
    // The notice of the waiting texts, once dueAt() has come.
    std::optional<Notice> due(qint64 now);
    // Forgets what waits (the option was turned off).
    void clear();

private:
    Notice noticeOf(const QList<Arrival>& arrivals) const;

    std::optional<qint64> m_lastNotice;
    QList<Arrival> m_waiting;
};

} // namespace core
