#include "CodePageGuess.h"

#include "Plausibility.h"

#include <algorithm>
#include <array>

namespace charset {

namespace {

// What a peer's history adds to the reading it was in: each text a fifth of an accented
// letter within a word, up to this many texts. So the history settles texts that tell little,
// and a whole text with a letter or two of its own is still read right (a Windows-1252 word
// ending in é, which CP932 would read as a character the end cuts short).
constexpr double weightOfATaughtText = 0.5;
constexpr int mostTextsWeighed = 8;
// What each character beyond ASCII adds to a UTF-8 reading that holds it validly, and what
// a reading valid throughout adds once: other code pages' texts are hardly ever valid UTF-8,
// and a text that is comes from another copy of this program, controls and all.
constexpr double weightOfAUtf8Sequence = 3.0;
constexpr double weightOfValidUtf8 = 6.0;

bool isAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

double weightOf(const Reading& reading, PeerHistory history) {
    double weight = plausibility(reading.text);
    if (!reading.codePage) {
        bool valid = true;
        bool beyondAscii = false;
        for (const QChar c : reading.text) {
            valid = valid && c.unicode() != QChar::ReplacementCharacter;
            beyondAscii = beyondAscii || c.unicode() >= 0x80;
            // A sequence of two to four bytes; a C1 control is as unlikely as in any reading.
            if (c.unicode() >= 0xA0 && c.unicode() != QChar::ReplacementCharacter &&
                !c.isLowSurrogate())
                weight += weightOfAUtf8Sequence;
        }
        if (valid && beyondAscii)
            weight += weightOfValidUtf8;
    }
    if (history.texts > 0 && reading.codePage == history.codePage)
        weight += weightOfATaughtText * std::min(history.texts, mostTextsWeighed);
    return weight;
}

} // namespace

Guess guessOf(const QByteArray& bytes, PeerHistory history) {
    // The order breaks ties: what the peer was known to send first, then UTF-8.
    std::array<std::optional<CodePage>, 3> order{std::nullopt, CodePage::Cp932,
                                                 CodePage::Windows1252};
    if (history.texts > 0)
        std::stable_partition(order.begin(), order.end(), [&](std::optional<CodePage> each) {
            return each == history.codePage;
        });
    Guess best;
    double bestWeight = 0;
    bool first = true;
    for (const auto codePage : order) {
        Reading reading = readingOf(bytes, codePage);
        const double weight = weightOf(reading, history);
        if (first || weight > bestWeight) {
            best.reading = std::move(reading);
            bestWeight = weight;
            first = false;
        }
    }
    best.tells = !isAscii(best.reading.text);
    return best;
}

std::optional<CodePage> likelyReading(const QByteArray& bytes, PeerHistory history,
                                      qsizetype judged) {
    const auto beyond = std::find_if(bytes.cbegin(), bytes.cend(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return guessOf(bytes.mid(beyond - bytes.cbegin(), judged), history).reading.codePage;
}

} // namespace charset
