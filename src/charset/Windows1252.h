#pragma once

#include "Encoded.h"

#include <QByteArray>
#include <QString>

namespace charset {

// Every byte decodes: the five bytes Windows-1252 leaves unassigned keep their own code
// points, as Windows itself decodes them.
QString fromWindows1252(const QByteArray& bytes);

// A character Windows-1252 cannot hold becomes '?', as Windows' own conversion does, and is
// counted.
Encoded toWindows1252(const QString& text);

// Whether the bytes hold none of the five unassigned bytes.
bool readsCleanlyInWindows1252(const QByteArray& bytes);

} // namespace charset
