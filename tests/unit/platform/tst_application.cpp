/*
 * Checks that exceptions escaping event handlers and timer slots end up in Application's error
 * box, and that closing such a box doesn't end the event loop. init sets a hook that records each
 * box's caption and text; the last test removes it and lets MessageBoxWatcher answer the real box.
 * One Application, made in main, serves all tests.
 */
#include "MessageBoxWatcher.h"

#include "platform/Application.h"

#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace platform;

namespace {

enum class Failure { StdException, OtherException, TimerSlot };

constexpr auto probeEvent = static_cast<QEvent::Type>(QEvent::User + 1);

// An object whose handling of its first probe events fails in the way the case asks.
class FailingReceiver : public QObject {
public:
    Failure failure = Failure::StdException;
    // Probe events still to fail; each failure lowers it, and at 0 the object handles them
    // normally.
    int failuresLeft = 0;
    int handled = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() != probeEvent)
            return QObject::event(event);
        // Counted before the throw, so a failed delivery counts too.
        ++handled;
        if (failuresLeft == 0)
            return true;
        --failuresLeft;
        if (failure == Failure::StdException)
            throw std::runtime_error("非同期ソケットエラー 104");
        // An int has no message to show, so the box is expected to fall back on a fixed text.
        throw 7;
    }
};

// Counts the requests to end the event loop that reach the application.
class QuitWatcher : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Quit)
            ++count;
        // False lets the event go on to the application, so counting doesn't change what it does.
        return false;
    }
};

} // namespace

// Makes the enum usable as a test data column. It stands at global scope because the macro
// specialises a Qt template.
Q_DECLARE_METATYPE(Failure)

class TestApplication : public QObject {
    Q_OBJECT
private:
    Application* app = nullptr;
    QList<QPair<QString, QByteArray>> boxes;

private Q_SLOTS:
    void init() {
        boxes.clear();
        app->errorBox().hook = [this](const QString& caption, const QByteArray& text) {
            boxes.append({caption, text});
        };
    }
    void cleanup() { app->errorBox().hook = nullptr; }

    void errorEscapingAnEventIsShownOnceAndTheProgramGoesOn_data() {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QByteArray>("text");
        // The thrown text has no full stop at the end; the expected one does.
        QTest::newRow("std::exception from an event handler")
            << Failure::StdException << QByteArray("非同期ソケットエラー 104.");
        QTest::newRow("anything else thrown")
            << Failure::OtherException << QByteArray("Unknown exception.");
        QTest::newRow("std::exception from a timer's slot")
            << Failure::TimerSlot << QByteArray("非同期ソケットエラー 104.");
    }
    void errorEscapingAnEventIsShownOnceAndTheProgramGoesOn() {
        QFETCH(Failure, failure);
        QFETCH(QByteArray, text);
        FailingReceiver receiver;
        receiver.failure = failure;
        if (failure == Failure::TimerSlot) {
            QTimer::singleShot(0, &receiver,
                               [] { throw std::runtime_error("非同期ソケットエラー 104"); });
        } else {
            receiver.failuresLeft = 1;
            QCoreApplication::postEvent(&receiver, new QEvent(probeEvent));
        }
        QTRY_COMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].first, QStringLiteral("tst_application"));
        QCOMPARE(boxes[0].second, text);

        // Events go on being delivered, the failed receiver's too, and nothing more is shown.
        QCoreApplication::postEvent(&receiver, new QEvent(probeEvent));
        bool later = false;
        QTimer::singleShot(0, &receiver, [&] { later = true; });
        QTRY_VERIFY(later);
        // The timer's failure is no probe event, so that row counts just the second, good probe;
        // the other rows count the failed one as well.
        QTRY_COMPARE(receiver.handled, failure == Failure::TimerSlot ? 1 : 2);
        QCOMPARE(boxes.size(), 1);
    }

    // The box is the only window. Closing it must not ask the program to quit: a quit it
    // posted would be delivered before the call posted after the box has gone.
    void closingAnErrorBoxWithNoWindowLeavesTheProgramRunning() {
        app->errorBox().hook = nullptr;
        MessageBoxWatcher watcher;
        QuitWatcher quits;
        app->installEventFilter(&quits);
        QTimer::singleShot(0, app, [this] {
            app->errorBox().show("ファイル /x/lemora.ini は開けません");
            // Queued after show has returned, so it stands behind anything that closing the box
            // posted.
            QMetaObject::invokeMethod(
                app, [] { QCoreApplication::exit(7); }, Qt::QueuedConnection);
        });
        // A plain quit would make exec return 0, so 7 shows that the loop ended through the call
        // above.
        QCOMPARE(app->exec(), 7);
        QCOMPARE(quits.count, 0);
        QCOMPARE(watcher.answered, 1);
        QCOMPARE(watcher.seen[0].text, QStringLiteral("ファイル /x/lemora.ini は開けません."));
    }

public:
    explicit TestApplication(Application* application)
        : app(application) {}
};

int main(int argc, char** argv) {
    // Takes the place of QTEST_MAIN, which would create a stock Qt application object instead of
    // this one.
    Application app(argc, argv);
    TestApplication test(&app);
    return QTest::qExec(&test, argc, argv);
}
#include "tst_application.moc"
