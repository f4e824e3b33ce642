#include "XvfbServer.h"

#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>

#include <memory>

using namespace platform;

namespace {

constexpr int waitMs = 10000;

// What another program gets when it asks for the clipboard in `target` (xclip reads it).
// Our side answers from the event loop, so the loop runs while xclip waits.
QByteArray readAs(const QString& target) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o", "-t", target});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, waitMs))
        return QByteArrayLiteral("<xclip did not finish>");
    return xclip.readAllStandardOutput();
}

} // namespace

class TestClipboard : public QObject {
    Q_OBJECT
private:
    Clipboard clipboard;
    std::unique_ptr<QProcess> owner;

    // Another program takes the clipboard and offers these bytes in one target.
    void offer(const QString& target, const QByteArray& bytes) {
        owner = std::make_unique<QProcess>();
        owner->start(QStringLiteral("xclip"),
                     {"-selection", "clipboard", "-i", "-quiet", "-t", target});
        QVERIFY(owner->waitForStarted());
        owner->write(bytes);
        owner->closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->mimeData() != nullptr &&
                                     !QGuiApplication::clipboard()->ownsClipboard() &&
                                     QGuiApplication::clipboard()->mimeData()->formats().contains(
                                         target == "UTF8_STRING" || target == "STRING"
                                             ? QStringLiteral("text/plain")
                                             : target),
                                 waitMs);
    }

private Q_SLOTS:
    void cleanup() {
        if (owner) {
            owner->kill();
            owner->waitForFinished();
            owner.reset();
        }
    }

    void writeGivesOtherProgramsTheExactBytes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("readBack");
        QTest::newRow("ascii") << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("japanese") << QByteArray("日本語のテキスト")
                                  << QByteArray("日本語のテキスト");
        QTest::newRow("bytes that are no UTF-8")
            << QByteArray("\x82\xa0\xff\xfe") << QByteArray("\x82\xa0\xff\xfe");
        QTest::newRow("line ends") << QByteArray("a\r\nb\n") << QByteArray("a\r\nb\n");
        QTest::newRow("NUL inside: stored whole, read up to it")
            << QByteArray("ab\0cd", 5) << QByteArray("ab");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void writeGivesOtherProgramsTheExactBytes() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, readBack);
        QVERIFY(clipboard.setText(text));
        QCOMPARE(readAs("UTF8_STRING"), text);
        QVERIFY(clipboard.hasText());
        QCOMPARE(clipboard.text(), readBack);
    }

    void writeReplacesEveryFormatOfThePreviousContent() {
        offer("text/html", "<b>old</b>");
        QVERIFY(clipboard.setText("new"));
        const QList<QByteArray> targets = readAs("TARGETS").split('\n');
        QVERIFY(!targets.contains("text/html"));
        QVERIFY(targets.contains("UTF8_STRING"));
        QCOMPARE(readAs("text/html"), QByteArray());
        // The program that held the old content has lost the clipboard.
        QTRY_COMPARE_WITH_TIMEOUT(owner->state(), QProcess::NotRunning, waitMs);
    }

    void readTakesAnotherProgramsText_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("offered");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("UTF8_STRING")
            << "UTF8_STRING" << QByteArray("日本語 abc\r\n") << QByteArray("日本語 abc\r\n");
        QTest::newRow("up to the first NUL")
            << "UTF8_STRING" << QByteArray("ab\0cd", 5) << QByteArray("ab");
        QTest::newRow("charset named: any byte unchanged")
            << "text/plain;charset=utf-8" << QByteArray("\x82\xa0\xff")
            << QByteArray("\x82\xa0\xff");
        QTest::newRow("text/plain") << "text/plain" << QByteArray("plain") << QByteArray("plain");
        QTest::newRow("STRING is Latin-1")
            << "STRING" << QByteArray("caf\xe9") << QByteArray("caf\xc3\xa9");
    }
    void readTakesAnotherProgramsText() {
        QFETCH(QString, target);
        QFETCH(QByteArray, offered);
        QFETCH(QByteArray, text);
        offer(target, offered);
        QVERIFY(clipboard.hasText());
        QCOMPARE(clipboard.text(), text);
    }

    void noTextOffered() {
        QGuiApplication::clipboard()->clear();
        QTRY_VERIFY_WITH_TIMEOUT(!clipboard.hasText(), waitMs);
        QCOMPARE(clipboard.text(), QByteArray());

        offer("image/png", "\x89PNG\r\n");
        QVERIFY(!clipboard.hasText());
        QCOMPARE(clipboard.text(), QByteArray());
    }
};

LEMORA_XVFB_TEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
