/*
 * Tests the global shortcut against an X display, with xdotool pressing the keys and a second X
 * client watching from outside. That client owns the focused window, so a press the shortcut did
 * not grab shows up there, and it tries to grab keys itself to learn whether they are taken. The
 * tests count activations on one side and key presses on the other, using a marker key to know
 * that everything before it has arrived. Locks, grabs and keymap belong to the display and outlive
 * a test, so `cleanup()` puts them back before the next one.
 */
#include "XClient.h"
#include "XvfbServer.h"

#include "platform/GlobalShortcut.h"
#include "platform/X11Keyboard.h"

#include <QProcess>
#include <QSignalSpy>

#include <algorithm>

using namespace platform;

namespace {

// For Latin letters the keysym equals the character code, so 0x63 is "c" and 0x43 is "C".
constexpr xcb_keysym_t XK_c = 0x63;
constexpr xcb_keysym_t XK_C = 0x43;
constexpr xcb_keysym_t XK_x = 0x78;
constexpr xcb_keysym_t XK_Num_Lock = 0xff7f;
constexpr uint16_t ctrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
constexpr QKeyCombination ctrlShiftC(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_C);
// The upper bound of a wait in milliseconds; a wait ends as soon as its condition holds.
constexpr int waitMs = 10000;

// Real key events through XTest, as a user's keyboard gives them. A key given by its number
// is pressed by keycode, whatever the layout puts on it.
bool press(const QStringList& arguments) {
    // This blocks until xdotool has exited and runs no event loop meanwhile, so an activation can
    // be seen only after the test next processes events. A program that cannot be started also
    // gives false.
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool setLayout(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("setxkbmap"), arguments) == 0;
}

} // namespace

class TestGlobalShortcut : public QObject {
    Q_OBJECT
private:
    XClient other;
    // The modifier bit that Num Lock sits on. The keymap decides it, so it is read from the
    // display in `initTestCase()`.
    uint16_t numLock = 0;
    xcb_keycode_t keyC = 0;
    xcb_keycode_t keyX = 0;
    // Set before a test touches the keymap, so that `cleanup()` restores it even when the test
    // stops halfway.
    bool layoutChanged = false;

    // Presses the marker key after the keys under test and waits until the other client's
    // focused window has it; gives how many presses of `key` that window heard before it, or
    // -1 when the marker never came.
    int pressesBeforeMarker(xcb_keycode_t key) {
        std::vector<xcb_keycode_t> seen;
        // The marker goes by keycode, so it still works after a test has changed the layout.
        if (!press({"key", QString::number(keyX)}))
            return -1;
        const bool marked = QTest::qWaitFor(
            [&] {
                // The condition runs many times and the presses may come in portions, so each
                // portion is added to what was heard before.
                for (const xcb_keycode_t heard : other.takeKeyPresses())
                    seen.push_back(heard);
                return std::find(seen.begin(), seen.end(), keyX) != seen.end();
            },
            waitMs);
        if (!marked)
            return -1;
        // Only what lies before the first marker counts: for C, C, X, C the result is 2.
        return static_cast<int>(
            std::count(seen.begin(), std::find(seen.begin(), seen.end(), keyX), key));
    }

    // Brings Caps Lock and Num Lock to exactly the `wanted` bits; false when a key press fails or
    // the state does not follow in time.
    bool setLocks(uint16_t wanted) {
        const uint16_t both = XCB_MOD_MASK_LOCK | numLock;
        const uint16_t now = other.keyboardState() & both;
        // A lock key toggles, so it is pressed only where the present and wanted bits differ. With
        // Caps Lock on and only Num Lock wanted, both bits differ and both keys are pressed.
        if ((now ^ wanted) & XCB_MOD_MASK_LOCK && !press({"key", "Caps_Lock"}))
            return false;
        if ((now ^ wanted) & numLock && !press({"key", "Num_Lock"}))
            return false;
        return QTest::qWaitFor([&] { return (other.keyboardState() & both) == wanted; }, waitMs);
    }

    // Whether some client other than `other` holds the grab: `other` cannot take it then.
    bool heldByUs(xcb_keycode_t key, uint16_t modifiers = ctrlShift) {
        if (!other.grabKey(key, modifiers))
            return true;
        // The trial grab must go at once, or this client would itself keep the shortcut from
        // registering later.
        other.ungrabKey(key, modifiers);
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        // The grab is under test, also when the tests run inside a Wayland desktop whose portal
        // would otherwise be chosen.
        qputenv("XDG_SESSION_TYPE", "x11");
        qunsetenv("WAYLAND_DISPLAY");
        keyC = other.keycodeOf(XK_c);
        keyX = other.keycodeOf(XK_x);
        X11Keyboard keyboard(other.connection());
        numLock = keyboard.modifierMask(XK_Num_Lock);
        // `keycodeOf()` gives 0 where no key carries the symbol, and every later check relies on
        // these two codes.
        QVERIFY(keyC != 0 && keyX != 0);
        QVERIFY2(numLock != 0, "the display's keymap puts Num Lock on no modifier");
    }

    // Presses that are not grabbed go to the focused window, so `other` must have the focus before
    // a test counts them.
    void init() { other.takeFocus(); }

    void cleanup() {
        // The layout comes first, because `setLocks()` below presses the lock keys through it. The
        // flag is cleared even if restoring fails, so the next cleanup does not try again.
        if (std::exchange(layoutChanged, false))
            QVERIFY(setLayout({"-layout", "us"}));
        other.ungrabEveryKey();
        QVERIFY(setLocks(0));
        // Last, so that the lock key presses made just above are dropped too and do not count in
        // the next test.
        other.takeKeyPresses();
    }

    // X compares a grab with the exact modifier state, locks included. Ctrl+Shift+C is therefore
    // four different combinations, and each row presses one of them.
    void pressEmitsOnceWhateverLockIsOn_data() {
        QTest::addColumn<bool>("caps");
        QTest::addColumn<bool>("num");
        QTest::newRow("no lock") << false << false;
        QTest::newRow("caps lock") << true << false;
        QTest::newRow("num lock") << false << true;
        QTest::newRow("caps and num lock") << true << true;
    }
    void pressEmitsOnceWhateverLockIsOn() {
        QFETCH(bool, caps);
        QFETCH(bool, num);
        QVERIFY(setLocks((caps ? XCB_MOD_MASK_LOCK : 0) | (num ? numLock : 0)));
        const auto shortcut = createGlobalShortcut(ctrlShiftC);
        QSignalSpy activated(shortcut.get(), &GlobalShortcut::activated);
        QVERIFY(shortcut->registerShortcut());

        QVERIFY(press({"key", "ctrl+shift+c"}));
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, waitMs);
        // The press reached no other program: the focused window heard no C before the marker.
        QCOMPARE(pressesBeforeMarker(keyC), 0);
        // Looked at again after the marker: the wait for it processed events, so a second
        // activation for the same press would have shown by now.
        QCOMPARE(activated.size(), 1);
    }

    void otherKeysAndPlainCStillReachTheFocusedProgram() {
        const auto shortcut = createGlobalShortcut(ctrlShiftC);
        QSignalSpy activated(shortcut.get(), &GlobalShortcut::activated);
        QVERIFY(shortcut->registerShortcut());
        QVERIFY(press({"key", "c", "ctrl+c", "shift+c", "ctrl+shift+v", "ctrl+alt+shift+c"}));
        // Plain C, Ctrl+C, Shift+C and Ctrl+Alt+Shift+C all carry the keycode of C, which makes 4;
        // Ctrl+Shift+V has another keycode and is not counted.
        QCOMPARE(pressesBeforeMarker(keyC), 4);
        QCOMPARE(activated.size(), 0);
    }

    void eachPressOfAHeldCombinationEmitsOnce() {
        const auto shortcut = createGlobalShortcut(ctrlShiftC);
        QSignalSpy activated(shortcut.get(), &GlobalShortcut::activated);
        QVERIFY(shortcut->registerShortcut());
        // The modifiers stay down while C is pressed three times, so each activation must come
        // from the C press and not from the whole combination being released first.
        QVERIFY(press({"keydown", "ctrl+shift", "key", "c", "c", "c", "keyup", "ctrl+shift"}));
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 3, waitMs);
        QCOMPARE(pressesBeforeMarker(keyC), 0);
        QCOMPARE(activated.size(), 3);
    }

    void theCombinationIsHeldUntilUnregistered() {
        const auto shortcut = createGlobalShortcut(ctrlShiftC);
        QSignalSpy activated(shortcut.get(), &GlobalShortcut::activated);
        QVERIFY(!shortcut->isRegistered());
        QVERIFY(shortcut->registerShortcut());
        // Registering twice must succeed and leave one registration, which the single
        // unregistering below ends completely.
        QVERIFY(shortcut->registerShortcut());
        QVERIFY(shortcut->isRegistered());
        QVERIFY(heldByUs(keyC));
        QVERIFY(heldByUs(keyC, ctrlShift | XCB_MOD_MASK_LOCK | numLock));

        shortcut->unregisterShortcut();
        QVERIFY(!shortcut->isRegistered());
        QVERIFY(!heldByUs(keyC));
        QVERIFY(!heldByUs(keyC, ctrlShift | XCB_MOD_MASK_LOCK | numLock));
        // Unregistering what is not registered must do no harm.
        shortcut->unregisterShortcut();
        // Unregistered, the press is the focused program's again.
        QVERIFY(press({"key", "ctrl+shift+c"}));
        QCOMPARE(pressesBeforeMarker(keyC), 1);
        QCOMPARE(activated.size(), 0);

        QVERIFY(shortcut->registerShortcut());
        QVERIFY(heldByUs(keyC));
    }

    void destroyingTheShortcutFreesTheCombination() {
        auto shortcut = createGlobalShortcut(ctrlShiftC);
        QVERIFY(shortcut->registerShortcut());
        shortcut.reset();
        // A variant with a lock is asked for, since destroying must free these grabs as well as
        // the plain one.
        QVERIFY(!heldByUs(keyC, ctrlShift | XCB_MOD_MASK_LOCK));
    }

    void combinationHeldByAnotherClientCannotBeRegistered_data() {
        QTest::addColumn<bool>("caps");
        QTest::newRow("the plain combination") << false;
        QTest::newRow("the combination with caps lock") << true;
    }
    void combinationHeldByAnotherClientCannotBeRegistered() {
        QFETCH(bool, caps);
        const uint16_t held = ctrlShift | (caps ? XCB_MOD_MASK_LOCK : 0);
        // The other client takes just one of the four lock variants; that alone must make the
        // whole registration fail.
        QVERIFY(other.grabKey(keyC, held));
        const auto shortcut = createGlobalShortcut(ctrlShiftC);
        QSignalSpy activated(shortcut.get(), &GlobalShortcut::activated);
        QVERIFY(!shortcut->registerShortcut());
        QVERIFY(!shortcut->isRegistered());

        // The combinations granted before the refusal were given back.
        const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, numLock,
                                  static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
        for (const uint16_t lock : locks) {
            const auto modifiers = static_cast<uint16_t>(ctrlShift | lock);
            // The variant `other` holds is left out: `heldByUs()` would get it, being the same
            // client, and then ungrab it, while the press below still needs that grab.
            if (modifiers != held)
                QVERIFY2(!heldByUs(keyC, modifiers), "a grab of the refused key was kept");
        }

        // The other client's grab takes the press on the root window.
        QVERIFY(setLocks(caps ? XCB_MOD_MASK_LOCK : 0));
        // Switching the lock may have left key presses behind; they are dropped before the press
        // under test.
        other.takeKeyPresses();
        QVERIFY(press({"key", "ctrl+shift+c"}));
        std::vector<xcb_keycode_t> heard;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const xcb_keycode_t key : other.takeKeyPresses())
                    heard.push_back(key);
                return std::find(heard.begin(), heard.end(), keyC) != heard.end();
            },
            waitMs));
        // Lets a wrong activation that is still waiting be delivered before the count is read.
        QCoreApplication::processEvents();
        QCOMPARE(activated.size(), 0);

        other.ungrabEveryKey();
        // A refusal is not remembered: once the key is free, the same object can register.
        QVERIFY(shortcut->registerShortcut());
    }

    void mappingChangeGrabsTheKeyAnew_data() {
        QTest::addColumn<QStringList>("layout");
        // An empty layout stands for moving the symbols of C by hand instead of calling setxkbmap.
        QTest::newRow("C moved to another key, as xmodmap does") << QStringList();
        QTest::newRow("a layout with C elsewhere")
            << QStringList{"-layout", "us", "-variant", "dvorak"};
        QTest::newRow("a layout without Latin letters: the physical key")
            << QStringList{"-layout", "ru"};
    }
    void mappingChangeGrabsTheKeyAnew() {
        QFETCH(QStringList, layout);
        const auto shortcut = createGlobalShortcut(ctrlShiftC);
        QSignalSpy activated(shortcut.get(), &GlobalShortcut::activated);
        QVERIFY(shortcut->registerShortcut());
        QVERIFY(heldByUs(keyC));

        layoutChanged = true;
        if (layout.isEmpty()) {
            const xcb_keycode_t spare = other.unusedKey();
            QVERIFY(spare != 0);
            // C leaves its old key before the spare one gets it, so the lookup below can find only
            // the new place.
            other.setSymbols(keyC, {});
            other.setSymbols(spare, {XK_c, XK_C});
        } else {
            QVERIFY(setLayout(layout));
        }
        const xcb_keycode_t moved = other.keycodeOf(XK_c);
        // With dvorak or the moved symbols the lookup finds the new key. With the Russian layout
        // it gives 0, and the shortcut is expected on the key where C was before.
        const xcb_keycode_t expected = moved != 0 ? moved : keyC;
        const bool latin = !layout.contains(QStringLiteral("ru"));
        QCOMPARE(moved != 0, latin);

        // The shortcut learns of the change through events, so its grabs move some time later and
        // are polled for. The Caps Lock variant is awaited separately because the grabs are
        // separate requests.
        QTRY_VERIFY_WITH_TIMEOUT(heldByUs(expected), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(heldByUs(expected, ctrlShift | XCB_MOD_MASK_LOCK), waitMs);
        if (expected != keyC)
            QVERIFY2(!heldByUs(keyC), "the key that no longer gives C stayed grabbed");
        QVERIFY(press({"key", "ctrl+shift+" + QString::number(expected)}));
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, waitMs);
        QCOMPARE(pressesBeforeMarker(expected), 0);

        // Registering anew under the changed mapping finds the same key.
        shortcut->unregisterShortcut();
        QVERIFY(!heldByUs(expected));
        QVERIFY(shortcut->registerShortcut());
        QVERIFY(heldByUs(expected));
    }

    // A mapping change that leaves C where it was never frees its key, not even for a moment:
    // each press still arrives. The presses come from another process while the mapping keeps
    // changing, so that many of them meet a grab being made anew.
    void aPressWhileTheMappingChangesIsNotLost() {
        const auto shortcut = createGlobalShortcut(ctrlShiftC);
        QSignalSpy activated(shortcut.get(), &GlobalShortcut::activated);
        QVERIFY(shortcut->registerShortcut());
        // The changes go to a key without symbols, so the mapping really changes each time while C
        // stays in place.
        const xcb_keycode_t spare = other.unusedKey();
        QVERIFY(spare != 0);
        layoutChanged = true;
        constexpr int rounds = 10;
        constexpr int pressesARound = 10;
        // One xdotool process sends all ten presses of a round.
        QStringList keys{QStringLiteral("key")};
        for (int i = 0; i < pressesARound; ++i)
            keys << QStringLiteral("ctrl+shift+c");
        for (int round = 1; round <= rounds; ++round) {
            QProcess xdotool;
            xdotool.start(QStringLiteral("xdotool"), keys);
            QVERIFY(xdotool.waitForStarted());
            // Each pass flips the spare key between X and nothing, then processes events so that
            // the shortcut can react. The wait of 0 ms only refreshes the process state and does
            // not hold up the changes.
            for (bool on = true; xdotool.state() != QProcess::NotRunning; on = !on) {
                other.setSymbols(spare, on ? std::vector<xcb_keysym_t>{XK_x}
                                           : std::vector<xcb_keysym_t>{});
                QCoreApplication::processEvents();
                xdotool.waitForFinished(0);
            }
            QCOMPARE(xdotool.exitCode(), 0);
            // The count runs on over the rounds, so round 3 must reach 30 before round 4 starts
            // and a lost press fails in its own round.
            QTRY_COMPARE_WITH_TIMEOUT(activated.size(), round * pressesARound, waitMs);
        }
    }

    void combinationsWithoutAnX11KeyCannotBeRegistered_data() {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::newRow("function key") << QKeyCombination(Qt::ControlModifier, Qt::Key_F1);
        QTest::newRow("space") << QKeyCombination(Qt::ControlModifier, Qt::Key_Space);
        // C alone would be accepted; here the keypad modifier must make the registration fail.
        QTest::newRow("keypad modifier")
            << QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_C);
    }
    void combinationsWithoutAnX11KeyCannotBeRegistered() {
        QFETCH(QKeyCombination, keys);
        const auto shortcut = createGlobalShortcut(keys);
        QVERIFY(!shortcut->registerShortcut());
        QVERIFY(!shortcut->isRegistered());
    }

    // Other combinations work the same way: Alt and Super are X's Mod1 and Mod4.
    void otherModifiersAndDigits_data() {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<QString>("pressed");
        QTest::newRow("Alt+1") << QKeyCombination(Qt::AltModifier, Qt::Key_1) << "alt+1";
        QTest::newRow("Meta+Shift+Z")
            << QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_Z) << "super+shift+z";
    }
    void otherModifiersAndDigits() {
        QFETCH(QKeyCombination, keys);
        QFETCH(QString, pressed);
        const auto shortcut = createGlobalShortcut(keys);
        QSignalSpy activated(shortcut.get(), &GlobalShortcut::activated);
        QVERIFY(shortcut->registerShortcut());
        QVERIFY(press({"key", pressed}));
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, waitMs);
    }
};

LEMORA_XVFB_TEST_MAIN(TestGlobalShortcut)
#include "tst_globalshortcut.moc"
