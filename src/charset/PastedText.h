#pragma once

#include "CodePage.h"

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace charset {

// The largest text that is decoded for pasting; a larger one is offered as its bytes, so
// that no text holds the window for longer than a fraction of a second.
inline constexpr qsizetype largestDecodedText = 16 * 1024 * 1024;

// What the clipboard's UTF-8 text types offer for a text held as bytes, read as `reading`
// says (see lessonOf()): a code page's text is decoded and its CR LF line ends become LF.
// Bytes with no code page given are UTF-8 where they are, and are offered unchanged; other
// bytes are decoded from their likeliest reading (see guessOf()). A character that the end
// of the bytes cuts short is left out in every reading, since the text may go on: what a
// part of a text offers is the head of what its whole offers read alike. A text larger than
// largestDecodedText is offered unchanged.
QByteArray utf8ForPasting(const QByteArray& bytes, std::optional<CodePage> reading = {});
// The same for bytes whose code page has been judged already.
QByteArray utf8DecodedFrom(const QByteArray& bytes, CodePage codePage);

} // namespace charset
