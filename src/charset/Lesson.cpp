#include "Lesson.h"

namespace charset {

Lesson lessonOf(const QByteArray& text, PeerHistory before) {
    // A character the head's end cuts is left out of the judging as at any text's end.
    const Guess guess = guessOf(text.left(judgedBytes), before);
    const std::optional<CodePage> reading = guess.reading.codePage;
    if (!guess.tells)
        return {false, reading, before};
    if (before.texts == 0 || reading == before.codePage)
        return {true, reading, {reading, before.texts + 1}};
    if (before.texts >= 2)
        return {true, reading, {before.codePage, before.texts / 2}};
    return {true, reading, {reading, 1}};
}

} // namespace charset
