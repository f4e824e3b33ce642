#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace charset {

// A text written in a Windows code page, and how many of its characters that code page could
// not hold and became '?' (a '?' of the text itself is none of them).
struct Encoded {
    QByteArray bytes;
    qsizetype replaced = 0;
};

} // namespace charset
