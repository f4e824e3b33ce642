#include "PastedText.h"

#include "CodePageGuess.h"
#include "Lesson.h"
#include "Reading.h"

#include <QString>

namespace charset {

namespace {

// In one pass: QString::replace() moves the rest of a long text at every line end. A CR at
// the end becomes LF: it is a line end whose LF may still be on its way.
QByteArray withLfLineEnds(QString text) {
    QChar* const begin = text.data();
    const QChar* const end = begin + text.size();
    QChar* out = begin;
    for (const QChar* in = begin; in < end; ++in) {
        if (*in == u'\r' && in + 1 < end && in[1] == u'\n')
            continue;
        *out++ = *in;
    }
    text.truncate(out - begin);
    if (text.endsWith(u'\r'))
        text.back() = u'\n';
    return text.toUtf8();
}

} // namespace

QByteArray utf8ForPasting(const QByteArray& bytes, std::optional<CodePage> reading) {
    if (bytes.size() > largestDecodedText)
        return bytes;
    if (!reading) {
        const qsizetype cut = cutShortBytes(bytes, std::nullopt);
        QByteArray whole = cut == 0 ? bytes : bytes.left(bytes.size() - cut);
        if (whole.isValidUtf8())
            return whole;
        // Judged by a head, as a lesson is, so that a long text is not decoded three times.
        const std::optional<CodePage> likely = likelyReading(bytes, {}, judgedBytes);
        Reading read = readingOf(bytes, likely);
        if (!likely)
            return read.text.toUtf8();
        return withLfLineEnds(std::move(read.text));
    }
    return withLfLineEnds(readingOf(bytes, reading).text);
}

QByteArray utf8DecodedFrom(const QByteArray& bytes, CodePage codePage) {
    return utf8ForPasting(bytes, codePage);
}

} // namespace charset
