"""Two hundred peers at once while the program may hold only 64 open files."""

import os
import socket

from stresslib import TRANSFER_PORT, StressCase, listen_queue, main, wait_until

PEERS = 200
FILE_LIMIT = 64
# The window system may hold a descriptor or two less at the moment the program runs out.
NEARLY = 4


class UnderFileLimit:
    """Starts the program under a hard limit of open files (the program raises only its soft
    limit, up to the hard one)."""

    def wrap(self, command):
        return ["prlimit", f"--nofile={FILE_LIMIT}:{FILE_LIMIT}", "--"] + list(command)


class TestFileLimit(StressCase):
    launcher = UnderFileLimit()

    def nearly_out_of_files(self):
        return len(os.listdir(f"/proc/{self.app.pid}/fd")) >= FILE_LIMIT - NEARLY

    def test_two_hundred_peers_under_a_limit_of_64_open_files(self):
        with open(f"/proc/{self.app.pid}/limits") as f:
            self.assertRegex(f.read(), rf"Max open files\s+{FILE_LIMIT}\s+{FILE_LIMIT}\s")
        peers = []
        try:
            for _ in range(PEERS):
                # A few waiting at a time until the program is full, so that the requests
                # are not dropped and retried seconds later; then all the rest at once.
                wait_until(lambda: self.nearly_out_of_files() or (listen_queue() or 0) < 4,
                           timeout=60, what="the program to take the peers waiting")
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", TRANSFER_PORT))
                peers.append(s)
            # The program has run out of descriptors: it holds what it can, the rest wait.
            wait_until(lambda: self.nearly_out_of_files() and (listen_queue() or 0) >= 5,
                       timeout=60, what="the program to run out of files with peers waiting")
            self.assertTrue(self.app.running())
        finally:
            for s in peers:
                s.close()
        # With the peers gone the listener takes requests again (assertRecovered sends one).
        self.assertRecovered(boxes_allowed=1)


if __name__ == "__main__":
    main()
