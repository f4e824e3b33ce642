// What the clipboard's UTF-8 types offer for arbitrary bytes from a peer, read in a code page
// or with nothing known (the first byte decides; the second says where a part of them ends):
// always valid UTF-8, the bytes themselves when they already are UTF-8 and nothing is known,
// every line end kept, nothing only for a lone character cut short; a part read alike shows
// a head of what the whole shows; and no text turns a peer that three texts taught.
#include "charset/Lesson.h"
#include "charset/PastedText.h"
#include "charset/Reading.h"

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
    if (size < 2)
        return 0;
    std::optional<charset::CodePage> known;
    if (data[0] % 3 == 1)
        known = charset::CodePage::Cp932;
    else if (data[0] % 3 == 2)
        known = charset::CodePage::Windows1252;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2),
                           static_cast<qsizetype>(size - 2));
    const QByteArray offered = charset::utf8ForPasting(bytes, known);
    check(isUtf8(offered));
    if (!known && isUtf8(bytes))
        check(offered == bytes);
    // Decoding joins CR LF into LF, and a CR at the end is a line end: no line end is lost,
    // and one is added only there.
    const qsizetype added = offered.count('\n') - bytes.count('\n');
    check(added == 0 || (added == 1 && offered.endsWith('\n') && !bytes.endsWith('\n')));
    check(!offered.isEmpty() || bytes.size() <= 3);

    const qsizetype cut = bytes.isEmpty() ? 0 : data[1] % (bytes.size() + 1);
    const QByteArray part = bytes.left(cut);
    // A lone CR that the whole goes on from with no LF stays a CR there: a CR at the end of
    // what the part shows is taken for a line end.
    const qsizetype shown = cut - charset::cutShortBytes(part, known);
    const bool loneCr =
        shown > 0 && part[shown - 1] == '\r' && shown < bytes.size() && bytes[shown] != '\n';
    if (known && !loneCr)
        check(offered.startsWith(charset::utf8ForPasting(part, known)));
    const charset::PeerHistory taught{known, 3};
    check(charset::lessonOf(part, taught).after.codePage == known);
    check(charset::lessonOf(bytes, taught).after.codePage == known);
    return 0;
}
