/*
 * Checks how arriving texts become notices for the user, and the text helpers those notices are
 * worded with. ArrivalDigest takes the time as an argument, so the tests play the clock and the
 * timer themselves: add may answer with a notice at once, otherwise dueAt says when due will have
 * one for what is waiting. The later tests are independent of the digest and cover the one-line
 * preview, the decoded head of a long text and the wording of sizes.
 */
#include "core/ArrivalDigest.h"
#include "core/ShownText.h"

#include <QTest>
#include <optional>

Q_DECLARE_METATYPE(std::optional<charset::CodePage>)

using core::ArrivalDigest;

class TestArrivalDigest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aQuietTextIsToldAtOnce() {
        ArrivalDigest digest;
        const auto notice = digest.add({"pc1", 5, "hello"}, 1000);
        QVERIFY(notice);
        QCOMPARE(notice->summary, QStringLiteral("pc1 — 5 bytes"));
        QCOMPARE(notice->body, QStringLiteral("hello"));
        QVERIFY(!notice->offersTake);
        // Nothing is waiting after a text told at once, so no timer has to be set.
        QVERIFY(!digest.dueAt());
        // Once the spacing has passed, the next is told at once too.
        QVERIFY(digest.add({"pc1", 1, "x"}, 1000 + ArrivalDigest::spacing));
    }

    // The first text is told at time 0 and the other 19 wait. The last arrives at 19 × 50 = 950,
    // so told stays at 1 only while the spacing is longer than that.
    void aBurstBecomesOneNotice() {
        ArrivalDigest digest;
        int told = 0;
        qint64 now = 0;
        // 20 texts from three computers, 50 ms apart, the timer firing when it is due.
        for (int i = 0; i < 20; ++i, now += 50) {
            // The timer is played before the add, so a notice that is due goes out ahead of the
            // next text.
            if (const auto at = digest.dueAt(); at && *at <= now)
                told += digest.due(now) ? 1 : 0;
            told += digest.add({QStringLiteral("pc%1").arg(i % 3), 10, "t"}, now) ? 1 : 0;
        }
        QCOMPARE(told, 1);
        const qint64 at = *digest.dueAt();
        // The wait runs from the notice told at 0; later arrivals do not push it back.
        QCOMPARE(at, ArrivalDigest::spacing);
        // A call one step early gives nothing and must not lose the waiting texts, which the next
        // call still counts.
        QVERIFY(!digest.due(at - 1));
        const auto burst = digest.due(at);
        QVERIFY(burst);
        QCOMPARE(burst->summary, QStringLiteral("19 texts from 3 computers"));
        QVERIFY(!burst->offersTake);
        QVERIFY(!digest.dueAt());
    }

    // One waiting text gets the sender and size wording instead of a count, and its fourth field,
    // true here, comes through as offersTake.
    void aSingleWaitingTextIsToldAsItself() {
        ArrivalDigest digest;
        QVERIFY(digest.add({"pc1", 1, "a"}, 0));
        QVERIFY(!digest.add({"192.0.2.7", 2048, "second", true}, 100));
        const auto notice = digest.due(ArrivalDigest::spacing);
        QVERIFY(notice);
        QCOMPARE(notice->summary, QStringLiteral("192.0.2.7 — 2.0 KiB"));
        QVERIFY(notice->offersTake);
    }

    void theShownLine_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("characters");
        QTest::addColumn<QString>("shown");
        QTest::newRow("first line only") << QByteArray("one\r\ntwo") << 80 << QStringLiteral("one");
        QTest::newRow("leading line ends skipped")
            << QByteArray("\n\r\nthird") << 80 << QStringLiteral("third");
        // Controls below 0x20 are shown as the character at 0x2400 plus their code, so ESC, 1B,
        // becomes U+241B. DEL has its own picture, U+2421, and the C1 control becomes U+FFFD.
        QTest::newRow("controls made visible")
            << QByteArray("a\x1b[201~\tb\x07\x7f\xc2\x9b") << 80
            << QStringLiteral("a\u241b[201~\u2409b\u2407\u2421\ufffd");
        // The sushi sign takes two QChars, so a limit counted in QChars would cut one character
        // too early. The ellipsis comes on top of the four.
        QTest::newRow("cut after four characters, a pair counting once")
            << QStringLiteral("🍣日本語です").toUtf8() << 4 << QStringLiteral("🍣日本語…");
        // A text exactly at the limit gets no ellipsis.
        QTest::newRow("four characters are not cut")
            << QByteArray("abcd") << 4 << QStringLiteral("abcd");
    }
    void theShownLine() {
        QFETCH(QByteArray, text);
        QFETCH(int, characters);
        QTEST(core::shownLine(text, characters), "shown");
    }

    // A long text's head is cut at a character, in the code page it is in, and decoded once.
    void aLongTextsHeadKeepsItsCharacters_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<charset::CodePage>>("codePage");
        QTest::addColumn<QString>("character");
        QTest::newRow("UTF-8") << QStringLiteral("日").toUtf8()
                               << std::optional<charset::CodePage>() << QStringLiteral("日");
        QTest::newRow("CP932") << QByteArray("\x93\xfa") << std::optional(charset::CodePage::Cp932)
                               << QStringLiteral("日");
        QTest::newRow("Windows-1252")
            << QByteArray("\xe9") << std::optional(charset::CodePage::Windows1252)
            << QStringLiteral("é");
    }
    void aLongTextsHeadKeepsItsCharacters() {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<charset::CodePage>, codePage);
        QFETCH(QString, character);
        // An odd start, so that 4096 bytes fall inside a character of two or three bytes.
        const core::ReceivedText text{"\n" + QByteArray("x") + bytes.repeated(5000), codePage};
        // The leading line end is skipped, so the head starts at the x.
        const QString head = QString::fromUtf8(core::utf8Head(text));
        QVERIFY(head.startsWith(QStringLiteral("x") + character));
        QVERIFY(!head.contains(QChar::ReplacementCharacter));
        // Both test characters fit in one QChar, so the head's size less the x is their number. A
        // cut or wrongly decoded character anywhere would break the match.
        QCOMPARE(head.mid(1), character.repeated(head.size() - 1));
        // Without a lower bound, a head of only a few characters would pass the checks above.
        QVERIFY(head.size() > 1000);
    }

    void sizes_data() {
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<QString>("text");
        // The casts give the value the column's exact type, which a plain int would not match.
        QTest::newRow("one") << qsizetype(1) << QStringLiteral("1 byte");
        QTest::newRow("bytes") << qsizetype(1023) << QStringLiteral("1023 bytes");
        // 3482 / 1024 is about 3.4004, shown with one decimal; 1023 above is the last size still
        // told in bytes.
        QTest::newRow("KiB") << qsizetype(3482) << QStringLiteral("3.4 KiB");
        QTest::newRow("MiB") << qsizetype(64) * 1024 * 1024 << QStringLiteral("64.0 MiB");
    }
    void sizes() {
        QFETCH(qsizetype, bytes);
        QTEST(core::sizeText(bytes), "text");
    }
};

QTEST_GUILESS_MAIN(TestArrivalDigest)
#include "tst_arrivaldigest.moc"
