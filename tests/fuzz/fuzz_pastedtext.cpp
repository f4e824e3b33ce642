// What the clipboard's UTF-8 types offer for arbitrary bytes from a peer, known to send in a
// code page or not (the first byte decides): always valid UTF-8, the bytes themselves when
// they already are UTF-8 and nothing is known, every line end kept, and never
// nothing for a text that is not empty.
#include "charset/PastedText.h"

#include <QStringDecoder>
#include <cstddef>
#include <cstdint>
#include <optional>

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
    if (size == 0)
        return 0;
    std::optional<charset::CodePage> known;
    if (data[0] % 3 == 1)
        known = charset::CodePage::Cp932;
    else if (data[0] % 3 == 2)
        known = charset::CodePage::Windows1252;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    const QByteArray offered = charset::utf8ForPasting(bytes, known);
    check(isUtf8(offered));
    if (!known && isUtf8(bytes))
        check(offered == bytes);
    // Decoding joins CR LF into LF: no line end is lost or added.
    check(offered.count('\n') == bytes.count('\n'));
    check(bytes.isEmpty() == offered.isEmpty());
    return 0;
}
