#pragma once

#include "SettingsError.h"

#include <QByteArray>
#include <QByteArrayView>

namespace settings {

// The number and boolean forms of the settings file. Lines are bytes; each conversion
// looks at nothing but the syntax and quotes the line, as it is, when it fails.

// The most bytes of a line a message quotes. A longer line shows its head up to the last
// whole UTF-8 character within the limit, followed by "…", so that an absurd line gives a
// readable box at once.
inline constexpr qsizetype quotedLineLimit = 1024;

// Spaces, at most one sign, then decimal digits within the 32-bit range, or hexadecimal
// digits after "$", "x", "X", "0x" or "0X" up to FFFFFFFF, taken as two's complement (a sign
// has no effect on those). Throws SettingsError.
int parseInt(QByteArrayView line);

// A number (any value but zero is true) with the locale's decimal separator, else "True" or
// "False" in any letter case. Throws SettingsError.
bool parseBool(QByteArrayView line);
bool parseBool(QByteArrayView line, QByteArrayView decimalSeparator);

// The decimal form: "-" when negative, no sign otherwise, no leading zeros.
QByteArray formatInt(int value);

// The numeric form: "-1" for true, "0" for false.
QByteArray formatBool(bool value);

} // namespace settings
