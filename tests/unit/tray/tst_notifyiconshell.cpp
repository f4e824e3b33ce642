/*
 * Drives NotifyIconShell with notify icon records, as a window would, between a recording tray on
 * one side and a recording window on the other. Calls to add, modify, remove and setMenu are
 * checked by what the tray was asked to show. Presses go the other way: the tray reports one, the
 * shell posts a message, and the window keeps it once the event loop runs. Each test starts with a
 * fresh tray, shell and window.
 */
#include "MessageRecorder.h"
#include "RecordingTrayHost.h"
#include "tray/NotifyIconShell.h"

#include <QPixmap>
#include <QTest>
#include <cstring>

using namespace tray;

namespace {

// The number the record asks for; it must come back unchanged as Msg when the icon is pressed.
constexpr UINT CallbackMessage = 0x464;

// Each call makes a new pixmap and so an icon with its own cacheKey. The tests tell pictures apart
// by that key; the colours are never compared.
QIcon solidIcon(Qt::GlobalColor colour) {
    QPixmap pixmap(32, 32);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// The record as the window fills it to add its icon.
NOTIFYICONDATA filledRecord(QWidget* window, UINT id, const QIcon* picture) {
    NOTIFYICONDATA data;
    data.cbSize = NOTIFYICONDATA_V1_SIZE;
    data.hWnd = window;
    data.uID = id;
    // The flags say which fields count. One test drops NIF_MESSAGE to ask for an icon that reports
    // no presses.
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = CallbackMessage;
    // Only the address is stored, so the caller's QIcon must outlive the use of the record. Null
    // means no picture, even though NIF_ICON is set.
    data.hIcon = picture;
    std::strcpy(data.szTip, "Lemora");
    return data;
}

} // namespace

class TestNotifyIconShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test and every data row. The shell takes over the tray, so its plain
    // pointer is fetched before the move to let tests inspect it.
    void init() {
        auto host = std::make_unique<RecordingTrayHost>();
        m_host = host.get();
        m_shell = std::make_unique<NotifyIconShell>(std::move(host));
        m_window = std::make_unique<MessageRecorder>();
    }
    // The shell goes before the window, so this teardown does not depend on how the shell treats a
    // window that vanishes. m_host must not be used again until init() has set it anew.
    void cleanup() {
        m_shell.reset();
        m_window.reset();
    }

    void addShowsOneIconWithPictureAndTip() {
        const QIcon run = solidIcon(Qt::blue);
        const NOTIFYICONDATA data = filledRecord(m_window.get(), 82, &run);
        QVERIFY(m_shell->add(data));
        // A second add for the same window and identifier fails and must leave the first icon as
        // it was, shown once.
        QVERIFY(!m_shell->add(data));
        QCOMPARE(m_host->icons().size(), size_t(1));
        const auto& icon = *m_host->icons().front();
        QVERIFY(icon.shown);
        QCOMPARE(icon.timesShown, 1);
        QCOMPARE(icon.picture, run.cacheKey());
        QCOMPARE(icon.tip, QStringLiteral("Lemora"));
    }

    void addWithoutPictureShowsNone() {
        QVERIFY(m_shell->add(filledRecord(m_window.get(), 82, nullptr)));
        QVERIFY(m_host->icons().front()->shown);
        QCOMPARE(m_host->icons().front()->picture, qint64(0));
    }

    void modifyAndDeleteFailWhenNoIconExists_data() {
        QTest::addColumn<bool>("zeroRecord");
        QTest::addColumn<bool>("addedAndDeleted");
        QTest::newRow("all-zero record") << true << false;
        QTest::newRow("filled, never added") << false << false;
        QTest::newRow("deleted already") << false << true;
    }
    // Both calls must fail and change nothing in the tray, whichever way the icon came to be
    // missing.
    void modifyAndDeleteFailWhenNoIconExists() {
        QFETCH(bool, zeroRecord);
        QFETCH(bool, addedAndDeleted);
        const QIcon run = solidIcon(Qt::blue);
        const QIcon go = solidIcon(Qt::green);
        NOTIFYICONDATA data =
            zeroRecord ? NOTIFYICONDATA{} : filledRecord(m_window.get(), 82, &run);
        if (addedAndDeleted) {
            QVERIFY(m_shell->add(data));
            QVERIFY(m_shell->remove(data));
        }
        // A different picture is offered, so a modify that wrongly got through would show up as a
        // changed cacheKey.
        data.hIcon = &go;
        QVERIFY(!m_shell->modify(data));
        QVERIFY(!m_shell->remove(data));
        QCOMPARE(m_host->shownCount(), 0);
        // A deleted icon stays in the tray's list, only hidden, so that row finds one entry and
        // the others none. The loop below therefore checks a picture only in that row.
        QCOMPARE(m_host->icons().size(), size_t(addedAndDeleted ? 1 : 0));
        for (const auto& icon : m_host->icons())
            QCOMPARE(icon->picture, run.cacheKey());
    }

    void modifyChangesThePictureOfAShownIcon() {
        const QIcon run = solidIcon(Qt::blue);
        const QIcon from = solidIcon(Qt::red);
        NOTIFYICONDATA data = filledRecord(m_window.get(), 82, &run);
        QVERIFY(m_shell->add(data));
        data.hIcon = &from;
        QVERIFY(m_shell->modify(data));
        QCOMPARE(m_host->icons().front()->picture, from.cacheKey());
        QVERIFY(m_host->icons().front()->shown);
    }

    // Deleting hides the icon and adding it again brings the same one back: still one entry, shown
    // twice, now with the picture of the second record.
    void deleteHidesAndAddShowsTheSameIconAgain() {
        const QIcon run = solidIcon(Qt::blue);
        const QIcon go = solidIcon(Qt::green);
        NOTIFYICONDATA data = filledRecord(m_window.get(), 82, &run);
        QVERIFY(m_shell->add(data));
        QVERIFY(m_shell->remove(data));
        QVERIFY(!m_host->icons().front()->shown);
        data.hIcon = &go;
        QVERIFY(m_shell->add(data));
        QCOMPARE(m_host->icons().size(), size_t(1));
        QCOMPARE(m_host->icons().front()->timesShown, 2);
        QCOMPARE(m_host->icons().front()->picture, go.cacheKey());
        QCOMPARE(m_host->shownCount(), 1);
    }

    // Window and identifier together make the key. 82 and 83 on one window and 82 on another are
    // three icons, and removing 83 must leave both icons numbered 82 alone.
    void iconsAreKnownByWindowAndIdentifier() {
        MessageRecorder other;
        QVERIFY(m_shell->add(filledRecord(m_window.get(), 82, nullptr)));
        QVERIFY(m_shell->add(filledRecord(m_window.get(), 83, nullptr)));
        QVERIFY(m_shell->add(filledRecord(&other, 82, nullptr)));
        QCOMPARE(m_host->shownCount(), 3);
        QVERIFY(m_shell->remove(filledRecord(m_window.get(), 83, nullptr)));
        QCOMPARE(m_host->shownCount(), 2);
        QVERIFY(m_host->icons()[0]->shown);
        QVERIFY(!m_host->icons()[1]->shown);
        QVERIFY(m_host->icons()[2]->shown);
    }

    // Here nobody calls remove: destroying the window is enough. Its icon is destroyed and not
    // just hidden, while the icon with the same identifier on the other window stays.
    void aWindowThatGoesTakesItsIcons() {
        auto other = std::make_unique<MessageRecorder>();
        QVERIFY(m_shell->add(filledRecord(m_window.get(), 82, nullptr)));
        QVERIFY(m_shell->add(filledRecord(other.get(), 82, nullptr)));
        other.reset();
        QVERIFY(m_host->icons()[0]->alive);
        QVERIFY(!m_host->icons()[1]->alive);
        QCOMPARE(m_host->shownCount(), 1);
    }

    // Each activation reason becomes the mouse message number sent in LParam; a Trigger, for
    // example, arrives as 0x201 and a Context as 0x204.
    void pressesArePostedToTheWindow_data() {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addColumn<platform::LPARAM>("mouseMessage");
        QTest::newRow("left press") << QSystemTrayIcon::Trigger << platform::LPARAM(0x201);
        QTest::newRow("right press") << QSystemTrayIcon::Context << platform::LPARAM(0x204);
        QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << platform::LPARAM(0x203);
        QTest::newRow("middle press") << QSystemTrayIcon::MiddleClick << platform::LPARAM(0x207);
    }
    void pressesArePostedToTheWindow() {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(platform::LPARAM, mouseMessage);
        QVERIFY(m_shell->add(filledRecord(m_window.get(), 82, nullptr)));
        m_host->icons().front()->press(reason);
        // Posted, not run inside the tray's own signal.
        QVERIFY(m_window->messages.empty());
        // Runs the event loop while it waits, which is what delivers the posted message.
        QTRY_COMPARE(m_window->messages.size(), size_t(1));
        const platform::TMessage& message = m_window->messages.front();
        QCOMPARE(message.Msg, CallbackMessage);
        // WParam carries the identifier from the record, by which a window with several icons
        // knows which one was pressed.
        QCOMPARE(message.WParam, platform::WPARAM(82));
        QCOMPARE(message.LParam, mouseMessage);
    }

    // Three reasons for silence: a press with no matching mouse message, an icon already removed,
    // and a record without NIF_MESSAGE.
    void noMessageWithoutIconOrCallback_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("unknown press") << "unknown";
        QTest::newRow("icon deleted") << "deleted";
        QTest::newRow("no callback asked for") << "no message flag";
    }
    void noMessageWithoutIconOrCallback() {
        QFETCH(QString, situation);
        NOTIFYICONDATA data = filledRecord(m_window.get(), 82, nullptr);
        if (situation == "no message flag")
            data.uFlags = NIF_ICON | NIF_TIP;
        QVERIFY(m_shell->add(data));
        if (situation == "deleted")
            QVERIFY(m_shell->remove(data));
        const auto reason =
            situation == "unknown" ? QSystemTrayIcon::Unknown : QSystemTrayIcon::Trigger;
        // In the deleted case the tray still reports the press for the hidden icon, so it is the
        // shell that must drop it.
        m_host->icons().front()->press(reason);
        // A message posted after these would come after this one.
        platform::PostMessage(m_window.get(), 0x9999, 0, 0);
        // Qt delivers events posted to one window in order. A callback sent by the press would
        // arrive before the 0x9999 marker and be the front message.
        QTRY_COMPARE(m_window->messages.size(), size_t(1));
        QCOMPARE(m_window->messages.front().Msg, 0x9999u);
    }

    void menuGoesToATrayThatDrawsIt_data() {
        QTest::addColumn<bool>("trayDrawsMenus");
        QTest::addColumn<bool>("menuBeforeAdd");
        QTest::newRow("StatusNotifierItem, menu first") << true << true;
        QTest::newRow("StatusNotifierItem, menu later") << true << false;
        QTest::newRow("XEmbed") << false << true;
    }
    // Builds its own tray and shell, because whether the tray draws menus is fixed when it is
    // constructed; only the window comes from init().
    void menuGoesToATrayThatDrawsIt() {
        QFETCH(bool, trayDrawsMenus);
        QFETCH(bool, menuBeforeAdd);
        auto host = std::make_unique<RecordingTrayHost>(trayDrawsMenus);
        RecordingTrayHost* recording = host.get();
        NotifyIconShell shell(std::move(host));
        QMenu menu;
        const NOTIFYICONDATA data = filledRecord(m_window.get(), 82, nullptr);
        // The menu may be named before its icon exists. The shell must then remember it by window
        // and identifier and hand it over on add.
        if (menuBeforeAdd)
            shell.setMenu(m_window.get(), 82, &menu);
        QVERIFY(shell.add(data));
        if (!menuBeforeAdd)
            shell.setMenu(m_window.get(), 82, &menu);
        // A tray that does not draw menus must not be given one.
        QCOMPARE(recording->icons().front()->menu.data(), trayDrawsMenus ? &menu : nullptr);
        QCOMPARE(shell.drawsMenu(&menu), trayDrawsMenus);
        QMenu otherMenu;
        // A menu the shell was never told about counts as not drawn, even when the tray draws
        // menus.
        QVERIFY(!shell.drawsMenu(&otherMenu));
    }

private:
    // Does not own the tray; it was moved into m_shell and is valid only as long as that lives.
    RecordingTrayHost* m_host = nullptr;
    std::unique_ptr<NotifyIconShell> m_shell;
    std::unique_ptr<MessageRecorder> m_window;
};

// Unlike a test without an application object, this one needs a QApplication for its widgets,
// menus and pixmaps, and an event loop for posted messages.
QTEST_MAIN(TestNotifyIconShell)
#include "tst_notifyiconshell.moc"
