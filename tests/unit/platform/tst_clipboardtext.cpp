/*
 * Checks, with no window system needed, how clipboard bytes in an unstated encoding turn into text
 * for pasting and into the forms each clipboard type is served in. Each table of rows feeds the
 * slot of the same name, which runs once per row and makes plain calls that share no state. The
 * first two tables pin the choice between CP932 and Windows-1252, without and with a known peer
 * code page. The later ones cover the other directions: text held here and served by type, and
 * bytes received from another program.
 */
#include "platform/ClipboardText.h"
#include "platform/ServedText.h"

#include <QTest>
#include <optional>

using platform::TextCodePage;
using platform::utf8ForPasting;

// Test columns store their values through Qt's meta-type system, so the optional types used as
// columns are declared before the first table names them.
Q_DECLARE_METATYPE(std::optional<TextCodePage>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

class TestClipboardText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With nothing known of the peer: Windows-1252 texts that CP932 would also read, and
    // Japanese texts that must stay CP932, beside one another.
    void guessesTheCodePage_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("pasted");
        // F1 6F is a well-formed CP932 pair, so validity alone cannot settle the guess; what the
        // pair decodes to has to count as well.
        QTest::newRow("1252: a private-use character in CP932")
            << QByteArray("Se\xf1or") << QStringLiteral("Señor");
        // E9 73 is a CP932 pair too and would give r駸um駸. The table for known code pages expects
        // exactly that from the same bytes when the peer is known to send CP932.
        QTest::newRow("1252: kanji wedged between letters")
            << QByteArray("r\xe9sum\xe9s") << QStringLiteral("résumés");
        // The literal is split because b and c are hex digits and would be swallowed by the escape
        // before them. Windows-1252 assigns nothing to 81 and 8D, so they come out as the control
        // characters U+0081 and U+008D.
        QTest::newRow("1252: unassigned bytes between letters")
            << QByteArray("a\x81"
                          "b\x8d"
                          "c")
            << QString::fromUcs4(U"a\u0081b\u008dc");
        QTest::newRow("1252: invalid in CP932")
            << QByteArray("caf\xe9 \x80 na\xefve") << QStringLiteral("café € naïve");
        // The closing 94 is a CP932 lead byte with nothing after it, so the text cannot be CP932.
        QTest::newRow("1252: quotes") << QByteArray("\x93Hi\x94") << QStringLiteral("“Hi”");
        // C4 alone is a valid half-width kana in CP932. One such byte before Latin letters must
        // not win, while the run of four in the half-width row below must.
        QTest::newRow("1252: a capital letter reads as a lone half-width kana")
            << QByteArray("\xc4rger") << QStringLiteral("Ärger");
        QTest::newRow("1252: sharp s inside a word") << QByteArray("Stra\xdf"
                                                                   "e")
                                                     << QStringLiteral("Straße");
        QTest::newRow("CP932: kanji") << QByteArray("\x93\xfa\x96\x7b\x8c\xea\x83\x65\x83\x4c"
                                                    "\x83\x58\x83\x67")
                                      << QStringLiteral("日本語テキスト");
        QTest::newRow("CP932: half-width kana")
            << QByteArray("\xb6\xc0\xb6\xc5") << QStringLiteral("ｶﾀｶﾅ");
        QTest::newRow("CP932: NEC and IBM extensions")
            << QByteArray("\x87\x40\xfb\xfc") << QStringLiteral("①髙");
        // Japanese puts katakana, punctuation and kanji right after Latin words; their second
        // bytes are often letters.
        QTest::newRow("CP932: katakana after a Latin word")
            << QByteArray("Apple\x83\x58\x83\x67\x83\x41") << QStringLiteral("Appleストア");
        // 70 is the letter p, so Windows-1252 would read this as Mac—p. A pair right after a
        // letter is therefore no proof against CP932.
        QTest::newRow("CP932: a kanji after a Latin word")
            << QByteArray("Mac\x97\x70") << QStringLiteral("Mac用");
        // 81 41 stands between letters just as 81 62 does in the unassigned bytes row, yet here
        // the pair must be kept, because it is the Japanese comma.
        QTest::newRow("CP932: commas between letters") << QByteArray("A\x81\x41"
                                                                     "B\x81\x41"
                                                                     "C")
                                                       << QStringLiteral("A、B、C");
        QTest::newRow("CP932: CR LF becomes LF")
            << QByteArray("\x83\x65\x83\x58\x83\x67\r\n\x91\x97\x90\x4d")
            << QStringLiteral("テスト\n送信");
        QTest::newRow("1252: CR LF becomes LF, a lone CR stays")
            << QByteArray("caf\xe9\r\nx\ry") << QStringLiteral("café\nx\ry");
        // Line ends change only when bytes are converted from a code page. Bytes that are already
        // valid UTF-8 come back as they were.
        QTest::newRow("UTF-8 is never touched, CR LF included")
            << QByteArray("日本語\r\n") << QStringLiteral("日本語\r\n");
    }
    void guessesTheCodePage() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, pasted);
        // Comparing decoded strings keeps failure output readable, and output that is not valid
        // UTF-8 fails too, since it decodes to replacement characters.
        QCOMPARE(QString::fromUtf8(utf8ForPasting(bytes)), pasted);
    }

    // What the peer is known to send wins where the bytes read cleanly in it, ASCII and its
    // CR LF included; where they do not, the guess decides.
    void knownCodePageWins_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<TextCodePage>>("known");
        QTest::addColumn<QString>("pasted");
        // ASCII is valid UTF-8 as well, so this row fails if the UTF-8 check runs before the known
        // code page is tried: CR LF would then survive.
        QTest::newRow("CP932 peer, ASCII with CR LF")
            << QByteArray("a\r\nb") << std::optional(TextCodePage::Cp932) << QStringLiteral("a\nb");
        QTest::newRow("1252 peer, ASCII with CR LF")
            << QByteArray("a\r\nb") << std::optional(TextCodePage::Windows1252)
            << QStringLiteral("a\nb");
        QTest::newRow("CP932 peer, kanji between letters")
            << QByteArray("r\xe9sum\xe9s") << std::optional(TextCodePage::Cp932)
            << QStringLiteral("r駸um駸");
        QTest::newRow("1252 peer, bytes that would read as CP932")
            << QByteArray("\x93\xfa\x96\x7b") << std::optional(TextCodePage::Windows1252)
            << QStringLiteral("“ú–{");
        // E9 ends the text without a second byte, so CP932 fails and the guess falls to
        // Windows-1252.
        QTest::newRow("CP932 peer, bytes invalid in CP932")
            << QByteArray("caf\xe9") << std::optional(TextCodePage::Cp932)
            << QStringLiteral("café");
        // 81 is unassigned in Windows-1252, so the known page is dropped, and the guess reads 81
        // 40 as the CP932 ideographic space.
        QTest::newRow("1252 peer, unassigned bytes and clean CP932")
            << QByteArray("\x81\x40") << std::optional(TextCodePage::Windows1252)
            << QStringLiteral("\u3000");
    }
    void knownCodePageWins() {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<TextCodePage>, known);
        QFETCH(QString, pasted);
        QCOMPARE(QString::fromUtf8(utf8ForPasting(bytes, known)), pasted);
        const TextCodePage likely = platform::likelyCodePage(bytes, known);
        // The known page is chosen exactly when the bytes read cleanly in it. Each row must set a
        // known page, as it is dereferenced here, and a row with unclean bytes must be one where
        // the guess picks the other page.
        QCOMPARE(likely == *known, platform::readsCleanlyIn(bytes, *known));
    }

    // What each clipboard type serves of a held text, in both window systems.
    void servesEachType_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<TextCodePage>>("codePage");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<std::optional<QByteArray>>("served");
        QTest::addColumn<bool>("latin1Holds");
        const QByteArray kana("\x83\x65\x83\x4c\x83\x58\x83\x67\r\n"); // テキスト in CP932
        // Ends in LF alone although the held bytes end in CR LF, because the conversion from CP932
        // rewrites line ends.
        const QByteArray kanaUtf8 = QStringLiteral("\u30c6\u30ad\u30b9\u30c8\n").toUtf8();
        const std::optional<TextCodePage> none;
        QTest::newRow("charset named in capitals")
            << kana << std::optional(TextCodePage::Cp932) << QByteArray("text/plain;charset=UTF-8")
            << std::optional(kanaUtf8) << false;
        QTest::newRow("UTF8_STRING")
            << kana << none << QByteArray("UTF8_STRING") << std::optional(kanaUtf8) << false;
        QTest::newRow("TEXT as UTF-8")
            << kana << none << QByteArray("TEXT") << std::optional(kanaUtf8) << false;
        // é fits Latin-1 and becomes E9, while the euro sign does not and becomes a question mark.
        // That one character also makes the last column false.
        QTest::newRow("STRING replaces what Latin-1 lacks")
            << QByteArray("caf\xc3\xa9 \xe2\x82\xac") << none << QByteArray("STRING")
            << std::optional(QByteArray("caf\xe9 ?")) << false;
        QTest::newRow("STRING of a Windows-1252 peer")
            << QByteArray("caf\xe9\r\n") << std::optional(TextCodePage::Windows1252)
            << QByteArray("STRING") << std::optional(QByteArray("caf\xe9\n")) << true;
        // Without a charset in the type the held bytes go out unconverted, CR LF included, even
        // though the code page is known.
        QTest::newRow("text/plain keeps the bytes")
            << kana << std::optional(TextCodePage::Cp932) << QByteArray("text/plain")
            << std::optional(kana) << false;
        // An absent value means the type is not served at all, which differs from serving empty
        // text.
        QTest::newRow("no text type")
            << kana << none << QByteArray("image/png") << std::optional<QByteArray>() << false;
    }
    void servesEachType() {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<TextCodePage>, codePage);
        QFETCH(QByteArray, type);
        QFETCH(std::optional<QByteArray>, served);
        QFETCH(bool, latin1Holds);
        platform::ServedText text(bytes, codePage);
        QCOMPARE(text.as(type), served);
        // This answer concerns the whole text and not the type just asked for, so it is false even
        // in rows whose type is served in full.
        QCOMPARE(text.latin1HoldsText(), latin1Holds);
    }

    void textServedByAnotherProgram_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isLatin1String");
        QTest::addColumn<QByteArray>("text");
        // The length is given because a QByteArray built from the bare literal would stop at the
        // NUL and leave nothing to cut.
        QTest::newRow("cut at the first NUL")
            << QByteArray("ab\0cd", 5) << false << QByteArray("ab");
        // Both steps apply: the NUL and the x after it go, then E9 widens to the UTF-8 bytes C3
        // A9.
        QTest::newRow("STRING is Latin-1")
            << QByteArray("caf\xe9\0x", 6) << true << QByteArray("caf\xc3\xa9");
        // The same E9 without the flag stays as it is, although the result is then not valid
        // UTF-8.
        QTest::newRow("other types stay bytes")
            << QByteArray("caf\xe9") << false << QByteArray("caf\xe9");
    }
    void textServedByAnotherProgram() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isLatin1String);
        QFETCH(QByteArray, text);
        QCOMPARE(platform::textServedAs(bytes, isLatin1String), text);
    }
};

QTEST_GUILESS_MAIN(TestClipboardText)
#include "tst_clipboardtext.moc"
