#pragma once

#include <QByteArray>

// `size` bytes in which no stretch of a few hundred repeats, so that a piece lost, doubled or
// moved shows in a comparison.
inline QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
    return bytes;
}
