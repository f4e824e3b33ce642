/*
 * Moves an index inwards from each end past blank bytes; in an all-blank text they meet and the
 * result is empty.
 */
#include "Trim.h"

namespace transfer {

namespace {
bool blank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}
} // namespace

QByteArray trimmed(const QByteArray& text) {
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && blank(text[first]))
        ++first;
    while (end > first && blank(text[end - 1]))
        --end;
    return text.sliced(first, end - first);
}

} // namespace transfer
