#pragma once

#include "Messages.h"

#include <QByteArray>

namespace platform {

constexpr UINT CF_TEXT = 1;

// The system clipboard's plain text as bytes in the locale's 8-bit encoding (UTF-8 on
// today's Linux), served unchanged. On X11 each question to another program that owns the
// clipboard waits for its answer, up to five seconds when that program does not answer.
class TClipboard {
public:
    // True when the clipboard offers plain text.
    bool HasFormat(UINT format) const;
    // The plain text up to its first NUL byte; empty when none is offered any more.
    // Another program's text arrives unchanged when it names its charset
    // (text/plain;charset=utf-8); its UTF8_STRING is decoded on the way, so a byte sequence
    // that is not UTF-8 comes back as U+FFFD, and STRING arrives as Latin-1 made UTF-8.
    QByteArray AsText() const;
    // Replaces every format of the clipboard's content by exactly these bytes as plain text.
    // Raises EClipboardException when the clipboard cannot be taken; it then keeps its content.
    void SetAsText(const QByteArray& text);
};

TClipboard* Clipboard();

} // namespace platform
