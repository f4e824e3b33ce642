#pragma once

#include "charset/CodePage.h"

#include <QByteArray>
#include <QObject>
#include <memory>
#include <optional>

namespace platform {

// The system clipboard's plain text as bytes. Reading asks the clipboard's owner and answers
// later, so that an owner that is slow or never answers holds up that one read and nothing
// else.
class Clipboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Where the clipboard's owner and readers are spoken to directly (X11, Wayland): how long
    // an owner may stay silent during a read, and a reader while it takes the text held,
    // before it is given up.
    static constexpr int silenceBoundMs = 5000;
    // A larger text reads as no text rather than exhaust memory.
    static constexpr qsizetype readBound = 256 * 1024 * 1024;

    // Asks for the plain text; textRead() or noText() answers from the event loop, never from
    // within this call. While an earlier request is unanswered this asks nothing and gives
    // false: a second request would only wait behind the first. Where the clipboard has
    // changed hands since (X11), the earlier request is given up instead, and this one's
    // answer is the answer to both.
    virtual bool requestText() = 0;
    virtual bool isReading() const = 0;
    // Which clipboard this is, for `lemora --verbose`.
    virtual QString description() const = 0;

    // Replaces the clipboard's content by exactly these bytes as plain text. False only when
    // the clipboard could not be taken at all; another program taking it right afterwards is
    // no failure.
    [[nodiscard]] bool setText(const QByteArray& text) { return setText(text, std::nullopt); }
    // The same for a peer's text. `codePage`: what the text is in, as judged when it came
    // (core::ReceivedText), which the UTF-8 types decode it from (see ServedText).
    [[nodiscard]] virtual bool setText(const QByteArray& text,
                                       std::optional<charset::CodePage> codePage) = 0;

    // The text set last may still grow: other programs' requests for it wait (what it is
    // offered as is told at once) until answerReaders(), or holdBoundMs at most, and are then
    // given the text set last. A text set meanwhile replaces it without a new take, so that a
    // clipboard manager sees one text, whole, and not a part beside it. Where readers are not
    // spoken to directly (the toolkit's clipboard, Wayland), these do nothing.
    static constexpr int holdBoundMs = 5000;
    virtual void holdReaders() {}
    virtual void answerReaders() {}

    // Before the program ends: a text it still holds is handed to the desktop's clipboard
    // manager, so that it stays pasteable. handedOver() answers from the event loop once the
    // manager has taken it, or a short bound has passed, or at once when there is nothing to
    // hand over or nobody to take it. This one answers at once, for a clipboard that needs no
    // hand-over: the toolkit's clipboard hands its content over by itself, and on Wayland a
    // clipboard manager copies the text as soon as it is set.
    virtual void handOver() {
        QMetaObject::invokeMethod(this, &Clipboard::handedOver, Qt::QueuedConnection);
    }

Q_SIGNALS:
    // The plain text up to its first NUL byte.
    void textRead(const QByteArray& text);
    // The clipboard offers no plain text: nothing owns it, its owner offers none, or the owner
    // did not answer in time.
    void noText();
    // The hand-over asked for is over, whatever its outcome.
    void handedOver();
};

// The implementation for this session: the compositor's clipboard where a Wayland session
// offers its data-control protocol, chosen first since under XWayland the X11 selection sees
// a Wayland program's copy only while an X11 window has the focus; else the X11 selection on
// an X11 display, and the toolkit's clipboard elsewhere.
std::unique_ptr<Clipboard> createClipboard(QObject* parent = nullptr);

} // namespace platform
