#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>

namespace platform {

// The program's error box: the application title as caption, a stop icon, OK, the message as
// plain text (never rich text) with the final "." rule.
class ErrorBox : public QObject {
    Q_OBJECT
public:
    // Kinds of failure that can repeat quickly: while a box of a kind is open, further
    // failures of that kind show none.
    enum class Kind { Single, Accept, Clipboard, Link };

    explicit ErrorBox(QString title, QObject* parent = nullptr);

    const QString& title() const { return m_title; }

    // Shows the box now and returns once it has been closed; its loop goes on dispatching
    // every other event.
    void show(const QByteArray& message);
    // Shows the box once the current event has been handled, so that nothing unwinds or
    // nests inside the code that reported the failure.
    void showLater(const QByteArray& message, Kind kind = Kind::Single);

    // Runs a handler that Qt called: what it raises is shown once the current event has been
    // handled, and never unwinds through Qt, whose code would be left in an undefined state.
    template <class Handler>
    void guard(Handler&& handler) noexcept {
        try {
            handler();
        } catch (const std::exception& error) {
            showLater(QByteArray(error.what()));
        } catch (...) {
            showLater(QByteArrayLiteral("Unknown exception"));
        }
    }

    // The text the box shows for a message: "." appended when its last character sorts after
    // "." (a multi-byte character is compared by its lead byte).
    static QByteArray boxText(const QByteArray& message);
    // The executable's file name without its folder, cut before its first ".", every
    // character after the first in lower case.
    static QString applicationTitle(const QString& executablePath);

    // Replaces the box, for tests: receives the caption and the text the box would show.
    std::function<void(const QString& caption, const QByteArray& text)> hook;

private:
    QString m_title;
    QSet<Kind> m_open;
};

} // namespace platform
