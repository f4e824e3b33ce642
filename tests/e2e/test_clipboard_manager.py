"""A real clipboard manager (CopyQ, which keeps a history of every clipboard content) beside the
program while a peer sends texts in timed pieces on a connection it keeps open: once the
program knows the peer pauses within its texts, the manager keeps each text once, whole, and
no part of it beside the whole."""

import os
import subprocess
import time
import unittest

from harness import Session, connect, ini, main, send_text, wait_until

KIB = 1024
# As a sender that writes 8 KiB, waits 40 ms for its next buffer and writes the rest.
FIRST, REST, PAUSE = 8 * KIB, 56 * KIB, 0.040
# Texts on one connection this far apart are two, well past the program's continuation.
SPACING = 0.5


class CopyQ:
    """The CopyQ server on the session's display, with a home of its own; its history is read
    through its command line."""

    def __init__(self, session):
        home = os.path.join(session.workdir, "copyq")
        os.makedirs(home, 0o700)
        self.env = dict(session.display.env, HOME=home, XDG_CONFIG_HOME=f"{home}/config",
                        XDG_DATA_HOME=f"{home}/data", XDG_RUNTIME_DIR=home,
                        QT_QPA_PLATFORM="xcb")
        server = subprocess.Popen(["copyq", "--start-server"], env=self.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        session.helpers.append(server)
        wait_until(lambda: self._run("count").returncode == 0, timeout=60,
                   what="CopyQ's server to answer")

    def _run(self, *args):
        return subprocess.run(["copyq", *args], env=self.env, capture_output=True, timeout=30)

    def items(self):
        count = int(self._run("count").stdout)
        return [self._run("read", str(row)).stdout for row in range(count)]


def pausing_text(number):
    head = b"text %d: " % number
    body = bytes(ord("a") + (number + i) % 26 for i in range(FIRST + REST - len(head)))
    return head + body


class TestClipboardManager(unittest.TestCase):
    def test_a_pausing_senders_texts_are_kept_once_each(self):
        with Session() as s:
            manager = CopyQ(s)
            app = s.start(ini=ini(receive=True))
            app.window()
            peer = connect()
            self.addCleanup(peer.close)
            # The first text teaches the program that this peer pauses within its texts.
            texts = [pausing_text(n) for n in range(6)]
            for text in texts:
                peer.sendall(text[:FIRST])
                time.sleep(PAUSE)
                peer.sendall(text[FIRST:])
                wait_until(lambda: s.clip_get() == text, what="the whole text in the clipboard")
                time.sleep(SPACING)
            # A text the manager is sure to have seen last. CopyQ now and then passes a
            # clipboard change over, whichever program made it: it is sent again until kept.
            for attempt in range(10):
                done = b"done %d" % attempt
                send_text(done)
                try:
                    wait_until(lambda: manager.items()[:1] == [done], timeout=5,
                               what="CopyQ to keep the last text")
                    break
                except AssertionError:
                    continue
            kept = manager.items()
            self.assertEqual(kept[0][:5], b"done ")
            taught = texts[1:]
            parts = [item for item in kept for text in taught
                     if item != text and text.startswith(item)]
            self.assertEqual([len(part) for part in parts], [])
            self.assertTrue(any(text in kept for text in taught), [len(i) for i in kept])
            app.close()
            self.assertEqual(app.wait_exit(), 0)


if __name__ == "__main__":
    main()
