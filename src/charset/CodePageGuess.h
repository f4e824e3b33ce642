#pragma once

#include "CodePage.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace charset {

// Whether the bytes read in the code page without an error, an unassigned or a private-use
// character.
bool readsCleanlyIn(const QByteArray& bytes, CodePage codePage);

// The code page that bytes which are not UTF-8 are most likely in. `known` is what the peer is
// known to send; it wins wherever the bytes read cleanly in it. Otherwise CP932 wins where it
// reads cleanly and looks like Japanese: Windows-1252's accented letters inside Latin words
// read in CP932 as kanji or half-width kana wedged between Latin letters, or as private-use
// characters, and those are taken as Windows-1252, which decodes any byte.
CodePage likelyCodePage(const QByteArray& bytes, std::optional<CodePage> known = {});
// The same with the bytes' CP932 reading (fromCp932()) already made.
CodePage likelyCodePage(const QByteArray& bytes, std::optional<CodePage> known,
                        const std::optional<QString>& cp932);

} // namespace charset
