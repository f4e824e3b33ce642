#include "Cp932.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

namespace charset {

namespace {

constexpr const char* converterName = "windows-31j";

// CP932 holds these JIS characters at other code points.
char16_t toCp932Form(char16_t c) {
    switch (c) {
    case 0x301C: // WAVE DASH
        return 0xFF5E;
    case 0x2016: // DOUBLE VERTICAL LINE
        return 0x2225;
    case 0x2212: // MINUS SIGN
        return 0xFF0D;
    case 0x00A2: // CENT SIGN
        return 0xFFE0;
    case 0x00A3: // POUND SIGN
        return 0xFFE1;
    case 0x00AC: // NOT SIGN
        return 0xFFE2;
    case 0x2014: // EM DASH
        return 0x2015;
    default:
        return c;
    }
}

// The piece in CP932, or nothing when some character of it has no place there.
std::optional<QByteArray> encodedWhole(QStringView text) {
    QStringEncoder encoder(converterName, QStringEncoder::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<QString> fromCp932(const QByteArray& bytes) {
    QStringDecoder decoder(converterName, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// ICU's own substitute for CP932 is a double-byte character; Windows writes '?'. A piece that
// does not convert whole is converted one character at a time.
std::optional<Encoded> toCp932(QString text) {
    if (!QStringEncoder(converterName).isValid())
        return std::nullopt;
    for (QChar& c : text)
        c = QChar(toCp932Form(c.unicode()));
    if (auto bytes = encodedWhole(text))
        return Encoded{std::move(*bytes), 0};
    qsizetype replaced = 0;
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    constexpr qsizetype piece = 256;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype length = std::min(piece, text.size() - at);
        // A surrogate pair is never split.
        if (at + length < text.size() && text[at + length - 1].isHighSurrogate())
            ++length;
        const QStringView part = QStringView(text).mid(at, length);
        if (const auto encoded = encodedWhole(part)) {
            bytes += *encoded;
        } else {
            for (qsizetype i = 0; i < part.size();) {
                const qsizetype width =
                    part[i].isHighSurrogate() && i + 1 < part.size() && part[i + 1].isLowSurrogate()
                        ? 2
                        : 1;
                if (const auto character = encodedWhole(part.mid(i, width))) {
                    bytes += *character;
                } else {
                    bytes += '?';
                    ++replaced;
                }
                i += width;
            }
        }
        at += length;
    }
    return Encoded{std::move(bytes), replaced};
}

} // namespace charset
