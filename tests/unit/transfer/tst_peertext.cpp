/*
 * Checks the bytes a text becomes on its way to a peer, and which strings are accepted as a peer's
 * address. Without a code page the UTF-8 goes out unchanged; with one the text is re-encoded, bare
 * LFs become CR LF, and the result also counts the characters replaced by a question mark. The
 * address rows go through PeerAddress::fromString, and the accepted ones must come back unchanged
 * from toString.
 */
#include "transfer/PeerAddress.h"
#include "transfer/PeerText.h"

#include <QTest>
#include <optional>

using charset::CodePage;
using transfer::PeerAddress;

Q_DECLARE_METATYPE(std::optional<CodePage>)

class TestPeerText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textForPeer_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<CodePage>>("codePage");
        QTest::addColumn<QByteArray>("sent");
        // How many characters became '?'.
        QTest::addColumn<int>("replaced");
        QTest::newRow("UTF-8 goes as it is, LF and all")
            << QStringLiteral("テスト\n送信") << std::optional<CodePage>()
            << QByteArray("\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\n\xe9\x80\x81\xe4\xbf\xa1") << 0;
        QTest::newRow("CP932 with CR LF")
            << QStringLiteral("テスト\n送信") << std::optional(CodePage::Cp932)
            << QByteArray("\x83\x65\x83\x58\x83\x67\r\n\x91\x97\x90\x4d") << 0;
        // Only an LF with no CR before it gains one: the first line end stays two bytes, the CR
        // before c is left alone, and the two LFs at the end become two CR LF pairs.
        QTest::newRow("CR LF stays one line end, a lone CR stays")
            << QStringLiteral("a\r\nb\rc\n\n") << std::optional(CodePage::Cp932)
            << QByteArray("a\r\nb\rc\r\n\r\n") << 0;
        QTest::newRow("CP932 extensions and half-width kana")
            << QStringLiteral("①髙ｶﾅ") << std::optional(CodePage::Cp932)
            << QByteArray("\x87\x40\xfb\xfc\xb6\xc5") << 0;
        // Windows' own table pairs these bytes with look-alike code points, so a conversion by
        // that table alone would give question marks here.
        QTest::newRow("CP932 takes the JIS forms of its characters")
            << QStringLiteral("〜−‖") << std::optional(CodePage::Cp932)
            << QByteArray("\x81\x60\x81\x7c\x81\x61") << 0;
        // The emoji is two UTF-16 units and four UTF-8 bytes but still one character, so the three
        // unmappable characters give three question marks and x survives.
        QTest::newRow("what CP932 cannot hold is ?, one for each character")
            << QStringLiteral("é€😀x") << std::optional(CodePage::Cp932) << QByteArray("???x") << 3;
        QTest::newRow("Windows-1252")
            << QStringLiteral("café € “x”\n") << std::optional(CodePage::Windows1252)
            << QByteArray("caf\xe9 \x80 \x93x\x94\r\n") << 0;
        QTest::newRow("what Windows-1252 cannot hold is ?")
            << QStringLiteral("日本😀ā") << std::optional(CodePage::Windows1252)
            << QByteArray("????") << 4;
        // Three question marks go out but only the sushi was replaced, so the count cannot be had
        // by counting question marks in the result.
        QTest::newRow("a question mark of the text's own is no replacement")
            << QStringLiteral("? 🍣?") << std::optional(CodePage::Windows1252) << QByteArray("? ??")
            << 1;
        QTest::newRow("Korean and sushi to CP932")
            << QStringLiteral("日本語 한국어 🍣") << std::optional(CodePage::Cp932)
            << QByteArray("\x93\xfa\x96\x7b\x8c\xea ??? ?") << 4;
        QTest::newRow("Japanese to Windows-1252")
            << QStringLiteral("日本語 ok") << std::optional(CodePage::Windows1252)
            << QByteArray("??? ok") << 3;
        QTest::newRow("empty") << QString() << std::optional(CodePage::Cp932) << QByteArray() << 0;
    }
    void textForPeer() {
        QFETCH(QString, text);
        QFETCH(std::optional<CodePage>, codePage);
        QFETCH(QByteArray, sent);
        QFETCH(int, replaced);
        const charset::Encoded encoded = transfer::textForPeer(text.toUtf8(), codePage);
        QCOMPARE(encoded.bytes, sent);
        QCOMPARE(encoded.replaced, replaced);
    }

    // A long text with one character CP932 cannot hold far inside keeps every other one.
    void unmappableInsideLongText() {
        // Seven characters, two bytes each in CP932: 7000 bytes, one question mark, then 7000
        // more. A byte lost or doubled around the replacement would break the comparison.
        const QString part = QStringLiteral("日本語テキスト");
        const QString text = part.repeated(500) + QStringLiteral("é") + part.repeated(500);
        const charset::Encoded sent = transfer::textForPeer(text.toUtf8(), CodePage::Cp932);
        const QByteArray encodedPart("\x93\xfa\x96\x7b\x8c\xea\x83\x65\x83\x4c\x83\x58\x83\x67");
        QCOMPARE(sent.bytes, encodedPart.repeated(500) + "?" + encodedPart.repeated(500));
        QCOMPARE(sent.replaced, 1);
    }

    void invalidUtf8IsQuestionMarks() {
        // The literal is split because a hex escape takes every hex digit after it and would
        // swallow the b. The byte 0xFF never occurs in valid UTF-8, and it counts as one
        // replacement.
        const charset::Encoded sent = transfer::textForPeer(QByteArray("a\xff"
                                                                       "b"),
                                                            CodePage::Cp932);
        QCOMPARE(sent.bytes, QByteArray("a?b"));
        QCOMPARE(sent.replaced, 1);
    }

    void addressFromString_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << QStringLiteral("192.0.2.7") << true;
        QTest::newRow("zeros") << QStringLiteral("0.0.0.0") << true;
        QTest::newRow("255") << QStringLiteral("255.255.255.255") << true;
        QTest::newRow("256") << QStringLiteral("1.2.3.256") << false;
        QTest::newRow("three parts") << QStringLiteral("1.2.3") << false;
        QTest::newRow("five parts") << QStringLiteral("1.2.3.4.5") << false;
        QTest::newRow("empty part") << QStringLiteral("1..3.4") << false;
        // A general number parser would take the sign, so each part has to be checked for digits
        // alone.
        QTest::newRow("sign") << QStringLiteral("1.+2.3.4") << false;
        QTest::newRow("blank") << QStringLiteral("1.2.3.4 ") << false;
        // The value 4 is in range; it is the length of the part that rules it out.
        QTest::newRow("long part") << QStringLiteral("1.2.3.0004") << false;
        QTest::newRow("name") << QStringLiteral("host") << false;
    }
    void addressFromString() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto address = PeerAddress::fromString(text);
        // QCOMPARE leaves the function when it fails, so the address below is read only when there
        // is one.
        QCOMPARE(address.has_value(), valid);
        if (valid)
            QCOMPARE(address->toString(), text);
    }
};

QTEST_GUILESS_MAIN(TestPeerText)
#include "tst_peertext.moc"
