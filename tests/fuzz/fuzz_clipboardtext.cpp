// What the clipboard's UTF-8 types offer for arbitrary bytes from a peer: always valid UTF-8,
// the bytes themselves when they already are UTF-8, and never nothing for a text that is not
// empty.
#include "platform/ClipboardText.h"

#include <QStringDecoder>
#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

bool isUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray offered = platform::utf8ForPasting(bytes);
    check(isUtf8(offered));
    if (isUtf8(bytes))
        check(offered == bytes);
    check(bytes.isEmpty() == offered.isEmpty());
    return 0;
}
