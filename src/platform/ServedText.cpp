/*
 * Turns one held text into the forms other programs ask for, and text they serve into UTF-8. The
 * forms build on each other: latin1() is made from utf8(), and that from the raw bytes, each kept
 * after its first use.
 */
#include "ServedText.h"

#include "charset/PastedText.h"

#include <QString>
#include <algorithm>

namespace platform {

ServedText::ServedText(QByteArray bytes, std::optional<charset::CodePage> codePage)
    : m_bytes(std::move(bytes))
    , m_codePage(codePage) {}

const QByteArray& ServedText::utf8() {
    // A peer's code page was judged as its text came: it is not guessed again.
    if (!m_utf8)
        m_utf8 = m_codePage ? charset::utf8DecodedFrom(m_bytes, *m_codePage)
                            : charset::utf8ForPasting(m_bytes);
    return *m_utf8;
}

const QByteArray& ServedText::latin1() {
    if (!m_latin1) {
        const QString text = QString::fromUtf8(utf8());
        // U+00E9 (é) fits in Latin-1, while U+3042 (あ) does not and becomes '?' below.
        m_latin1HoldsText =
            std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; });
        m_latin1 = text.toLatin1();
    }
    return *m_latin1;
}

bool ServedText::latin1HoldsText() {
    // Called for its effect: the flag is set only while the Latin-1 form is made.
    latin1();
    return m_latin1HoldsText;
}

std::optional<QByteArray> ServedText::as(QByteArrayView type) {
    // The MIME type is matched in any case, the X11 names exactly.
    if (type.compare("text/plain;charset=utf-8", Qt::CaseInsensitive) == 0 ||
        type == "UTF8_STRING" || type == "TEXT")
        return utf8();
    if (type == "STRING")
        return latin1();
    if (type == "text/plain")
        return m_bytes;
    return std::nullopt;
}

QByteArray textServedAs(QByteArray bytes, bool isLatin1String) {
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    if (isLatin1String)
        bytes = QString::fromLatin1(bytes).toUtf8();
    return bytes;
}

} // namespace platform
