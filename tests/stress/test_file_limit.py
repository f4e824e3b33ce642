"""Two hundred peers while the program may hold only 64 open files: the newest are held, and
the program keeps descriptors of its own to spare."""

import os
import socket

from stresslib import TRANSFER_PORT, StressCase, listen_queue, main, wait_until

PEERS = 200
FILE_LIMIT = 64
# What the peers leave the program: a quarter of so small a limit.
RESERVE = FILE_LIMIT // 4
# The window system may hold a descriptor or two less at the moment the program is full.
NEARLY = 4


class UnderFileLimit:
    """Starts the program under a hard limit of open files (the program raises only its soft
    limit, up to the hard one)."""

    def wrap(self, command):
        return ["prlimit", f"--nofile={FILE_LIMIT}:{FILE_LIMIT}", "--"] + list(command)


class TestFileLimit(StressCase):
    launcher = UnderFileLimit()

    def open_files(self):
        return len(os.listdir(f"/proc/{self.app.pid}/fd"))

    def test_two_hundred_peers_under_a_limit_of_64_open_files(self):
        with open(f"/proc/{self.app.pid}/limits") as f:
            self.assertRegex(f.read(), rf"Max open files\s+{FILE_LIMIT}\s+{FILE_LIMIT}\s")
        peers = []
        try:
            for _ in range(PEERS):
                # A few waiting at a time, so that the requests are not dropped and retried
                # seconds later: once the program is full, each one it takes closes the
                # oldest idle peer.
                wait_until(lambda: (listen_queue() or 0) < 4, timeout=60,
                           what="the program to take the peers waiting")
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", TRANSFER_PORT))
                peers.append(s)
            wait_until(lambda: listen_queue() == 0, timeout=60,
                       what="the program to take every peer")
            # Full, but for the reserve.
            self.assertGreaterEqual(self.open_files(), FILE_LIMIT - RESERVE - NEARLY)
            # A peer shed a moment ago may still hold its descriptor while it closes; the
            # reserve is kept all the same, less those.
            self.assertLessEqual(self.open_files(), FILE_LIMIT - RESERVE + NEARLY)
            # The first peers gave way, each closed in an orderly way; the newest is read.
            oldest = peers[0]
            oldest.setblocking(True)
            oldest.settimeout(60)
            self.assertEqual(oldest.recv(1), b"")
            newest = peers[-1]
            newest.setblocking(True)
            newest.settimeout(60)
            text = b"the newest of two hundred peers"
            newest.sendall(text)
            wait_until(lambda: self.session.clip_get() == text, timeout=60,
                       what="the newest peer's text in the clipboard")
            self.assertTrue(self.app.running())
        finally:
            for s in peers:
                s.close()
        # Running out of descriptors is no failure to report: no box.
        self.assertRecovered()


if __name__ == "__main__":
    main()
