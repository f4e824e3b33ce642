#include "charset/Lesson.h"

#include <QTest>
#include <optional>

using charset::CodePage;
using charset::judgedBytes;
using charset::lessonOf;

Q_DECLARE_METATYPE(std::optional<CodePage>)

class TestLesson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whatATextTellsOfItsSender_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::optional<CodePage>>("known");
        QTest::addColumn<bool>("tells");
        QTest::addColumn<std::optional<CodePage>>("codePage");
        const std::optional<CodePage> none;
        QTest::newRow("ASCII tells nothing")
            << QByteArray("plain text\r\n") << none << false << none;
        QTest::newRow("ASCII keeps what was learned")
            << QByteArray("plain") << std::optional(CodePage::Cp932) << false << none;
        QTest::newRow("UTF-8 is another copy of the program")
            << QStringLiteral("日本語").toUtf8() << none << true << none;
        QTest::newRow("UTF-8 from an address once a Windows peer's")
            << QStringLiteral("café").toUtf8() << std::optional(CodePage::Windows1252) << true
            << none;
        QTest::newRow("CP932") << QByteArray("\x93\xfa\x96\x7b\x8c\xea") << none << true
                               << std::optional(CodePage::Cp932);
        QTest::newRow("Windows-1252")
            << QByteArray("caf\xe9") << none << true << std::optional(CodePage::Windows1252);
        QTest::newRow("DEL is ASCII")
            << QByteArray("a\x7f\r\n") << std::optional(CodePage::Cp932) << false << none;
        // The head alone reads as UTF-8; the text as a whole does not, so no copy of this
        // program sent it.
        QTest::newRow("UTF-8 in the head only")
            << QStringLiteral("日本語 ").toUtf8() + QByteArray(judgedBytes, ' ') + "\x93\xfa"
            << none << true << std::optional(CodePage::Windows1252);
        QTest::newRow("only the head is judged: ASCII first")
            << QByteArray(judgedBytes, ' ') + "\x93\xfa" << none << false << none;
        // No byte in the head ends a character for certain, and the head's end falls inside
        // one.
        QTest::newRow("long UTF-8 with no ASCII")
            << QByteArray("xx") + QStringLiteral("あ").toUtf8().repeated(judgedBytes / 3)
            << std::optional(CodePage::Cp932) << true << none;
        QTest::newRow("long CP932 with no ASCII")
            << QByteArray("x") + QByteArray("\x83\x41").repeated(judgedBytes) << none << true
            << std::optional(CodePage::Cp932);
    }
    void whatATextTellsOfItsSender() {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<CodePage>, known);
        const charset::Lesson lesson = lessonOf(text, known);
        QTEST(lesson.tells, "tells");
        if (lesson.tells)
            QTEST(lesson.codePage, "codePage");
    }
};

QTEST_GUILESS_MAIN(TestLesson)
#include "tst_lesson.moc"
