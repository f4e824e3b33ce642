#include "Lesson.h"

#include "CodePageGuess.h"

#include <algorithm>

namespace charset {

namespace {

// The head of a long text, ended after a byte below 0x40, which no CP932 character holds as
// its second byte, so that no character is cut in two. Where there is no such byte, the
// whole text.
QByteArray judgedPart(const QByteArray& text) {
    if (text.size() <= judgedBytes)
        return text;
    for (qsizetype end = judgedBytes; end > 0; --end) {
        if (static_cast<unsigned char>(text[end - 1]) < 0x40)
            return text.left(end);
    }
    return text;
}

bool isAscii(const QByteArray& text) {
    return std::all_of(text.cbegin(), text.cend(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

Lesson lessonOf(const QByteArray& text, std::optional<CodePage> known) {
    const QByteArray judged = judgedPart(text);
    if (isAscii(judged))
        return {};
    // Another copy of this program (at an address a Windows peer may have had before).
    if (text.isValidUtf8())
        return {true, std::nullopt};
    return {true, likelyCodePage(judged, known)};
}

} // namespace charset
