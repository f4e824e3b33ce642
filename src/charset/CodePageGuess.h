#pragma once

#include "CodePage.h"
#include "Reading.h"

#include <QByteArray>
#include <optional>

namespace charset {

// What was learned of a peer before a text: the reading its texts were in (no code page:
// UTF-8) and how many texts taught it. Nothing learned yet is no texts.
struct PeerHistory {
    std::optional<CodePage> codePage;
    int texts = 0;
};

// The likeliest reading of a text and whether the text tells anything of its sender.
struct Guess {
    Reading reading;
    // False where the reading is ASCII: such a text reads alike in every code page. A
    // character cut short at the end is no evidence, and left out.
    bool tells = false;
};

// Each reading (UTF-8, CP932, Windows-1252) is weighed by how plausible its text is (see
// plausibility()), valid UTF-8 beyond ASCII counting for much, since other code pages'
// texts hardly ever are. What the peer's texts were in before counts in the reading's favour,
// up to a bound, so that a text plain enough in another reading still wins.
Guess guessOf(const QByteArray& bytes, PeerHistory history = {});

// The likeliest reading of a text of any length, judged by at most `judged` bytes from its
// first byte beyond ASCII: before it every reading reads alike, and a character begins there.
std::optional<CodePage> likelyReading(const QByteArray& bytes, PeerHistory history,
                                      qsizetype judged);

} // namespace charset
