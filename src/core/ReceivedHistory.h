#pragma once

#include "ReceivedText.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace core {

// The latest texts received, newest first, for the tray's 受信履歴. Held in memory only: a
// text that arrived is never written anywhere by it, and it goes with the program.
class ReceivedHistory {
public:
    static constexpr int limit = 10;

    struct Entry {
        ReceivedText text;
        QString sender;
        QDateTime at;
        // What the menu shows of it: the time, the sender and the text's first characters.
        QString label;
    };

    void add(ReceivedText text, const QString& sender, const QDateTime& at);
    // The sender's text went on: it replaces the newest entry, where that is the sender's; a
    // text from another sender came between, so it is added as an entry of its own.
    void replaceNewest(ReceivedText text, const QString& sender, const QDateTime& at);
    const QList<Entry>& entries() const { return m_entries; }

private:
    static QString labelOf(const Entry& entry);

    QList<Entry> m_entries;
};

} // namespace core
