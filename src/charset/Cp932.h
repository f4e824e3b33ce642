#pragma once

#include "Encoded.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace charset {

// CP932 with its NEC and IBM extensions, through Qt's ICU converter. A Qt built without ICU
// knows no CP932: then nothing reads or is written in it.

// Nothing when the bytes do not decode without an error.
std::optional<QString> fromCp932(const QByteArray& bytes);

// The characters that Linux input methods and fonts write in their JIS forms are written as
// the CP932 characters Windows programs show alike; a character CP932 cannot hold becomes
// '?', as Windows' own conversion does, and is counted. Nothing when there is no CP932
// converter.
std::optional<Encoded> toCp932(QString text);

// Whether the byte begins a two-byte character.
constexpr bool isCp932Lead(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

} // namespace charset
