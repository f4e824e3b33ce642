"""The clipboard as other programs see it: an owner that never answers holds up nothing but the
read it was asked for, and texts from Windows peers paste as the characters they were."""

import time
import unittest

from Xlib import X
from Xlib import display as xdisplay
from Xlib import error as xerror

from harness import Listener, Session, ini, main, send_text, wait_until


class SilentOwner:
    """An X client of the test's own that takes the clipboard and never answers a request."""

    def __init__(self, session):
        self.x = xdisplay.Display(session.display.name)
        screen = self.x.screen()
        self.window = screen.root.create_window(0, 0, 1, 1, 0, screen.root_depth)
        self.clipboard = self.x.intern_atom("CLIPBOARD")
        self.window.set_selection_owner(self.clipboard, X.CurrentTime)
        self.x.sync()
        self.requests = 0

    def owns(self):
        return self.x.get_selection_owner(self.clipboard) == self.window

    def requests_heard(self):
        while self.x.pending_events():
            if self.x.next_event().type == X.SelectionRequest:
                self.requests += 1
        return self.requests

    def close(self):
        try:
            self.x.close()
        except xerror.ConnectionClosedError:
            pass  # the display has ended already


class TestSilentOwner(unittest.TestCase):
    def test_presses_wait_for_the_owner_and_nothing_else_does(self):
        with Session() as s:
            peer = s.peer_namespace()
            listener = Listener(namespace=peer)
            self.addCleanup(listener.close)
            app = s.start(ini=ini(host=peer.address, receive=True, send=True))
            app.window()
            wait_until(lambda: listener.count() == 1, what="the connection made at start")
            owner = SilentOwner(s)
            self.addCleanup(owner.close)
            # Waited for one after the other, five presses kept the program deaf for longer
            # than the wait below allows.
            for _ in range(5):
                s.key("ctrl+shift+c")
            wait_until(lambda: owner.requests_heard() == 1, what="the owner to be asked")
            send_text(b"from a peer")
            wait_until(lambda: s.clip_get() == b"from a peer",
                       what="the peer's text in the clipboard")
            self.assertFalse(owner.owns())

            # Once the read is given up, a press sends the clipboard, now the program's own.
            pressed = [0.0]

            def press_now_and_then():
                if time.monotonic() - pressed[0] > 0.5:
                    s.key("ctrl+shift+c")
                    pressed[0] = time.monotonic()
                return listener.received()

            wait_until(press_now_and_then, what="a press to send the clipboard")
            self.assertEqual(listener.received().replace(b"from a peer", b""), b"")
            # The presses while the owner kept silent asked it nothing more.
            self.assertEqual(owner.requests_heard(), 1)
            app.close()
            self.assertEqual(app.wait_exit(), 0)


# (what a peer sends, what a program that pastes UTF-8 gets)
PEER_TEXTS = [
    ("CP932", "日本語".encode("cp932"), "日本語"),
    ("CP932 with NEC extensions", "①～髙".encode("cp932"), "①～髙"),
    ("Windows-1252", "café “quoted” €".encode("cp1252"), "café “quoted” €"),
    ("UTF-8", "日本語 café".encode(), "日本語 café"),
    # These bytes also decode as CP932, to other characters.
    ("UTF-8 that is also CP932", "日本".encode(), "日本"),
]


class TestWindowsPeers(unittest.TestCase):
    def test_texts_in_a_windows_code_page_paste_as_their_characters(self):
        with Session() as s:
            app = s.start(ini=ini(receive=True))
            app.window()
            for name, sent, pasted in PEER_TEXTS:
                with self.subTest(name):
                    send_text(sent)
                    wait_until(lambda: s.clip_get("UTF8_STRING") == pasted.encode(),
                               what="the text decoded in UTF8_STRING")
                    self.assertEqual(s.clip_get("text/plain;charset=utf-8"), pasted.encode())
                    # The plain types keep the peer's bytes.
                    self.assertEqual(s.clip_get("text/plain"), sent)
            app.close()
            self.assertEqual(app.wait_exit(), 0)


if __name__ == "__main__":
    main()
