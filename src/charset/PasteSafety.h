#pragma once

#include "CodePage.h"

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace charset {

// A received text with the characters a terminal acts on left out, and how many there were.
struct PasteSafeText {
    QByteArray bytes;
    qsizetype removed = 0;
};

// Leaves out of a text the C0 controls but NUL, TAB, LF and CR, DEL, and the C1 controls
// (U+0080-U+009F): pasted into a terminal, an ESC sequence can end a bracketed paste early
// and a control can act as a key. The text stays in the code page it came in (none for
// UTF-8), so every other byte is kept as it was; NUL stays, since what a NUL does is the
// clipboard's business. Bytes that do not decode in that code page are kept, each judged
// alone.
PasteSafeText withoutTerminalControls(const QByteArray& bytes, std::optional<CodePage> codePage);

} // namespace charset
