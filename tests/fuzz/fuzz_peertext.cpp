// What goes to a Windows peer for arbitrary clipboard bytes: UTF-8 unchanged; in a code page,
// bytes that decode there without an error, every LF preceded by CR, and never nothing for a
// text that is not empty.
#include "transfer/PeerText.h"

#include <QStringDecoder>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

bool everyLfAfterCr(const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    check(transfer::textForPeer(text, std::nullopt).bytes == text);

    const QByteArray cp932 = transfer::textForPeer(text, charset::CodePage::Cp932).bytes;
    check(everyLfAfterCr(cp932));
    check(cp932.isEmpty() == text.isEmpty());
    QStringDecoder decoder("windows-31j", QStringDecoder::Flag::Stateless);
    if (decoder.isValid()) {
        const QString decoded = decoder.decode(cp932);
        check(!decoder.hasError());
    }

    const QByteArray windows1252 =
        transfer::textForPeer(text, charset::CodePage::Windows1252).bytes;
    check(everyLfAfterCr(windows1252));
    check(windows1252.isEmpty() == text.isEmpty());
    return 0;
}
