#pragma once

#include "CodePage.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace charset {

// One reading of a text's bytes: UTF-8 (no code page) or a Windows code page.
struct Reading {
    std::optional<CodePage> codePage;
    // Bytes that are no character of the reading become U+FFFD. A character that the end of
    // the bytes cuts short is left out: the rest of it may still be on its way.
    QString text;
    // The bytes of that character.
    qsizetype cutShort = 0;
};

Reading readingOf(const QByteArray& bytes, std::optional<CodePage> codePage);

// How many bytes at the end begin a character of the reading that they do not finish.
qsizetype cutShortBytes(const QByteArray& bytes, std::optional<CodePage> codePage);

} // namespace charset
