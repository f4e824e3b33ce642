"""The window as it appears, the outgoing connection it opens at start, and its close."""

import subprocess
import unittest

from harness import Listener, Session, ini, main, wait_until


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


if __name__ == "__main__":
    main()
