"""The real binary under valgrind memcheck: start, receive, send, close.

The scenario goes through each way a text arrives (a peer that closes, a connection that
stays open, a peer that resets in the middle of a text) and a send by the hot key. No invalid
access, no use of uninitialised memory and no definite leak may be reported, beyond the
library internals listed and explained in lemora.supp.
"""

import os
import shutil
import socket
import sys
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import (SKIPPED, Listener, Session, connect, ini, main, send_text,  # noqa: E402
                     wait_until)

VALGRIND = os.environ.get("LEMORA_VALGRIND") or "valgrind"
SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lemora.supp")
# Everything is many times slower under valgrind.
SLOW = 180


class UnderMemcheck:
    def __init__(self, report):
        self.report = report

    def wrap(self, command):
        return [VALGRIND, "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=definite",
                "--errors-for-leak-kinds=definite", "--num-callers=40",
                f"--suppressions={SUPPRESSIONS}", "--xml=yes",
                f"--xml-file={self.report}"] + list(command)


def reported_errors(report):
    """(kind, what, innermost frames) of every error valgrind reported and did not suppress."""
    root = ElementTree.parse(report).getroot()
    states = [status.findtext("state") for status in root.iter("status")]
    if states[-1:] != ["FINISHED"]:
        raise AssertionError(f"valgrind did not finish its report (states {states})")
    found = []
    for error in root.iter("error"):
        what = error.findtext("what") or error.findtext("xwhat/text") or ""
        frames = [frame.findtext("fn") or frame.findtext("obj") or "?"
                  for frame in error.find("stack").iter("frame")][:12]
        found.append((error.findtext("kind"), what, frames))
    return found


class TestMemcheck(unittest.TestCase):
    def test_start_receive_send_close(self):
        with Session() as s:
            report = os.path.join(s.workdir, "memcheck.xml")
            peer = s.peer_namespace()
            listener = Listener(namespace=peer)
            app = s.start(ini=ini(host=peer.address, receive=True, send=True),
                          namespace=UnderMemcheck(report))
            app.window(timeout=SLOW)
            wait_until(lambda: listener.count() == 1, timeout=SLOW,
                       what="the connection made at start")

            send_text(b"text from a peer that closes", timeout=SLOW)
            wait_until(lambda: s.clip_get() == b"text from a peer that closes", timeout=SLOW,
                       what="the first text in the clipboard")

            with connect(timeout=SLOW) as kept:
                long_text = b"a long text over a connection that stays open\n" * 400
                kept.sendall(long_text)
                wait_until(lambda: s.clip_get() == long_text, timeout=SLOW,
                           what="the long text in the clipboard")
                broken = connect(timeout=SLOW)
                broken.sendall(b"half of a text, then a reset")
                broken.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                  b"\x01\x00\x00\x00\x00\x00\x00\x00")
                broken.close()
                # Far enough after the long text to be a text of its own, not more of it.
                time.sleep(0.150)
                kept.sendall(b"after the reset")
                wait_until(lambda: s.clip_get() == b"after the reset", timeout=SLOW,
                           what="the text after the reset in the clipboard")

            s.clip_set(b"sent under memcheck")
            s.key("ctrl+shift+c")
            wait_until(lambda: listener.received() == b"sent under memcheck", timeout=SLOW,
                       what="the hot key's text at the listener")

            app.close()
            self.assertEqual(app.wait_exit(SLOW), 0)
            listener.close()
            errors = reported_errors(report)
            if errors:
                self.fail("valgrind reported:\n\n" + "\n\n".join(
                    f"{kind}: {what}\n    " + "\n    ".join(frames)
                    for kind, what, frames in errors))


if __name__ == "__main__":
    if shutil.which(VALGRIND) is None:
        print("SKIP: valgrind is not installed")
        sys.exit(SKIPPED)
    main()
