#pragma once

#include "charset/CodePage.h"
#include "charset/Encoded.h"

#include <QByteArray>
#include <optional>

namespace transfer {

// A UTF-8 text as a peer of this code page takes it. With no code page (another copy of this
// program) the text goes unchanged. A Windows code page gets the text in that code page with
// CR LF line ends; a character it cannot hold becomes '?', as Windows' own conversion does,
// and so does each invalid UTF-8 sequence; each is counted.
charset::Encoded textForPeer(const QByteArray& utf8, std::optional<charset::CodePage> codePage);

} // namespace transfer
