#include "charset/Lesson.h"
#include "charset/PastedText.h"
#include "charset/Windows1252.h"

#include <QTest>
#include <optional>

using charset::CodePage;
using charset::largestDecodedText;
using charset::PeerHistory;
using charset::utf8ForPasting;

Q_DECLARE_METATYPE(std::optional<CodePage>)
Q_DECLARE_METATYPE(PeerHistory)

namespace {

// What the clipboard offers for a text, read as its lesson says.
QString pasted(const QByteArray& bytes, PeerHistory history = {}) {
    return QString::fromUtf8(utf8ForPasting(bytes, charset::lessonOf(bytes, history).reading));
}

QByteArray cp932(const char* bytes) {
    return QByteArray(bytes);
}

} // namespace

class TestCodePages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A peer's first text: Windows-1252 texts that CP932 would also read, and Japanese texts
    // that Windows-1252 would, beside one another.
    void readsAFirstText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("1252: a private-use character in CP932")
            << QByteArray("Se\xf1or") << QStringLiteral("Señor");
        QTest::newRow("1252: kanji wedged between letters")
            << QByteArray("r\xe9sum\xe9s") << QStringLiteral("résumés");
        QTest::newRow("1252: a kanji in the middle of a word")
            << QByteArray("S\xe3o Paulo") << QStringLiteral("São Paulo");
        QTest::newRow("1252: a sign that CP932 reads as a lone half-width kana")
            << QByteArray("\xbd pinte") << QStringLiteral("½ pinte");
        QTest::newRow("1252: invalid in CP932")
            << QByteArray("caf\xe9 \x80 na\xefve") << QStringLiteral("café € naïve");
        QTest::newRow("1252: a CP932 lead byte at the end")
            << QByteArray("caf\xe9") << QStringLiteral("café");
        QTest::newRow("1252: quotes") << QByteArray("\x93Hi\x94") << QStringLiteral("“Hi”");
        QTest::newRow("1252: a capital letter reads as a lone half-width kana")
            << QByteArray("\xc4rger") << QStringLiteral("Ärger");
        QTest::newRow("1252: sharp s inside a word") << QByteArray("Stra\xdf"
                                                                   "e")
                                                     << QStringLiteral("Straße");
        QTest::newRow("CP932: kanji") << cp932("\x93\xfa\x96\x7b\x8c\xea\x83\x65\x83\x4c"
                                               "\x83\x58\x83\x67")
                                      << QStringLiteral("日本語テキスト");
        QTest::newRow("CP932: half-width kana")
            << cp932("\xb6\xc0\xb6\xc5") << QStringLiteral("ｶﾀｶﾅ");
        QTest::newRow("CP932: half-width kana right after a Latin word")
            << cp932("PC\xbf\xcc\xc4") << QStringLiteral("PCｿﾌﾄ");
        QTest::newRow("CP932: NEC and IBM extensions")
            << cp932("\x87\x40\x8a\xc7\x97\x9d\xfb\xfc") << QStringLiteral("①管理髙");
        // Japanese puts katakana, punctuation and kanji right beside Latin words; their second
        // bytes are often letters.
        QTest::newRow("CP932: katakana after a Latin word")
            << cp932("Apple\x83\x58\x83\x67\x83\x41") << QStringLiteral("Appleストア");
        QTest::newRow("CP932: a kanji between Latin words, katakana after")
            << cp932("iPhone\x97\x70USB\x83\x50\x81\x5b\x83\x75\x83\x8b")
            << QStringLiteral("iPhone用USBケーブル");
        QTest::newRow("CP932: one kanji between Latin words") << cp932("SQLite\x97\x70"
                                                                       "DB")
                                                              << QStringLiteral("SQLite用DB");
        QTest::newRow("CP932: kanji between letters and digits")
            << cp932("CPU\x8e\x67\x97\x70\x97\xa6"
                     "90%")
            << QStringLiteral("CPU使用率90%");
        QTest::newRow("CP932: commas between letters") << cp932("A\x81\x41"
                                                                "B\x81\x41"
                                                                "C")
                                                       << QStringLiteral("A、B、C");
        QTest::newRow("CP932: CR LF becomes LF")
            << cp932("\x83\x65\x83\x58\x83\x67\r\n\x91\x97\x90\x4d")
            << QStringLiteral("テスト\n送信");
        QTest::newRow("1252: CR LF becomes LF, a lone CR stays")
            << QByteArray("caf\xe9\r\nx\ry") << QStringLiteral("café\nx\ry");
        QTest::newRow("UTF-8 is never touched, CR LF included")
            << QByteArray("日本語\r\n") << QStringLiteral("日本語\r\n");
        QTest::newRow("UTF-8 that reads as Windows-1252 letters")
            << QByteArray("S\xc3\xa3o Paulo") << QStringLiteral("São Paulo");
    }
    void readsAFirstText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(pasted(bytes), text);
    }

    // What a peer's texts taught before weighs for their reading, up to a bound: a text plain
    // in another reading still wins.
    void historyWeighs_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<PeerHistory>("history");
        QTest::addColumn<QString>("text");
        const PeerHistory cp932Peer{CodePage::Cp932, 3};
        const PeerHistory windowsPeer{CodePage::Windows1252, 3};
        QTest::newRow("CP932 peer, ASCII with CR LF")
            << QByteArray("a\r\nb") << cp932Peer << QStringLiteral("a\nb");
        QTest::newRow("1252 peer, ASCII with CR LF")
            << QByteArray("a\r\nb") << windowsPeer << QStringLiteral("a\nb");
        // The history's weight is bounded: one accented letter outweighs three texts, not
        // eight.
        QTest::newRow("CP932 peer of many texts: a part ending inside a character")
            << QByteArray("caf\xe9") << PeerHistory{CodePage::Cp932, 8} << QStringLiteral("caf");
        QTest::newRow("CP932 peer of three texts: the same bytes as a whole Windows-1252 text")
            << QByteArray("caf\xe9") << cp932Peer << QStringLiteral("café");
        QTest::newRow("1252 peer of many texts, bytes that would read as CP932")
            << QByteArray("\x93\xfa\x96\x7b") << PeerHistory{CodePage::Windows1252, 8}
            << QStringLiteral("“ú–{");
        QTest::newRow("1252 peer of three texts, bytes that read better as CP932")
            << QByteArray("\x93\xfa\x96\x7b") << windowsPeer << QStringLiteral("日本");
        QTest::newRow("CP932 peer, a private-use character in CP932")
            << QByteArray("Se\xf1or") << cp932Peer << QStringLiteral("Señor");
        QTest::newRow("CP932 peer, Windows-1252 that CP932 cannot read")
            << QByteArray("caf\xe9 na\xefve") << cp932Peer << QStringLiteral("café naïve");
        QTest::newRow("CP932 peer of many texts, UTF-8 from another copy of the program")
            << QByteArray("日本語") << PeerHistory{CodePage::Cp932, 100}
            << QStringLiteral("日本語");
        QTest::newRow("UTF-8 peer, a part ending inside a character")
            << QByteArray("日本\xe8\xaa") << PeerHistory{std::nullopt, 3} << QStringLiteral("日本");
    }
    void historyWeighs() {
        QFETCH(QByteArray, bytes);
        QFETCH(PeerHistory, history);
        QTEST(pasted(bytes, history), "text");
    }

    void utf8ForPastingDecodesWhatIsNoUtf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("ASCII") << QByteArray("abc\r\n") << QStringLiteral("abc\r\n");
        // These bytes would also decode as CP932, to other characters.
        QTest::newRow("UTF-8 is never touched") << QByteArray("日本語") << QStringLiteral("日本語");
        QTest::newRow("CP932") << cp932("\x93\xfa\x96\x7b\x8c\xea") << QStringLiteral("日本語");
        QTest::newRow("CP932 wave dash and half-width kana")
            << cp932("\x81\x60\xb1\xb2") << QStringLiteral("～ｱｲ");
        QTest::newRow("CP932 with a NUL inside")
            << QByteArray("\x93\xfa\0\x96\x7b", 5) << QStringLiteral("日") + QChar(0) + "本";
        QTest::newRow("Windows-1252")
            << QByteArray("caf\xe9 \x80\x93x\x94") << QStringLiteral("café €“x”");
        // Judged from its first byte beyond ASCII.
        QTest::newRow("Windows-1252 beyond a long ASCII head")
            << QByteArray(100000, ' ') + "caf\xe9 ok" << QString(100000, u' ') + "café ok";
        QTest::newRow("CR LF become LF throughout a long text")
            << QByteArray("\x93\xfa\x96\x7b\r\n").repeated(200000)
            << QStringLiteral("日本\n").repeated(200000);
    }
    void utf8ForPastingDecodesWhatIsNoUtf8() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, pasted);
        QCOMPARE(utf8ForPasting(bytes), pasted.toUtf8());
    }

    // A long Japanese text stays CP932 with what another reading would take as its own here
    // and there: a user-defined character, Windows-1252's unassigned bytes by the thousand
    // (、 is 81 41), a word that reads as accented letters.
    void aLongTextIsReadByItsWhole() {
        const QByteArray line = cp932("\x93\xfa\x96\x7b\x8c\xea\x81\x41\x83\x65\x83\x58\x83\x67"
                                      "\x81\x42\r\n");
        const QByteArray bytes = line.repeated(5000) + "\xf0\x40r\xe9sum\xe9s" + line;
        const charset::Lesson lesson = charset::lessonOf(bytes, {});
        QCOMPARE(lesson.reading, std::optional(CodePage::Cp932));
        const QString text = QString::fromUtf8(utf8ForPasting(bytes, lesson.reading));
        QVERIFY(text.startsWith(QStringLiteral("日本語、テスト。\n日本語")));
        QVERIFY(text.endsWith(QStringLiteral("r駸um駸日本語、テスト。\n")));
    }

    // What a part of a text shows is the head of what its whole shows read alike: a character
    // that the part's end cuts, or the CR of a CR LF, is left out or already the line end.
    void aPartShowsAHeadOfItsWhole_data() {
        QTest::addColumn<QByteArray>("whole");
        QTest::addColumn<int>("cut");
        QTest::addColumn<std::optional<CodePage>>("reading");
        QTest::addColumn<QString>("part");
        QTest::newRow("UTF-8 inside a character")
            << QByteArray("日本語") << 4 << std::optional<CodePage>() << QStringLiteral("日");
        QTest::newRow("UTF-8 after a lead byte")
            << QByteArray("ab日") << 3 << std::optional<CodePage>() << QStringLiteral("ab");
        QTest::newRow("CP932 after a lead byte")
            << cp932("\x93\xfa\x96\x7b") << 3 << std::optional(CodePage::Cp932)
            << QStringLiteral("日");
        QTest::newRow("CP932 after a second byte that looks like a lead byte")
            << cp932("\x81\x81\x93\xfa") << 2 << std::optional(CodePage::Cp932)
            << QStringLiteral("＝");
        QTest::newRow("CP932 between CR and LF")
            << cp932("\x93\xfa\r\n\x96\x7b") << 3 << std::optional(CodePage::Cp932)
            << QStringLiteral("日\n");
        QTest::newRow("Windows-1252 after any byte")
            << QByteArray("caf\xe9s") << 4 << std::optional(CodePage::Windows1252)
            << QStringLiteral("café");
    }
    void aPartShowsAHeadOfItsWhole() {
        QFETCH(QByteArray, whole);
        QFETCH(int, cut);
        QFETCH(std::optional<CodePage>, reading);
        const QByteArray part = utf8ForPasting(whole.left(cut), reading);
        QTEST(QString::fromUtf8(part), "part");
        QVERIFY(utf8ForPasting(whole, reading).startsWith(part));
    }

    // A text too large to decode at once is offered as its bytes; up to the limit it is
    // decoded.
    void utf8ForPastingLeavesAHugeTextAsItIs() {
        const QByteArray piece("caf\xe9 ok ");
        const QByteArray largest = piece.repeated(largestDecodedText / piece.size());
        QCOMPARE(largest.size(), largestDecodedText);
        QVERIFY(utf8ForPasting(largest, CodePage::Windows1252) ==
                QStringLiteral("café ok ").repeated(largest.size() / piece.size()).toUtf8());
        const QByteArray larger = largest + piece;
        QVERIFY(utf8ForPasting(larger, CodePage::Windows1252) == larger);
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
        // An unassigned byte keeps its code point, as Windows decodes it.
        QCOMPARE(decoded[0x81], QChar(0x81));
        QCOMPARE(decoded[0x9F], QChar(0x0178));
        QCOMPARE(decoded[0xE9], QChar(0x00E9));
        QCOMPARE(charset::toWindows1252(decoded).bytes, every);
        QCOMPARE(charset::toWindows1252(decoded).replaced, 0);
        QCOMPARE(charset::toWindows1252(QString(QChar(0x80))).bytes, QByteArray("?"));
    }
};

QTEST_GUILESS_MAIN(TestCodePages)
#include "tst_codepages.moc"
