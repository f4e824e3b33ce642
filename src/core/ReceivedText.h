#pragma once

#include "charset/CodePage.h"

#include <QByteArray>
#include <optional>

namespace core {

// A peer's text as the program holds it: its bytes exactly as they came, and the code page
// they are in, judged once as the text came; none for UTF-8, which another copy of this
// program sends.
struct ReceivedText {
    QByteArray bytes;
    std::optional<charset::CodePage> codePage;
};

} // namespace core
