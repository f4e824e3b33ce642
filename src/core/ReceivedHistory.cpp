/*
 * Keeps received texts as a short newest-first list, each entry carrying a menu label that is
 * built anew whenever its text is set.
 */
#include "ReceivedHistory.h"

#include "ShownText.h"
#include "charset/PastedText.h"

namespace core {

namespace {

// How much of a text the menu shows.
constexpr qsizetype shownCharacters = 30;

} // namespace

void ReceivedHistory::add(ReceivedText text, const QString& sender, const QDateTime& at) {
    Entry entry{.text = std::move(text), .sender = sender, .at = at, .label = {}};
    entry.label = labelOf(entry);
    m_entries.prepend(std::move(entry));
    if (m_entries.size() > limit)
        m_entries.removeLast();
}

void ReceivedHistory::replaceNewest(ReceivedText text, const QString& sender, const QDateTime& at) {
    if (m_entries.isEmpty() || m_entries.first().sender != sender) {
        add(std::move(text), sender, at);
        return;
    }
    // The entry keeps its first arrival time, in the label too: `at` counts only when an entry is
    // added.
    Entry& newest = m_entries.first();
    newest.text = std::move(text);
    newest.label = labelOf(newest);
}

QString ReceivedHistory::labelOf(const Entry& entry) {
    // One arg() call fills all three places in a single pass, so a "%1" inside a received text
    // stays as it is.
    return QStringLiteral("%1  %2  %3")
        .arg(entry.at.toString(QStringLiteral("HH:mm:ss")), entry.sender,
             shownLine(utf8Head(entry.text), shownCharacters));
}

} // namespace core
