/*
 * Takes a real MainWindow through start, close and activation, with a fake shortcut and a
 * recording tray host in place of the desktop's. init builds a new window for each test and
 * gathers its error texts in boxes. The tests then look at the listener, the outgoing connection
 * and the shortcut together, since a start opens all three and a successful close must leave all
 * three shut.
 */
#include "FakeShortcut.h"
#include "RecordingTrayHost.h"
#include "window/HostEdit.h"
#include "window/MainWindow.h"

#include "platform/ErrorBox.h"
#include "transfer/Listener.h"
#include "transfer/OutgoingConnection.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

// The ways in which a send or a new connection can still be asked for after the close.
enum class Asked { SendAction, SendRequest, LateShortcutPress, HostLeft };
Q_DECLARE_METATYPE(Asked)

// The start-up sequence of the real window, offscreen: a step that fails shows its error at
// once and skips the steps after it.
class TestWindowLifecycle : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<MainWindow> window;
    // Points into the object handed to the window, so it is good only until cleanup.
    FakeShortcut* shortcut = nullptr;
    QList<QByteArray> boxes;

private Q_SLOTS:
    void init() {
        auto fake = std::make_unique<FakeShortcut>();
        shortcut = fake.get();
        window = std::make_unique<MainWindow>(
            MainWindow::Desktop{std::make_unique<RecordingTrayHost>(), std::move(fake)});
        // A wrong caption fails the test and leaves the lambda before the text is added.
        window->errorBox().hook = [this](const QString& caption, const QByteArray& text) {
            QCOMPARE(caption, QStringLiteral("tst_windowlifecycle"));
            boxes.append(text);
        };
        boxes.clear();
    }

    void cleanup() { window.reset(); }

    void startOpensEverythingInOrder() {
        window->findChild<QCheckBox*>(QStringLiteral("sendShortcutBox"))->setChecked(true);
        // Port 0 lets the system choose a free port, so the start cannot collide with another
        // program.
        window->program().listener().setPort(0);
        window->start();
        QVERIFY(boxes.isEmpty());
        QVERIFY(window->program().listener().isListening());
        // An attempt under way is enough: no peer has to be listening, as the state is read before
        // the event loop runs again.
        QVERIFY(window->program().connection().state() !=
                transfer::OutgoingConnection::State::Closed);
        QCOMPARE(window->program().connection().host(), QByteArray("localhost"));
        QVERIFY(shortcut->isRegistered());
    }

    void aTakenPortIsShownAtOnceAndLeavesTheShortcutUnregistered() {
        QTcpServer other;
        // Holds the port on all IPv4 addresses, so the listener's bind fails with the error shown
        // below.
        QVERIFY(other.listen(QHostAddress::AnyIPv4));
        window->program().listener().setPort(other.serverPort());
        window->start();
        // Comparing the whole list also demands that there is exactly one box, present as soon as
        // start returns.
        QCOMPARE(boxes, QList<QByteArray>{
                            "Windows ソケットエラー： Address already in use (98) [API 'bind']."});
        QVERIFY(!window->program().listener().isListening());
        QVERIFY(!shortcut->isRegistered());
        // The steps before the failed one stay done.
        QVERIFY(window->program().connection().state() !=
                transfer::OutgoingConnection::State::Closed);
    }

    // A close that cannot save leaves the program working behind its box, with what the close
    // had closed open again; the next close ends it all the same.
    void aCloseThatCannotSaveReopensAndTheNextCloseEnds() {
        // A folder of the settings file's name is never replaced by a file.
        const QString settings =
            QFileInfo(QCoreApplication::applicationFilePath()).dir().filePath("lemora.ini");
        QVERIFY(QDir().mkdir(settings));
        // Runs on every way out, a failed check included, so the folder does not stay behind and
        // spoil the saving of a later test.
        const auto removeFolder = qScopeGuard([&] { QDir().rmdir(settings); });
        window->findChild<QCheckBox*>(QStringLiteral("sendShortcutBox"))->setChecked(true);
        window->program().listener().setPort(0);
        window->start();
        window->show();
        QVERIFY(boxes.isEmpty());

        // A false result means that the window refused to close.
        QVERIFY(!window->close());
        QCOMPARE(boxes, QList<QByteArray>{"ファイル " + QFile::encodeName(settings) +
                                          " を作成できません."});
        QVERIFY(window->isVisible());
        QVERIFY(window->program().listener().isListening());
        QVERIFY(window->program().connection().state() !=
                transfer::OutgoingConnection::State::Closed);
        QVERIFY(shortcut->isRegistered());
        QTcpSocket peer;
        // The port asked for was 0, so the real one has to be read from the listener. Bytes
        // arriving through it show that reception works again, not just that the state says so.
        peer.connectToHost(QHostAddress::LocalHost, window->program().listener().localPort());
        QVERIFY(peer.waitForConnected());
        peer.write("after the failed close");
        QTRY_COMPARE(window->program().lastReceived().bytes, QByteArray("after the failed close"));

        window->close();
        // Still only the box from the first close: the second one ends the program without
        // reporting the failure again.
        QCOMPARE(boxes.size(), 1);
        QVERIFY(!window->isVisible());
        QVERIFY(!window->program().listener().isListening());
    }

    // Once the close has succeeded the program only hands its clipboard over, with the event
    // loop running: nothing that asks to send opens the connection again.
    void nothingOpensAgainOnceTheCloseHasSucceeded_data() {
        QTest::addColumn<Asked>("asked");
        QTest::newRow("tray menu's send") << Asked::SendAction;
        QTest::newRow("a running copy asked to send") << Asked::SendRequest;
        QTest::newRow("a shortcut press delivered late") << Asked::LateShortcutPress;
        QTest::newRow("the host field left") << Asked::HostLeft;
    }
    void nothingOpensAgainOnceTheCloseHasSucceeded() {
        QFETCH(Asked, asked);
        const QString settings =
            QFileInfo(QCoreApplication::applicationFilePath()).dir().filePath("lemora.ini");
        // The test has a folder of its own: no other test reads what this close writes.
        QFile::remove(settings);
        // Removes the file that the successful close writes, so each row starts without one.
        const auto removeSettings = qScopeGuard([&] { QFile::remove(settings); });
        window->findChild<QCheckBox*>(QStringLiteral("sendShortcutBox"))->setChecked(true);
        window->program().listener().setPort(0);
        window->start();
        window->show();
        window->close();
        // No box means that the settings were saved, so this is the successful close that the
        // cases below depend on.
        QVERIFY(boxes.isEmpty());
        QVERIFY(!window->isVisible());
        QCOMPARE(window->program().connection().state(),
                 transfer::OutgoingConnection::State::Closed);

        switch (asked) {
        case Asked::SendAction:
            window->findChild<QAction*>(QStringLiteral("sendAction"))->trigger();
            break;
        case Asked::SendRequest:
            window->program().sendClipboard();
            break;
        case Asked::LateShortcutPress:
            // Emitted directly, because press stays silent once the shortcut is unregistered, and
            // this case is about a press already on its way at that moment.
            Q_EMIT shortcut->activated();
            break;
        case Asked::HostLeft:
            // The window is hidden and its field cannot lose the focus in the usual way, so the
            // signal is sent by hand.
            Q_EMIT window->findChild<HostEdit*>(QStringLiteral("hostEdit"))->left();
            break;
        }
        // Read at once, with no wait: an attempt to open would leave the Closed state immediately,
        // as the start-up test shows, and a later look might find it closed again after a failure.
        QCOMPARE(window->program().connection().state(),
                 transfer::OutgoingConnection::State::Closed);
        QVERIFY(!window->program().listener().isListening());
        QVERIFY(!shortcut->isRegistered());
        QVERIFY(boxes.isEmpty());
    }

    void activationGivesTheFocusToTheHostField() {
        window->show();
        window->activateWindow();
        // Activation and focus arrive through events, so each is waited for, the activation first
        // because the focus follows from it.
        QTRY_VERIFY(window->isActiveWindow());
        QTRY_VERIFY(window->findChild<QLineEdit*>(QStringLiteral("hostEdit"))->hasFocus());
    }
};

QTEST_MAIN(TestWindowLifecycle)
#include "tst_windowlifecycle.moc"
