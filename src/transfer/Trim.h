#pragma once

#include <QByteArray>

namespace transfer {

// The text without the bytes of value 0x20 or less (the space and every control byte) at
// either end. Bytes of 0x80 and above stay, so a double-byte space at an end is kept.
QByteArray trimmed(const QByteArray& text);

} // namespace transfer
