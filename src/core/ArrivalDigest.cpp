#include "ArrivalDigest.h"

#include <QSet>

namespace core {

std::optional<Notice> ArrivalDigest::add(Arrival arrival, qint64 now) {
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
    m_waiting.clear();
}

Notice ArrivalDigest::noticeOf(const QList<Arrival>& arrivals) const {
    if (arrivals.size() == 1) {
        const Arrival& arrival = arrivals.first();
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
    return {.summary = QStringLiteral("%1 texts from %2").arg(arrivals.size()).arg(computers),
            .body = body,
            .offersTake = false};
}

QString shownLine(const QByteArray& utf8, qsizetype characters) {
    const QString text = QString::fromUtf8(utf8);
    QString line;
    qsizetype shown = 0;
    // The first line with something on it: a text that starts with a line end still shows.
    qsizetype start = 0;
    while (start < text.size() && (text[start] == u'\n' || text[start] == u'\r'))
        ++start;
    for (qsizetype at = start; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c == u'\n' || c == u'\r')
            break;
        if (shown == characters) {
            line += QChar(u'…');
            break;
        }
        if (c < 0x20)
            line += QChar(char16_t(0x2400 + c)); // ␀ … ␟
        else if (c == 0x7f)
            line += QChar(u'\u2421'); // ␡
        else if (c >= 0x80 && c < 0xa0)
            line += QChar(u'\ufffd');
        else
            line += text[at];
        // A surrogate pair counts as one character.
        if (!text[at].isHighSurrogate())
            ++shown;
    }
    return line;
}

QString sizeText(qsizetype bytes) {
    if (bytes < 1024)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KiB").arg(double(bytes) / 1024, 0, 'f', 1);
    return QStringLiteral("%1 MiB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
}

} // namespace core
