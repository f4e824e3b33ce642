#include "PastedText.h"

#include "CodePageGuess.h"
#include "Cp932.h"
#include "Windows1252.h"

#include <QString>

namespace charset {

namespace {

// In one pass: QString::replace() moves the rest of a long text at every line end.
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
    return text.toUtf8();
}

QByteArray decodedFrom(const QByteArray& bytes, CodePage codePage, std::optional<QString> cp932) {
    if (codePage == CodePage::Cp932 && cp932)
        return withLfLineEnds(std::move(*cp932));
    return withLfLineEnds(fromWindows1252(bytes));
}

} // namespace

QByteArray utf8ForPasting(const QByteArray& bytes, std::optional<CodePage> codePage) {
    if ((!codePage && bytes.isValidUtf8()) || bytes.size() > largestDecodedText)
        return bytes;
    // Decoded once: the reading that judges the code page is the one offered.
    std::optional<QString> cp932 = fromCp932(bytes);
    const CodePage likely = likelyCodePage(bytes, codePage, cp932);
    return decodedFrom(bytes, likely, std::move(cp932));
}

QByteArray utf8DecodedFrom(const QByteArray& bytes, CodePage codePage) {
    if (bytes.size() > largestDecodedText)
        return bytes;
    return decodedFrom(bytes, codePage,
                       codePage == CodePage::Cp932 ? fromCp932(bytes) : std::nullopt);
}

} // namespace charset
