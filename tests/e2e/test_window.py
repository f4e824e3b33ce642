"""The window as it appears, the outgoing connection it opens at start, and its close; a
position stored off every screen, which shows the window where it can be reached."""

import subprocess
import unittest

from harness import Listener, Session, ini, main, screen_rect, wait_until
from test_no_tray import start_window_manager


def established_to(port, session):
    out = subprocess.run(["ss", "-Htn", "state", "established", f"( dport = :{port} )"],
                         stdout=subprocess.PIPE, check=True).stdout
    return out.strip() != b""


class TestWindow(unittest.TestCase):
    def test_first_start_shows_the_design_and_connects_to_itself(self):
        with Session() as s:
            app = s.start()
            window = app.window()
            self.assertEqual(app.geometry(window), (211, 119, 206, 110))
            hints = window.get_wm_normal_hints()
            self.assertEqual((hints.min_width, hints.min_height), (206, 110))
            self.assertEqual((hints.max_width, hints.max_height), (206, 110))
            # With no settings file the host is localhost: the program reaches its own listener.
            wait_until(lambda: established_to(9999, s), what="the connection to localhost:9999")
            app.close()
            self.assertEqual(app.wait_exit(), 0)

    def test_close_request_ends_with_code_zero_and_an_orderly_close(self):
        with Session() as s:
            peer = s.peer_namespace()
            listener = Listener(namespace=peer)
            app = s.start(ini=ini(host=peer.address))
            app.window()
            wait_until(lambda: listener.count() == 1, what="the program to connect at start")
            self.assertTrue(app.running())
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            wait_until(listener.all_closed, what="the listener to see the close")
            self.assertTrue(listener.orderly(), "the connection was reset, not closed")
            self.assertEqual(listener.received(), b"")
            listener.close()

    def test_a_place_off_every_screen_shows_the_window_on_the_screen(self):
        for manager in (None, "openbox"):
            with self.subTest(manager=manager), Session(size=(1024, 768)) as s:
                if manager:
                    start_window_manager(s, manager)
                stored = ini(left=5000, top=4000)
                app = s.start(ini=stored)
                window = app.window()
                left, top, width, height = wait_until(
                    lambda: (rect := screen_rect(s, window))[0] < 1024 and rect,
                    what="the window on the screen")
                # The frame a window manager adds is not known before it is shown: the window
                # lies on the screen but for it, where its top can be taken.
                self.assertTrue(0 <= left <= 1024 - width + 8, (left, width))
                self.assertTrue(0 <= top <= 768 - height + 32, (top, height))
                # Not moved by the user: the file keeps the place it gave.
                app.close()
                self.assertEqual(app.wait_exit(), 0)
                self.assertEqual(app.ini(), stored)
                # Moved by the user, the new place is kept.
                app = s.start(folder=app.folder)
                window = app.window()
                wait_until(lambda: screen_rect(s, window)[0] < 1024, what="the window shown")
                s.xdotool("windowmove", "--sync", window.id, 100, 200)
                wait_until(lambda: app.geometry(window)[:2] != (left, top), what="the move")
                app.close()
                self.assertEqual(app.wait_exit(), 0)
                self.assertNotEqual(app.ini().split(b"\r\n")[:2], [b"5000", b"4000"])


if __name__ == "__main__":
    main()
