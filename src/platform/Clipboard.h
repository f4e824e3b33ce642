#pragma once

#include "Messages.h"

#include <QByteArray>

namespace platform {

constexpr UINT CF_TEXT = 1;

// The system clipboard's plain text as bytes in the locale's 8-bit encoding, never decoded
// on the way in or out.
class TClipboard {
public:
    // True when the clipboard offers plain text; does not wait for the clipboard's owner.
    bool HasFormat(UINT format) const;
    // The plain text up to its first NUL byte; empty when none is offered any more.
    QByteArray AsText() const;
    // Replaces every format of the clipboard's content by these bytes as plain text.
    void SetAsText(const QByteArray& text);
};

TClipboard* Clipboard();

} // namespace platform
