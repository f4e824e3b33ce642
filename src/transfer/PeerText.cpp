#include "PeerText.h"

#include "charset/Cp932.h"
#include "charset/Windows1252.h"

#include <QString>

namespace transfer {

namespace {

QString withCrLfLineEnds(const QString& text) {
    QString converted;
    converted.reserve(text.size() + text.count(u'\n'));
    QChar previous;
    for (const QChar c : text) {
        if (c == u'\n' && previous != u'\r')
            converted += u'\r';
        converted += c;
        previous = c;
    }
    return converted;
}

} // namespace

charset::Encoded textForPeer(const QByteArray& utf8, std::optional<charset::CodePage> codePage) {
    if (!codePage)
        return {utf8, 0};
    // Each invalid sequence becomes U+FFFD, which no Windows code page holds.
    const QString text = withCrLfLineEnds(QString::fromUtf8(utf8));
    if (*codePage == charset::CodePage::Cp932) {
        // A Qt without a CP932 converter sends what Windows-1252 holds of the text.
        if (auto encoded = charset::toCp932(text))
            return *std::move(encoded);
    }
    return charset::toWindows1252(text);
}

} // namespace transfer
