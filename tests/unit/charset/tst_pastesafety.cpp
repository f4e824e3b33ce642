/*
 * Checks that withoutTerminalControls drops the control characters a terminal would act on and
 * keeps the other bytes as they were. A row gives a text, its code page (an empty optional for
 * UTF-8), the bytes expected back and how many controls were removed. The code page matters
 * because one byte between 0x80 and 0x9F can be a control, a printable sign or half of a
 * character. Short rows settle which characters count as controls; the long ones repeat the
 * question around the sixteen-byte blocks.
 */
#include "charset/PasteSafety.h"

#include <QTest>
#include <optional>

using charset::CodePage;
using charset::withoutTerminalControls;

Q_DECLARE_METATYPE(std::optional<CodePage>)

class TestPasteSafety : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void controlsAreLeftOut_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::optional<CodePage>>("codePage");
        QTest::addColumn<QByteArray>("safe");
        QTest::addColumn<int>("removed");
        const std::optional<CodePage> utf8;
        const std::optional cp932(CodePage::Cp932);
        const std::optional windows1252(CodePage::Windows1252);
        // The explicit size keeps the NUL and the b, since a QByteArray made from the bare literal
        // would end at the NUL.
        const QByteArray nul("a\0b", 3);

        // ESC [201~ is what tells a terminal that a paste is over. Removing the ESC alone is
        // enough: the rest is left as plain characters, and the count is 1.
        QTest::newRow("a bracketed paste ended early")
            << QByteArray("ls\x1b[201~rm -rf ~\n") << utf8 << QByteArray("ls[201~rm -rf ~\n") << 1;
        // C2 9B is one character, U+009B, so its two bytes count once and the total is 4. The
        // literal is split because b, c, d and 2 would otherwise be read as further hex digits of
        // the escapes.
        QTest::newRow("BEL, BS, DEL and a C1 CSI") << QByteArray("a\x07"
                                                                 "b\x08"
                                                                 "c\x7f"
                                                                 "d\xc2\x9b"
                                                                 "2J")
                                                   << utf8 << QByteArray("abcd2J") << 4;
        QTest::newRow("tabs and line ends stay exactly")
            << QByteArray("a\tb\r\nc\nd\re") << utf8 << QByteArray("a\tb\r\nc\nd\re") << 0;
        QTest::newRow("NUL stays") << nul << utf8 << nul << 0;
        // U+00A0 comes right after the last C1 control, U+009F. The other characters have UTF-8
        // bytes between 0x80 and 0x9F, such as the 82 in €, which are no controls there.
        QTest::newRow("printable neighbours of C1 stay")
            << QStringLiteral("\u00a0é日本€🍣").toUtf8() << utf8
            << QStringLiteral("\u00a0é日本€🍣").toUtf8() << 0;
        QTest::newRow("only controls") << QByteArray("\x1b\x1b\x05") << utf8 << QByteArray() << 3;
        // 9B without a C2 before it is not U+009B in UTF-8, so it stays, and only the ESC goes.
        QTest::newRow("not UTF-8: each byte judged alone")
            << QByteArray("\x9b\xff\x1b") << utf8 << QByteArray("\x9b\xff") << 1;
        // ロ is 83 8D, whose second byte is no control in CP932.
        QTest::newRow("CP932 second bytes in 0x80-0x9F stay")
            << QByteArray("\x83\x8d\x1b[0m\x83\x9b") << cp932 << QByteArray("\x83\x8d[0m\x83\x9b")
            << 1;
        QTest::newRow("CP932 lone 0x80 is U+0080") << QByteArray("a\x80"
                                                                 "b")
                                                   << cp932 << QByteArray("ab") << 1;
        // A lead byte with nothing after it must neither be dropped nor make the scan read past
        // the end.
        QTest::newRow("CP932 lead byte at the end stays")
            << QByteArray("a\x83") << cp932 << QByteArray("a\x83") << 0;
        // 9B is the sign › here, not the CSI it would be as U+009B.
        QTest::newRow("Windows-1252 punctuation in 0x80-0x9F stays")
            << QByteArray("\x80\x85\x93q\x94\x9b") << windows1252
            << QByteArray("\x80\x85\x93q\x94\x9b") << 0;
        // Five unassigned bytes and the ESC make 6.
        QTest::newRow("Windows-1252 unassigned bytes read as C1")
            << QByteArray("a\x81\x8d\x8f\x90\x9d\x1b"
                          "b")
            << windows1252 << QByteArray("ab") << 6;
        // Long plain runs are judged sixteen bytes at a time: controls at and across the bounds.
        const QByteArray plain("0123456789abcdefghijklmnopqrstuv");
        // The plain text is 32 bytes, two full blocks. Inserting at 15 fills the last place of the
        // first one; the copy is needed because insert changes its object.
        QTest::newRow("long: ESC last of the first block")
            << QByteArray(plain).insert(15, '\x1b') << utf8 << plain << 1;
        QTest::newRow("long: ESC first of the second block")
            << QByteArray(plain).insert(16, '\x1b') << utf8 << plain << 1;
        // C2 lands at 15 and 9B at 16, so neither block holds the whole control.
        QTest::newRow("long: a C1 CSI across the bound")
            << QByteArray(plain).insert(15, "\xc2\x9b") << utf8 << plain << 1;
        // Sixteen bytes make exactly one block, with the ESC at index 5 among controls that stay.
        // The sizes are given because of the NUL inside.
        QTest::newRow("long: ESC beside the line ends and tabs that stay")
            << QByteArray("ab\r\n\t\x1b\n\0cdefghij", 16) << utf8
            << QByteArray("ab\r\n\t\n\0cdefghij", 15) << 1;
        QTest::newRow("long: DEL amid it")
            << QByteArray(plain).insert(13, '\x7f') << utf8 << plain << 1;
        // The DEL is byte 33, left over after two full blocks.
        QTest::newRow("long: DEL as the very last byte") << plain + '\x7f' << utf8 << plain << 1;
        // 7E is also a printable ASCII byte, so a plain run must not be taken to start at it: it
        // belongs to the 83 before it.
        QTest::newRow("long: CP932 lead byte before a plain run keeps its pair")
            << QByteArray("\x83\x7e") + plain + "\x1b" << cp932 << QByteArray("\x83\x7e") + plain
            << 1;
        QTest::newRow("long: Windows-1252 unassigned byte amid a plain run")
            << QByteArray(plain).insert(12, '\x9d') << windows1252 << plain << 1;
        // Eight characters of three bytes put the BEL at index 24, and the bound at 16 falls
        // inside the sixth character.
        QTest::newRow("long: Japanese UTF-8 and a BEL after it")
            << QStringLiteral("日本語のテキスト").toUtf8() + "\x07" << utf8
            << QStringLiteral("日本語のテキスト").toUtf8() << 1;
    }
    void controlsAreLeftOut() {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<CodePage>, codePage);
        const charset::PasteSafeText safe = withoutTerminalControls(text, codePage);
        QTEST(safe.bytes, "safe");
        // The cast matches the int column, as QTEST needs the same type on both sides.
        QTEST(static_cast<int>(safe.removed), "removed");
    }
};

QTEST_GUILESS_MAIN(TestPasteSafety)
#include "tst_pastesafety.moc"
