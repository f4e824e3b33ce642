#include "charset/CodePageGuess.h"
#include "charset/PastedText.h"
#include "charset/Windows1252.h"

#include <QTest>
#include <optional>

using charset::CodePage;
using charset::largestDecodedText;
using charset::utf8ForPasting;

Q_DECLARE_METATYPE(CodePage)
Q_DECLARE_METATYPE(std::optional<CodePage>)

class TestCodePages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With nothing known of the peer: Windows-1252 texts that CP932 would also read, and
    // Japanese texts that must stay CP932, beside one another.
    void guessesTheCodePage_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("1252: a private-use character in CP932")
            << QByteArray("Se\xf1or") << QStringLiteral("Señor");
        QTest::newRow("1252: kanji wedged between letters")
            << QByteArray("r\xe9sum\xe9s") << QStringLiteral("résumés");
        QTest::newRow("1252: unassigned bytes between letters")
            << QByteArray("a\x81"
                          "b\x8d"
                          "c")
            << QString::fromUcs4(U"a\u0081b\u008dc");
        QTest::newRow("1252: invalid in CP932")
            << QByteArray("caf\xe9 \x80 na\xefve") << QStringLiteral("café € naïve");
        QTest::newRow("1252: quotes") << QByteArray("\x93Hi\x94") << QStringLiteral("“Hi”");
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
        QTest::newRow("CP932: half-width kana right after a Latin word")
            << QByteArray("PC\xbf\xcc\xc4") << QStringLiteral("PCｿﾌﾄ");
        QTest::newRow("CP932: NEC and IBM extensions")
            << QByteArray("\x87\x40\xfb\xfc") << QStringLiteral("①髙");
        // Japanese puts katakana, punctuation and kanji right after Latin words; their second
        // bytes are often letters.
        QTest::newRow("CP932: katakana after a Latin word")
            << QByteArray("Apple\x83\x58\x83\x67\x83\x41") << QStringLiteral("Appleストア");
        QTest::newRow("CP932: a kanji after a Latin word")
            << QByteArray("Mac\x97\x70") << QStringLiteral("Mac用");
        QTest::newRow("CP932: commas between letters") << QByteArray("A\x81\x41"
                                                                     "B\x81\x41"
                                                                     "C")
                                                       << QStringLiteral("A、B、C");
        QTest::newRow("CP932: CR LF becomes LF")
            << QByteArray("\x83\x65\x83\x58\x83\x67\r\n\x91\x97\x90\x4d")
            << QStringLiteral("テスト\n送信");
        QTest::newRow("1252: CR LF becomes LF, a lone CR stays")
            << QByteArray("caf\xe9\r\nx\ry") << QStringLiteral("café\nx\ry");
        QTest::newRow("UTF-8 is never touched, CR LF included")
            << QByteArray("日本語\r\n") << QStringLiteral("日本語\r\n");
    }
    void guessesTheCodePage() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, pasted);
        QCOMPARE(QString::fromUtf8(utf8ForPasting(bytes)), pasted);
    }

    // What the peer is known to send wins where the bytes read cleanly in it, ASCII and its
    // CR LF included; where they do not, the guess decides.
    void knownCodePageWins_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<CodePage>>("known");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<CodePage>("chosen");
        QTest::newRow("CP932 peer, ASCII with CR LF")
            << QByteArray("a\r\nb") << std::optional(CodePage::Cp932) << QStringLiteral("a\nb")
            << CodePage::Cp932;
        QTest::newRow("1252 peer, ASCII with CR LF")
            << QByteArray("a\r\nb") << std::optional(CodePage::Windows1252)
            << QStringLiteral("a\nb") << CodePage::Windows1252;
        QTest::newRow("CP932 peer, kanji between letters")
            << QByteArray("r\xe9sum\xe9s") << std::optional(CodePage::Cp932)
            << QStringLiteral("r駸um駸") << CodePage::Cp932;
        QTest::newRow("1252 peer, bytes that would read as CP932")
            << QByteArray("\x93\xfa\x96\x7b") << std::optional(CodePage::Windows1252)
            << QStringLiteral("“ú–{") << CodePage::Windows1252;
        QTest::newRow("CP932 peer, bytes invalid in CP932")
            << QByteArray("caf\xe9") << std::optional(CodePage::Cp932) << QStringLiteral("café")
            << CodePage::Windows1252;
        QTest::newRow("CP932 peer, a private-use character in CP932")
            << QByteArray("Se\xf1or") << std::optional(CodePage::Cp932) << QStringLiteral("Señor")
            << CodePage::Windows1252;
        QTest::newRow("1252 peer, unassigned bytes and clean CP932")
            << QByteArray("\x81\x40") << std::optional(CodePage::Windows1252)
            << QStringLiteral("\u3000") << CodePage::Cp932;
    }
    void knownCodePageWins() {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<CodePage>, known);
        QFETCH(QString, pasted);
        QFETCH(CodePage, chosen);
        QCOMPARE(QString::fromUtf8(utf8ForPasting(bytes, known)), pasted);
        QCOMPARE(charset::likelyCodePage(bytes, known), chosen);
    }

    void utf8ForPastingDecodesWhatIsNoUtf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("ASCII") << QByteArray("abc\r\n") << QStringLiteral("abc\r\n");
        // These bytes would also decode as CP932, to other characters.
        QTest::newRow("UTF-8 is never touched") << QByteArray("日本語") << QStringLiteral("日本語");
        QTest::newRow("CP932") << QByteArray("\x93\xfa\x96\x7b\x8c\xea")
                               << QStringLiteral("日本語");
        QTest::newRow("CP932 with NEC and IBM extensions")
            << QByteArray("\x87\x40\xfb\xfc") << QStringLiteral("①髙");
        QTest::newRow("CP932 wave dash and half-width kana")
            << QByteArray("\x81\x60\xb1") << QStringLiteral("～ｱ");
        QTest::newRow("CP932 with a NUL inside")
            << QByteArray("\x93\xfa\0\x96\x7b", 5) << QStringLiteral("日") + QChar(0) + "本";
        QTest::newRow("Windows-1252")
            << QByteArray("caf\xe9 \x80\x93x\x94") << QStringLiteral("café €“x”");
        QTest::newRow("Windows-1252's unassigned bytes keep their code points")
            << QByteArray("\x81\x8d\x8f\x90\x9d")
            << QString::fromUcs4(U"\u0081\u008d\u008f\u0090\u009d");
        QTest::newRow("a CP932 lead byte at the end is Windows-1252")
            << QByteArray("\x82\xa0\x82") << QStringLiteral("‚\u00a0‚");
        QTest::newRow("CR LF become LF throughout a long text")
            << QByteArray("\x93\xfa\x96\x7b\r\n").repeated(200000)
            << QStringLiteral("日本\n").repeated(200000);
    }
    void utf8ForPastingDecodesWhatIsNoUtf8() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, pasted);
        QCOMPARE(utf8ForPasting(bytes), pasted.toUtf8());
    }

    // A text too large to decode at once is offered as its bytes; up to the limit it is
    // decoded.
    void utf8ForPastingLeavesAHugeTextAsItIs() {
        const QByteArray piece("caf\xe9 ok ");
        const QByteArray largest = piece.repeated(largestDecodedText / piece.size());
        QCOMPARE(largest.size(), largestDecodedText);
        QVERIFY(utf8ForPasting(largest) ==
                QStringLiteral("café ok ").repeated(largest.size() / piece.size()).toUtf8());
        const QByteArray larger = largest + piece;
        QVERIFY(utf8ForPasting(larger) == larger);
    }

    // One table serves both ways: every byte decodes and comes back as itself, and a C1
    // control that Windows-1252 has no byte for is '?'.
    void windows1252BothWays() {
        QByteArray every(256, Qt::Uninitialized);
        for (int byte = 0; byte < 256; ++byte)
            every[byte] = static_cast<char>(byte);
        const QString decoded = charset::fromWindows1252(every);
        QCOMPARE(decoded.size(), 256);
        QCOMPARE(decoded[0x41], QChar(u'A'));
        QCOMPARE(decoded[0x80], QChar(0x20AC));
        QCOMPARE(decoded[0x9F], QChar(0x0178));
        QCOMPARE(decoded[0xE9], QChar(0x00E9));
        QCOMPARE(charset::toWindows1252(decoded), every);
        QCOMPARE(charset::toWindows1252(QString(QChar(0x80))), QByteArray("?"));
    }
};

QTEST_GUILESS_MAIN(TestCodePages)
#include "tst_codepages.moc"
