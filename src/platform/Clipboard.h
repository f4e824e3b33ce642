#pragma once

#include <QByteArray>

namespace platform {

// The system clipboard's plain text as bytes, served unchanged (UTF-8 on today's Linux).
// On X11 each question to another program that owns the clipboard waits for its answer, up
// to five seconds when that program does not answer.
class Clipboard {
public:
    // True when the clipboard offers plain text.
    bool hasText() const;
    // The plain text up to its first NUL byte; empty when none is offered any more.
    QByteArray text() const;
    // Replaces the clipboard's content by exactly these bytes as plain text. False when the
    // clipboard cannot be taken; it then keeps its content.
    [[nodiscard]] bool setText(const QByteArray& text);
};

} // namespace platform
