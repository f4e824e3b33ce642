/*
 * Checks what one text from a peer teaches about the encoding that peer sends in. A row gives the
 * text and the peer's history before it; lessonOf takes both and answers whether the text tells
 * anything, which reading it gets and what the history is afterwards. The rows go from texts
 * without evidence, through agreeing and contradicting ones, to texts longer than the head that is
 * judged. The history goes in and comes out as a value, so no row depends on another.
 */
#include "charset/Lesson.h"

#include <QTest>
#include <optional>

using charset::CodePage;
using charset::judgedBytes;
using charset::lessonOf;
using charset::PeerHistory;

Q_DECLARE_METATYPE(std::optional<CodePage>)
Q_DECLARE_METATYPE(PeerHistory)

class TestLesson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whatATextTellsOfItsSender_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<PeerHistory>("before");
        QTest::addColumn<bool>("tells");
        QTest::addColumn<std::optional<CodePage>>("reading");
        QTest::addColumn<PeerHistory>("after");
        // An empty optional stands for UTF-8, as a reading and in a history alike.
        const std::optional<CodePage> utf8;
        const std::optional cp932(CodePage::Cp932);
        const std::optional windows1252(CodePage::Windows1252);
        const QByteArray kanji("\x93\xfa\x96\x7b\x8c\xea");
        QTest::newRow("ASCII tells nothing")
            << QByteArray("plain text\r\n") << PeerHistory{} << false << utf8 << PeerHistory{};
        // Reading and telling are separate answers: with no evidence in the text the reading comes
        // from the history, whose count stays at 3.
        QTest::newRow("ASCII is read as the peer's texts were")
            << QByteArray("plain") << PeerHistory{cp932, 3} << false << cp932
            << PeerHistory{cp932, 3};
        QTest::newRow("DEL is ASCII") << QByteArray("a\x7f\r\n") << PeerHistory{cp932, 3} << false
                                      << cp932 << PeerHistory{cp932, 3};
        QTest::newRow("UTF-8 is another copy of the program")
            << QStringLiteral("日本語").toUtf8() << PeerHistory{} << true << utf8
            << PeerHistory{utf8, 1};
        QTest::newRow("CP932") << kanji << PeerHistory{} << true << cp932 << PeerHistory{cp932, 1};
        QTest::newRow("Windows-1252") << QByteArray("caf\xe9") << PeerHistory{} << true
                                      << windows1252 << PeerHistory{windows1252, 1};
        QTest::newRow("a text that agrees adds to the history")
            << kanji << PeerHistory{cp932, 3} << true << cp932 << PeerHistory{cp932, 4};
        // A contradicting text halves the count, so 3 becomes 1 and the peer stays CP932, although
        // this text itself is read as UTF-8.
        QTest::newRow("one text does not overturn three")
            << QStringLiteral("日本語").toUtf8() << PeerHistory{cp932, 3} << true << utf8
            << PeerHistory{cp932, 1};
        // Nine bytes repeated judgedBytes times still count as one text: 1000 is halved once, to
        // 500.
        QTest::newRow("nor a thousand, whatever its length")
            << QStringLiteral("日本語").toUtf8().repeated(judgedBytes) << PeerHistory{cp932, 1000}
            << true << utf8 << PeerHistory{cp932, 500};
        // Half of 1 rounds down to 0, and the text's own reading then takes over with a count of
        // 1.
        QTest::newRow("it does overturn one")
            << QStringLiteral("日本語").toUtf8() << PeerHistory{cp932, 1} << true << utf8
            << PeerHistory{utf8, 1};
        // The part ends after a lead byte: as Windows-1252 it would read “ú–{Œ.
        QTest::newRow("a character cut short is no evidence")
            << QByteArray("\x93\xfa\x96\x7b\x8c") << PeerHistory{cp932, 3} << true << cp932
            << PeerHistory{cp932, 4};
        // E6 97 starts a three-byte character whose last byte is missing. What remains is ASCII,
        // so nothing is learnt.
        QTest::newRow("nor is it in UTF-8")
            << QByteArray("abc\xe6\x97") << PeerHistory{} << false << utf8 << PeerHistory{};
        QTest::newRow("only the head is judged: ASCII first")
            << QByteArray(judgedBytes, ' ') + "\x93\xfa" << PeerHistory{} << false << utf8
            << PeerHistory{};
        // The head's end falls inside a character.
        QTest::newRow("long UTF-8 with no ASCII")
            << QByteArray("xx") + QStringLiteral("あ").toUtf8().repeated(judgedBytes / 3)
            << PeerHistory{} << true << utf8 << PeerHistory{utf8, 1};
        // The second byte 41 is also the letter A, so pairs must be kept together to be judged.
        // The leading x shifts them by one byte.
        QTest::newRow("long CP932 with no ASCII")
            << QByteArray("x") + QByteArray("\x83\x41").repeated(judgedBytes) << PeerHistory{}
            << true << cp932 << PeerHistory{cp932, 1};
    }
    void whatATextTellsOfItsSender() {
        QFETCH(QByteArray, text);
        QFETCH(PeerHistory, before);
        QFETCH(PeerHistory, after);
        const charset::Lesson lesson = lessonOf(text, before);
        QTEST(lesson.tells, "tells");
        QTEST(lesson.reading, "reading");
        QCOMPARE(lesson.after.codePage, after.codePage);
        QCOMPARE(lesson.after.texts, after.texts);
    }
};

QTEST_GUILESS_MAIN(TestLesson)
#include "tst_lesson.moc"
