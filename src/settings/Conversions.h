#pragma once

#include <QByteArray>

namespace settings {

// The number and boolean forms of the settings file. Lines are bytes; each conversion
// looks at nothing but the syntax and quotes the whole line, as it is, when it fails.

// Spaces, at most one sign, then decimal digits within the 32-bit range, or hexadecimal
// digits after "$", "x", "X", "0x" or "0X" up to FFFFFFFF, taken as two's complement (a sign
// has no effect on those). Raises platform::EConvertError.
int StrToInt(const QByteArray& line);

// A number (any value but zero is true) with the locale's decimal separator, else "True" or
// "False" in any letter case. Raises platform::EConvertError.
bool StrToBool(const QByteArray& line);
bool StrToBool(const QByteArray& line, const QByteArray& decimalSeparator);

// The decimal form: "-" when negative, no sign otherwise, no leading zeros.
QByteArray IntToStr(int value);

// The numeric form: "-1" for true, "0" for false.
QByteArray BoolToStr(bool value);

} // namespace settings
