#pragma once

#include <QByteArray>

namespace transfer {

// The character set texts travel in to a peer: UTF-8 to another copy of this program, the
// ANSI code page to a Windows peer.
enum class CodePage { Utf8, Cp932, Windows1252 };

// A UTF-8 text as a peer of this code page takes it. UTF-8 is given unchanged. A Windows code
// page gets the text in that code page with CR LF line ends; a character it cannot hold
// becomes '?', as Windows' own conversion does, and so does each invalid UTF-8 sequence.
QByteArray textForPeer(const QByteArray& utf8, CodePage codePage);

} // namespace transfer
