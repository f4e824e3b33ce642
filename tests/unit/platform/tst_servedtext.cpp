/*
 * Checks how held bytes, with or without a known code page, are served for a requested clipboard
 * type, and how bytes received from another program are cut and converted. Both tests are
 * data-driven: Qt Test fills a table from the slot ending in _data, then runs the slot of the same
 * name once per row, where QFETCH looks up columns by name and type.
 */
#include "platform/ServedText.h"

#include <QTest>
#include <optional>

using charset::CodePage;

// Lets the optionals be stored in QVariant, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(std::optional<CodePage>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

class TestServedText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What each clipboard type serves of a held text, in both window systems.
    void servesEachType_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<CodePage>>("codePage");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<std::optional<QByteArray>>("served");
        QTest::addColumn<bool>("latin1Holds");
        // Each second byte is an ASCII letter (65 4c 58 67 = eLXg), so the same bytes are also
        // readable as Windows-1252.
        const QByteArray kana("\x83\x65\x83\x4c\x83\x58\x83\x67\r\n"); // テキスト in CP932
        const QByteArray kanaUtf8 = QStringLiteral("\u30c6\u30ad\u30b9\u30c8\n").toUtf8();
        const std::optional<CodePage> none;
        QTest::newRow("charset named in capitals")
            << kana << std::optional(CodePage::Cp932) << QByteArray("text/plain;charset=UTF-8")
            << std::optional(kanaUtf8) << false;
        QTest::newRow("UTF8_STRING")
            << kana << none << QByteArray("UTF8_STRING") << std::optional(kanaUtf8) << false;
        QTest::newRow("TEXT as UTF-8")
            << kana << none << QByteArray("TEXT") << std::optional(kanaUtf8) << false;
        // The bytes are UTF-8: é becomes the single byte E9, while € has no place in Latin-1 and
        // turns into "?", so latin1Holds is false.
        QTest::newRow("STRING replaces what Latin-1 lacks")
            << QByteArray("caf\xc3\xa9 \xe2\x82\xac") << none << QByteArray("STRING")
            << std::optional(QByteArray("caf\xe9 ?")) << false;
        QTest::newRow("STRING of a Windows-1252 peer")
            << QByteArray("caf\xe9\r\n") << std::optional(CodePage::Windows1252)
            << QByteArray("STRING") << std::optional(QByteArray("caf\xe9\n")) << true;
        // The code page judged as the text came stands, even where a guess would differ.
        QTest::newRow("a judged code page is not guessed again")
            << kana << std::optional(CodePage::Windows1252) << QByteArray("UTF8_STRING")
            << std::optional(QStringLiteral("\u0192e\u0192L\u0192X\u0192g\n").toUtf8()) << false;
        // Even with a known code page nothing is converted here, and the CR LF stays too.
        QTest::newRow("text/plain keeps the bytes")
            << kana << std::optional(CodePage::Cp932) << QByteArray("text/plain")
            << std::optional(kana) << false;
        // An empty optional means the type is not served, as distinct from serving an empty text.
        QTest::newRow("no text type")
            << kana << none << QByteArray("image/png") << std::optional<QByteArray>() << false;
    }
    void servesEachType() {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<CodePage>, codePage);
        QFETCH(QByteArray, type);
        QFETCH(std::optional<QByteArray>, served);
        QFETCH(bool, latin1Holds);
        platform::ServedText text(bytes, codePage);
        QCOMPARE(text.as(type), served);
        QCOMPARE(text.latin1HoldsText(), latin1Holds);
    }

    void textServedByAnotherProgram_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isLatin1String");
        QTest::addColumn<QByteArray>("text");
        // The explicit length keeps the bytes after the NUL; without it QByteArray would itself
        // stop there and the cut would go untested.
        QTest::newRow("cut at the first NUL")
            << QByteArray("ab\0cd", 5) << false << QByteArray("ab");
        QTest::newRow("a NUL first: no text") << QByteArray("\0ab", 3) << false << QByteArray();
        // Both steps show here: the cut drops "\0x", then E9 becomes C3 A9.
        QTest::newRow("STRING is Latin-1")
            << QByteArray("caf\xe9\0x", 6) << true << QByteArray("caf\xc3\xa9");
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

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestServedText)
#include "tst_servedtext.moc"
