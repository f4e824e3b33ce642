#pragma once

#include "CodePage.h"

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace charset {

// The largest text that is decoded for pasting; a larger one is offered as its bytes, so
// that no text holds the window for longer than a fraction of a second.
inline constexpr qsizetype largestDecodedText = 16 * 1024 * 1024;

// What the clipboard's UTF-8 text types offer for a text held as bytes. With no code page
// given, valid UTF-8 is offered unchanged (a text from another copy of this program). Other
// bytes, or any bytes from a peer known to send in a code page, are decoded from the likely
// code page (see likelyCodePage()), and their CR LF line ends become LF. A text larger than
// largestDecodedText is offered unchanged.
QByteArray utf8ForPasting(const QByteArray& bytes, std::optional<CodePage> codePage = {});
// The same for bytes whose code page has been judged already: decoded from it, with LF line
// ends, and no guess made. CP932 bytes that do not decode are taken as Windows-1252, which
// decodes any byte.
QByteArray utf8DecodedFrom(const QByteArray& bytes, CodePage codePage);

} // namespace charset
