#pragma once

#include "CodePageGuess.h"

#include <QByteArray>
#include <optional>

namespace charset {

// What one text received from a peer tells: the reading it is in, and what is known of the
// peer's code page after it.
struct Lesson {
    // False for a text that reads alike in every code page: ASCII tells nothing.
    bool tells = false;
    // What the text is read in (see guessOf()); for ASCII, what the peer was known to send.
    std::optional<CodePage> reading;
    // A text that agrees with the peer's history adds to it. One that does not halves a
    // history of two texts or more, and replaces a shorter one: a single text never overturns
    // what many taught.
    PeerHistory after;
};

// How much of a text is judged: a peer's texts are all in one code page.
inline constexpr qsizetype judgedBytes = 64 * 1024;

// What the text tells, after what the peer's texts taught before. Its head, of up to
// judgedBytes, is judged.
Lesson lessonOf(const QByteArray& text, PeerHistory before);

} // namespace charset
