#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace platform {

// The Windows code pages a peer's text that is not UTF-8 may come in.
enum class TextCodePage { Cp932, Windows1252 };

// Whether the bytes read in the code page without an error, an unassigned or a private-use
// character.
bool readsCleanlyIn(const QByteArray& bytes, TextCodePage codePage);

// The code page that bytes which are not UTF-8 are most likely in. `known` is what the peer is
// known to send; it wins wherever the bytes read cleanly in it. Otherwise CP932 wins where it
// reads cleanly and looks like Japanese: Windows-1252's accented letters inside Latin words
// read in CP932 as kanji or half-width kana wedged between Latin letters, or as private-use
// characters, and those are taken as Windows-1252, which decodes any byte.
TextCodePage likelyCodePage(const QByteArray& bytes, std::optional<TextCodePage> known = {});

// The largest text that is decoded for pasting; a larger one is offered as its bytes, so
// that no text holds the window for longer than a fraction of a second.
inline constexpr qsizetype largestDecodedText = 16 * 1024 * 1024;

// What the clipboard's UTF-8 text types offer for a text held as bytes. With no code page
// given, valid UTF-8 is offered unchanged (a text from another copy of this program). Other
// bytes, or any bytes from a peer known to send in a code page, are decoded from the likely
// code page (see likelyCodePage()), and their CR LF line ends become LF. A text larger than
// largestDecodedText is offered unchanged.
QByteArray utf8ForPasting(const QByteArray& bytes, std::optional<TextCodePage> codePage = {});

} // namespace platform
