"""Ctrl+Shift+C is the copy key of most terminals: Lemora takes it from the program in front only
while 送信時:'Ctrl' + 'Shift' + 'C' 対応 is checked."""

import unittest

from Xlib import X, XK
from Xlib import display as xdisplay
from Xlib import error as xerror

from harness import Listener, Session, ini, main, wait_until

SEND_BOX = (10, 56)   # a point inside chkSEND, from the window's client origin
TEXT = b"copied in the terminal"


class Terminal:
    """A focused X client of the test's own that hears the key presses meant for it."""

    def __init__(self, session):
        self.x = xdisplay.Display(session.display.name)
        screen = self.x.screen()
        self.window = screen.root.create_window(0, 0, 100, 100, 0, screen.root_depth,
                                                event_mask=X.KeyPressMask)
        self.window.map()
        self.x.sync()
        self.c_key = self.x.keysym_to_keycode(XK.string_to_keysym("c"))
        self.copies = 0

    def focus(self):
        self.window.set_input_focus(X.RevertToPointerRoot, X.CurrentTime)
        self.x.sync()

    def copies_heard(self):
        """How many Ctrl+Shift+C presses reached this client."""
        while self.x.pending_events():
            event = self.x.next_event()
            wanted = X.ControlMask | X.ShiftMask
            if (event.type == X.KeyPress and event.detail == self.c_key
                    and event.state & wanted == wanted):
                self.copies += 1
        return self.copies

    def close(self):
        try:
            self.x.close()
        except xerror.ConnectionClosedError:
            pass  # the display has ended already


def press(session, terminal, listener):
    """Presses Ctrl+Shift+C in front of the terminal; tells who took the press: "terminal" when
    the terminal heard it, "lemora" when Lemora sent the clipboard to the listener."""
    terminal.focus()
    heard, sent = terminal.copies_heard(), len(listener.received())
    session.key("ctrl+shift+c")
    return wait_until(lambda: "terminal" if terminal.copies_heard() > heard
                      else "lemora" if len(listener.received()) > sent else None,
                      what="the press to reach the terminal or to be sent")


def press_until(session, terminal, listener, taker):
    """Presses until `taker` takes a press, as it does once a click on the option is handled;
    fails if that never happens."""
    wait_until(lambda: press(session, terminal, listener) == taker, what=f"{taker} to take a press")


def click(session, app, point):
    left, top, _, _ = app.geometry()
    session.xdotool("mousemove", left + point[0], top + point[1], "click", "1")


class TestTerminalKey(unittest.TestCase):
    def start_lemora(self, session, send):
        peer = session.peer_namespace()
        listener = Listener(namespace=peer)
        self.addCleanup(listener.close)
        app = session.start(ini=ini(host=peer.address, send=send))
        app.window()
        wait_until(lambda: listener.count() == 1, what="the connection made at start")
        session.clip_set(TEXT)
        terminal = Terminal(session)
        self.addCleanup(terminal.close)
        return app, listener, terminal

    def test_the_key_follows_the_option(self):
        with Session() as s:
            app, listener, terminal = self.start_lemora(s, send=False)
            # Started with the option off, the shortcut was never taken.
            self.assertEqual(press(s, terminal, listener), "terminal")
            click(s, app, SEND_BOX)
            press_until(s, terminal, listener, "lemora")
            self.assertEqual(press(s, terminal, listener), "lemora")
            click(s, app, SEND_BOX)
            press_until(s, terminal, listener, "terminal")
            self.assertEqual(press(s, terminal, listener), "terminal")
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            self.assertEqual(listener.received().replace(TEXT, b""), b"")

    def test_started_with_the_option_on_it_holds_the_key_until_closed(self):
        with Session() as s:
            app, listener, terminal = self.start_lemora(s, send=True)
            self.assertEqual(press(s, terminal, listener), "lemora")
            self.assertEqual(terminal.copies_heard(), 0)
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            self.assertEqual(press(s, terminal, listener), "terminal")
            self.assertEqual(listener.received(), TEXT)


if __name__ == "__main__":
    main()
