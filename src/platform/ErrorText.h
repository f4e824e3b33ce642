#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// The text of the error box: the message, with "." appended when its last character sorts
// after "." (a multi-byte character is compared by its lead byte).
QByteArray ErrorBoxText(const QByteArray& message);

// The application's title: the executable's file name without its folder, cut before its
// first ".", every character after the first in lower case.
QString ApplicationTitle(const QString& executablePath);

} // namespace platform
