#pragma once

#include "charset/CodePage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace platform {

// A text the program holds as the clipboard's, in the forms other programs are served: the
// UTF-8 types (UTF8_STRING, text/plain;charset=utf-8, TEXT) decoded from the text's code page
// with LF line ends (see charset::utf8DecodedFrom()), or as UTF-8 where it has none and is
// valid (otherwise from the likely code page, charset::utf8ForPasting()); STRING in Latin-1
// with '?' for what it cannot hold, as the toolkit does; and text/plain with the bytes
// unchanged. Each form is made once it is first asked for and kept while the text is held.
class ServedText {
public:
    ServedText() = default;
    // `codePage`: what the bytes are in, as judged when they came (core::ReceivedText).
    ServedText(QByteArray bytes, std::optional<charset::CodePage> codePage);

    const QByteArray& bytes() const { return m_bytes; }
    const QByteArray& utf8();
    const QByteArray& latin1();
    // Whether latin1() is the whole text, not one character replaced.
    bool latin1HoldsText();

    // The bytes served for the named type; none for a type that carries no text of ours.
    std::optional<QByteArray> as(QByteArrayView type);

private:
    QByteArray m_bytes;
    std::optional<charset::CodePage> m_codePage;
    std::optional<QByteArray> m_utf8;
    std::optional<QByteArray> m_latin1;
    bool m_latin1HoldsText = false;
};

// The text in what another program served as a type: up to its first NUL, where C strings
// end, and from Latin-1 for STRING; every other type is taken as UTF-8 bytes.
QByteArray textServedAs(QByteArray bytes, bool isLatin1String);

} // namespace platform
