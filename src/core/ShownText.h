#pragma once

#include "ReceivedText.h"

#include <QByteArray>
#include <QString>

namespace core {

// A text's first line as a notice or a menu shows it: controls drawn as visible stand-ins,
// cut short with "…" past `characters`.
QString shownLine(const QByteArray& utf8, qsizetype characters);

// A size as a person reads it: "12 bytes", "3.4 KiB", "5.0 MiB".
QString sizeText(qsizetype bytes);

// Enough of a received text, in UTF-8 as it is pasted, for its first line to be shown.
QByteArray utf8Head(const ReceivedText& text);

} // namespace core
