/*
 * Tests global hot keys on an X server, with key events typed by xdotool and a second X client
 * standing in for other programs. A registered combination must post a message to its window and
 * stay hidden from the focused client, while other keys still reach that client. Key events arrive
 * asynchronously, so a press counts as absent there only after a later marker key has come
 * through. Keymap, locks and grabs are shared by all the tests, which therefore have to put them
 * back.
 */
#include "XClient.h"
#include "XvfbServer.h"

#include "platform/HotKey.h"
#include "platform/Messages.h"
#include "platform/X11Keyboard.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QWidget>

using namespace platform;

namespace {

constexpr xcb_keysym_t XK_c = 0x63;
constexpr xcb_keysym_t XK_C = 0x43;
constexpr xcb_keysym_t XK_x = 0x78;
constexpr xcb_keysym_t XK_Num_Lock = 0xff7f;
constexpr UINT VK_C = 0x43;
// The same combination in two vocabularies: this one for RegisterHotKey, the X mask below for
// grabs the other client makes itself.
constexpr UINT CTRL_SHIFT = MOD_CONTROL | MOD_SHIFT;
constexpr uint16_t ctrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
constexpr int waitMs = 10000;

// A window that records the window messages posted to it.
class MessageWindow : public QWidget {
public:
    std::vector<TMessage> received;

protected:
    bool event(QEvent* event) override {
        if (event->type() == MessageEvent::eventType()) {
            received.push_back(static_cast<MessageEvent*>(event)->message());
            return true;
        }
        return QWidget::event(event);
    }
};

// Real key events through XTest, as a user's keyboard gives them.
bool press(const QStringList& arguments) {
    // Blocks until xdotool exits. Success means the events were sent, not that a client has
    // handled them, so callers wait for the effect. A missing or crashed xdotool gives a negative
    // code and so false.
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace

class TestHotKey : public QObject {
    Q_OBJECT
private:
    XClient other;
    uint16_t numLock = 0;
    xcb_keycode_t keyC = 0;
    xcb_keycode_t keyX = 0;

    // Presses the marker key x after the keys under test and waits until the other client's
    // focused window has it; gives how many presses of C that window heard before it, or -1
    // when the marker never came.
    int pressesOfCBeforeMarker() {
        // Key events reach the client in order, so once x is there every earlier press has been
        // seen. Presses may come in over several polls and are gathered here; heard as c, c, c, v,
        // x, they give 3.
        std::vector<xcb_keycode_t> seen;
        if (!press({"key", "x"}))
            return -1;
        const bool marked = QTest::qWaitFor(
            [&] {
                for (const xcb_keycode_t key : other.takeKeyPresses())
                    seen.push_back(key);
                return std::find(seen.begin(), seen.end(), keyX) != seen.end();
            },
            waitMs);
        if (!marked)
            return -1;
        return static_cast<int>(
            std::count(seen.begin(), std::find(seen.begin(), seen.end(), keyX), keyC));
    }

    bool setLocks(uint16_t wanted) {
        const uint16_t both = XCB_MOD_MASK_LOCK | numLock;
        // Lock keys toggle, so only a lock whose bit differs is pressed. With Caps Lock on and
        // only Num Lock wanted, both bits differ and both keys are pressed; if the state already
        // matches, neither is.
        const uint16_t now = other.keyboardState() & both;
        if ((now ^ wanted) & XCB_MOD_MASK_LOCK && !press({"key", "Caps_Lock"}))
            return false;
        if ((now ^ wanted) & numLock && !press({"key", "Num_Lock"}))
            return false;
        return QTest::qWaitFor([&] { return (other.keyboardState() & both) == wanted; }, waitMs);
    }

private Q_SLOTS:
    void initTestCase() {
        keyC = other.keycodeOf(XK_c);
        keyX = other.keycodeOf(XK_x);
        X11Keyboard keyboard(other.connection());
        numLock = keyboard.modifierMask(XK_Num_Lock);
        QVERIFY(keyC != 0 && keyX != 0);
        QVERIFY2(numLock != 0, "the display's keymap puts Num Lock on no modifier");
    }

    void init() { other.takeFocus(); }

    void cleanup() {
        // Runs after every row, failed ones too, so that no grab or lock leaks into the next.
        // setLocks types keys itself, so the heard presses are dropped last.
        other.ungrabEveryKey();
        QVERIFY(setLocks(0));
        other.takeKeyPresses();
    }

    void pressPostsToWindowWhateverLockIsOn_data() {
        QTest::addColumn<bool>("caps");
        QTest::addColumn<bool>("num");
        QTest::newRow("no lock") << false << false;
        QTest::newRow("caps lock") << true << false;
        QTest::newRow("num lock") << false << true;
        QTest::newRow("caps and num lock") << true << true;
    }
    void pressPostsToWindowWhateverLockIsOn() {
        QFETCH(bool, caps);
        QFETCH(bool, num);
        // X matches a grab's modifiers exactly, locks included, so one combination needs a grab
        // for each of the four lock states.
        QVERIFY(setLocks((caps ? XCB_MOD_MASK_LOCK : 0) | (num ? numLock : 0)));
        MessageWindow window;
        QVERIFY(RegisterHotKey(&window, 7, CTRL_SHIFT, VK_C));

        QVERIFY(press({"key", "ctrl+shift+c"}));
        QTRY_COMPARE_WITH_TIMEOUT(window.received.size(), std::size_t(1), waitMs);
        QCOMPARE(window.received[0].Msg, WM_HOTKEY);
        QCOMPARE(window.received[0].WParam, WPARAM(7));
        // The key sits in the high word and the modifiers in the low one, with no trace of the
        // locks: the value is the same in all four rows.
        QCOMPARE(window.received[0].LParam, LPARAM((VK_C << 16) | CTRL_SHIFT));
        // The press reached no other program: the focused window heard no C before the marker.
        QCOMPARE(pressesOfCBeforeMarker(), 0);

        QVERIFY(UnregisterHotKey(&window, 7));
    }

    void otherKeysAndPlainCStillReachTheFocusedProgram() {
        MessageWindow window;
        QVERIFY(RegisterHotKey(&window, 0, CTRL_SHIFT, VK_C));
        QVERIFY(press({"key", "c", "ctrl+c", "shift+c", "ctrl+shift+v"}));
        QCOMPARE(pressesOfCBeforeMarker(), 3);
        QVERIFY(window.received.empty());
        UnregisterHotKey(&window, 0);
    }

    void eachPressPostsOnce() {
        MessageWindow window;
        QVERIFY(RegisterHotKey(&window, 0, CTRL_SHIFT, VK_C));
        QVERIFY(press({"keydown", "ctrl+shift", "key", "c", "c", "c", "keyup", "ctrl+shift"}));
        QTRY_COMPARE_WITH_TIMEOUT(window.received.size(), std::size_t(3), waitMs);
        QCOMPARE(pressesOfCBeforeMarker(), 0);
        // The wait above ends at the third message; another pass over the event queue would bring
        // in a surplus fourth.
        QCoreApplication::processEvents();
        QCOMPARE(window.received.size(), std::size_t(3));
        UnregisterHotKey(&window, 0);
    }

    void unregisterFreesTheCombination() {
        MessageWindow window;
        QVERIFY(RegisterHotKey(&window, 0, CTRL_SHIFT, VK_C));
        // X gives a key and modifier pair on one window to a single client, so a refused grab
        // shows that the hot key holds it.
        QVERIFY(!other.grabKey(keyC, ctrlShift));
        QVERIFY(!RegisterHotKey(&window, 0, CTRL_SHIFT, VK_C));
        QVERIFY(UnregisterHotKey(&window, 0));
        QVERIFY(!UnregisterHotKey(&window, 0));
        QVERIFY(other.grabKey(keyC, ctrlShift));
        other.ungrabKey(keyC, ctrlShift);
    }

    void destroyedWindowFreesItsKeys() {
        {
            MessageWindow window;
            QVERIFY(RegisterHotKey(&window, 0, CTRL_SHIFT, VK_C));
        }
        // The window went away without UnregisterHotKey. Trying the Caps Lock variant shows that a
        // grab made for a lock state is released too.
        QVERIFY(other.grabKey(keyC, ctrlShift | XCB_MOD_MASK_LOCK));
        other.ungrabKey(keyC, ctrlShift | XCB_MOD_MASK_LOCK);
    }

    void combinationHeldByAnotherClientFailsSilently_data() {
        QTest::addColumn<bool>("caps");
        QTest::newRow("the plain combination") << false;
        QTest::newRow("the combination with caps lock") << true;
    }
    void combinationHeldByAnotherClientFailsSilently() {
        QFETCH(bool, caps);
        // Registration is all or nothing: losing just the Caps Lock variant must refuse the whole
        // hot key.
        const uint16_t held = ctrlShift | (caps ? XCB_MOD_MASK_LOCK : 0);
        QVERIFY(other.grabKey(keyC, held));
        MessageWindow window;
        QVERIFY(!RegisterHotKey(&window, 0, CTRL_SHIFT, VK_C));

        QVERIFY(setLocks(caps ? XCB_MOD_MASK_LOCK : 0));
        other.takeKeyPresses();
        QVERIFY(press({"key", "ctrl+shift+c"}));
        // The other client's grab takes the press on the root window.
        std::vector<xcb_keycode_t> heard;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const xcb_keycode_t key : other.takeKeyPresses())
                    heard.push_back(key);
                return std::find(heard.begin(), heard.end(), keyC) != heard.end();
            },
            waitMs));
        QCoreApplication::processEvents();
        QVERIFY(window.received.empty());

        // The combinations granted before the refusal were given back.
        const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, numLock,
                                  static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
        for (const uint16_t lock : locks) {
            const auto modifiers = static_cast<uint16_t>(ctrlShift | lock);
            // The held combination is the other client's own, so grabbing it again would prove
            // nothing.
            if (modifiers != held)
                QVERIFY2(other.grabKey(keyC, modifiers), "a grab of the refused key was kept");
        }
        other.ungrabEveryKey();
        QVERIFY(RegisterHotKey(&window, 0, CTRL_SHIFT, VK_C));
        UnregisterHotKey(&window, 0);
    }

    void keyMovedByMappingChangeIsGrabbedAnew() {
        MessageWindow window;
        QVERIFY(RegisterHotKey(&window, 0, CTRL_SHIFT, VK_C));
        const xcb_keycode_t spare = other.unusedKey();
        QVERIFY(spare != 0);
        const std::vector<xcb_keysym_t> original = other.symbols(keyC);
        other.setSymbols(keyC, {});
        // Moves C to another keycode after the old key lost its symbols; the hot key has to follow
        // the symbol rather than the code.
        other.setSymbols(spare, {XK_c, XK_C});

        // A press before the new grab is in place goes to the focused window; press until one
        // arrives as the hot key.
        QDeadlineTimer deadline(waitMs);
        bool landed = true;
        while (landed && window.received.empty() && !deadline.hasExpired()) {
            // Lets the program handle the mapping change and grab anew before the next press.
            // Waiting for each press to land somewhere keeps presses from piling up.
            QCoreApplication::processEvents();
            landed = press({"key", "ctrl+shift+c"}) &&
                     QTest::qWaitFor(
                         [&] {
                             const auto heard = other.takeKeyPresses();
                             return !window.received.empty() ||
                                    std::find(heard.begin(), heard.end(), spare) != heard.end();
                         },
                         waitMs);
        }
        // The keymap belongs to the whole server, so it is restored before the checks: a failing
        // QVERIFY returns at once and would leave later tests with C moved.
        other.setSymbols(spare, {});
        other.setSymbols(keyC, original);
        QVERIFY2(landed, "a press reached neither the hot key nor the focused window");
        QVERIFY2(!window.received.empty(), "the key was not grabbed where the mapping moved it");
        UnregisterHotKey(&window, 0);
    }

    void unknownKeyOrNoWindowFails() {
        MessageWindow window;
        // Each call has a single fault, the key code in the first and the missing window in the
        // second, so neither refusal can hide the other.
        QVERIFY(!RegisterHotKey(&window, 0, CTRL_SHIFT, 0x70));
        QVERIFY(!RegisterHotKey(nullptr, 0, CTRL_SHIFT, VK_C));
    }
};

LEMORA_XVFB_TEST_MAIN(TestHotKey)
#include "tst_hotkey.moc"
