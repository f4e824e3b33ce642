#pragma once

#include "CodePage.h"

#include <QByteArray>
#include <optional>

namespace charset {

// What one text received from a peer tells of the code page the peer writes in.
struct Lesson {
    // False for a text that reads alike in every code page: ASCII tells nothing.
    bool tells = false;
    // The peer's code page; none for UTF-8, which another copy of this program sends.
    std::optional<CodePage> codePage;
};

// How much of a text is judged: a peer's texts are all in one code page.
inline constexpr qsizetype judgedBytes = 64 * 1024;

// What the text tells, `known` being what was learned of the peer before (see
// likelyCodePage()). A text that is valid UTF-8 as a whole tells UTF-8; otherwise its head,
// of up to judgedBytes, is judged.
Lesson lessonOf(const QByteArray& text, std::optional<CodePage> known);

} // namespace charset
