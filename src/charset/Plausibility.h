#pragma once

#include <QStringView>

namespace charset {

// How much a decoded text looks like what people copy at work: Japanese, or French, German,
// Spanish, Italian and Portuguese, among Latin words, digits and product names. Higher is
// likelier; ASCII adds nothing, so that the readings of one text's bytes compare by what
// each makes of the rest. A character no text holds (a control, a private-use character,
// U+FFFD for bytes that are no character) weighs heavily against.
double plausibility(QStringView text);

} // namespace charset
