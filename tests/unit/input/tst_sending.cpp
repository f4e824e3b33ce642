/*
 * Drives the real form against a loopback listener and checks the bytes that arrive, the tray icon
 * and the state of the client socket. The listener and the error sink are set up once and serve
 * all tests, while init builds a new form for each test or data row and points it at the
 * listener's port. connectToServer accepts the form's connection and gathers what arrives. cleanup
 * destroys the form, drops connections nobody accepted and fails the test if an error reached the
 * sink.
 */
#include "Unit1.h"

#include "platform/Application.h"
#include "platform/Clipboard.h"
#include "platform/HotKey.h"
#include "transfer/ClientSocket.h"
#include "tray/NotifyIcon.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace platform;

namespace {
constexpr int waitMs = 10000;
}

// The send handlers of the real window, offscreen, against a listener on 127.0.0.1.
class TestSending : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TForm1> form;
    QTcpServer server;
    QTcpSocket* peer = nullptr;
    QByteArray wire;
    std::vector<QByteArray> errors;

    // The window's outgoing connection, made to the test's listener.
    void connectToServer() {
        form->ClientSocket1->SetActive(true);
        // The wait runs the event loop, without which the listener accepts nothing. A pending
        // connection says nothing yet about the client's own state, hence the second wait below.
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), waitMs);
        peer = server.nextPendingConnection();
        connect(peer, &QTcpSocket::readyRead, this, [this] { wire += peer->readAll(); });
        QTRY_VERIFY_WITH_TIMEOUT(form->ClientSocket1->Active(), waitMs);
    }

    bool shows(const char* name) const {
        return form->TrayIconData().hIcon == tray::LoadIcon(nullptr, name);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        SetHandlerErrorSink([this](std::exception_ptr error, std::function<void()>) {
            errors.push_back(ExceptionMessage(error));
        });
    }

    void init() {
        form = std::make_unique<TForm1>();
        form->ClientSocket1->SetHost("127.0.0.1");
        form->ClientSocket1->SetPort(server.serverPort());
        form->host1->SetText("127.0.0.1");
        wire.clear();
        errors.clear();
        // cleanup deletes peer, so the old pointer has to go; null suits the tests that never
        // accept a connection.
        peer = nullptr;
    }

    void cleanup() {
        form.reset();
        // Left in the queue, such a connection would be taken by the next test's connectToServer
        // for its own.
        while (server.hasPendingConnections())
            delete server.nextPendingConnection();
        delete peer;
        // Checked last, so errors reported while the form is destroyed count too. The conditional
        // keeps front() off an empty vector.
        QVERIFY2(errors.empty(), errors.empty() ? "" : errors.front().constData());
    }

    void sendsTheClipboardsBytes_data() {
        QTest::addColumn<QByteArray>("clipboard");
        QTest::addColumn<bool>("trim");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("trim off keeps the blanks")
            << QByteArray("  abc\r\n") << false << QByteArray("  abc\r\n");
        QTest::newRow("trim on") << QByteArray("  abc\r\n") << true << QByteArray("abc");
        // Six bytes in, five out: the blank at the end goes, the two-byte character in front
        // stays. The literal is split because a hex escape takes in all hex digits after it, and
        // a, b and c are hex digits.
        QTest::newRow("full-width space stays") << QByteArray("\x81\x40"
                                                              "abc ")
                                                << true
                                                << QByteArray("\x81\x40"
                                                              "abc");
        // The length is given because a QByteArray made from a plain char pointer would itself
        // stop at the NUL.
        QTest::newRow("up to the first NUL")
            << QByteArray("ab\0cd", 5) << false << QByteArray("ab");
        QTest::newRow("bytes that are no UTF-8")
            << QByteArray("\x82\xa0\xff") << false << QByteArray("\x82\xa0\xff");
    }
    void sendsTheClipboardsBytes() {
        QFETCH(QByteArray, clipboard);
        QFETCH(bool, trim);
        QFETCH(QByteArray, sent);
        connectToServer();
        Clipboard()->SetAsText(clipboard);
        form->chkTRIM->setChecked(trim);
        form->SendClipboard();
        QVERIFY(shows("GO"));
        // Equal, not just begun: nothing is added after the text.
        QTRY_COMPARE_WITH_TIMEOUT(wire, sent, waitMs);
    }

    void textTrimmedToNothingSendsNothingAndShowsGo() {
        connectToServer();
        form->chkTRIM->setChecked(true);
        Clipboard()->SetAsText(" \t\r\n");
        form->SendClipboard();
        QVERIFY(shows("GO"));
        // Waiting can't prove that nothing was sent, so a second text marks the end: bytes from
        // the first send would arrive before it, and wire would never equal "next".
        Clipboard()->SetAsText("next");
        form->SendClipboard();
        QTRY_COMPARE_WITH_TIMEOUT(wire, QByteArray("next"), waitMs);
    }

    void noTextOnTheClipboardOpensTheConnectionAndShowsRun() {
        QGuiApplication::clipboard()->clear();
        form->SendClipboard();
        QVERIFY(shows("RUN"));
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), waitMs);
    }

    void hotKeySendsOnlyWhileSendIsChecked() {
        connectToServer();
        Clipboard()->SetAsText("off");
        form->chkSEND->setChecked(false);
        PostMessage(form.get(), WM_HOTKEY, SEND_HOTKEY_ID, 0);
        // Delivers the queued message now, while the box is still unchecked; left to the event
        // loop, both messages would be handled with the box checked and "on" on the clipboard.
        QCoreApplication::sendPostedEvents(form.get());
        Clipboard()->SetAsText("on");
        form->chkSEND->setChecked(true);
        PostMessage(form.get(), WM_HOTKEY, SEND_HOTKEY_ID, 0);
        QCoreApplication::sendPostedEvents(form.get());
        QTRY_COMPARE_WITH_TIMEOUT(wire, QByteArray("on"), waitMs);
    }

    void onlyFocusMovingToAnotherControlLeavesTheHost() {
        // Differs from the text in host1, so the socket's host shows whether the field was treated
        // as left.
        form->ClientSocket1->SetHost("127.0.0.2");
        form->show();
        form->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(form->isActiveWindow(), waitMs);
        form->host1->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(form->host1->hasFocus(), waitMs);

        // Another window taking the activation is no exit.
        QWidget other;
        // host1 gets a focus-out here as well, so losing the focus can't by itself count as
        // leaving.
        other.show();
        other.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), waitMs);
        form->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(form->host1->hasFocus(), waitMs);
        // Nor is a popup opening over the field.
        QMenu menu;
        menu.addAction("item");
        menu.popup(form->mapToGlobal(QPoint(0, 0)));
        QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), waitMs);
        menu.close();
        QCOMPARE(form->ClientSocket1->Host(), QByteArray("127.0.0.2"));

        form->chkSEND->setFocus();
        QCOMPARE(form->ClientSocket1->Host(), QByteArray("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), waitMs);
    }

    void leavingTheHostUnchangedReconnects() {
        connectToServer();
        QTcpSocket* first = peer;
        form->show();
        form->activateWindow();
        form->host1->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(form->host1->hasFocus(), waitMs);
        form->chkTRIM->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(first->state(), QAbstractSocket::UnconnectedState, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), waitMs);
    }

    void connectionErrorsAreSilencedAndClose() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 refusing = closed.serverPort();
        // The port was free a moment ago and now has no listener, so a connection to it is
        // refused.
        closed.close();
        form->ClientSocket1->SetPort(refusing);
        form->ClientSocket1->SetActive(true);
        // Shows that an attempt began; without this the wait for Closed could pass at once with
        // nothing tried.
        QVERIFY(form->ClientSocket1->state() != transfer::TClientSocket::State::Closed);
        QTRY_COMPARE_WITH_TIMEOUT(form->ClientSocket1->state(),
                                  transfer::TClientSocket::State::Closed, waitMs);
        QVERIFY(!form->ClientSocket1->Active());
        // cleanup checks that nothing was reported
    }

    void registrationFailsWithoutX11() {
        QVERIFY(!RegisterHotKey(form->Handle(), SEND_HOTKEY_ID, MOD_CONTROL | MOD_SHIFT, 0x43));
        QVERIFY(!UnregisterHotKey(form->Handle(), SEND_HOTKEY_ID));
    }
};

QTEST_MAIN(TestSending)
#include "tst_sending.moc"
