"""Thousands of addresses that each send one CP932 text, beside a peer known for long that keeps
sending: the peers file is written a few times, not once a text, and the known peer stays
learned. The writes are counted from outside, as inotify sees the file made or renamed onto."""

import ctypes
import ctypes.util
import os
import socket
import struct
import time

from stresslib import TRANSFER_PORT, StressCase, main, socket_count, wait_until

PEERS_FILE = b"lemora-peers.conf"
# テスト, CR LF, 送信: a text no UTF-8 reader takes, which teaches CP932.
CP932_CRLF = b"\x83\x65\x83\x58\x83\x67\r\n\x91\x97\x90\x4d"
KNOWN = "127.0.0.2"
SENDERS = 3000
BATCH = 100
# The known peer sends after each batch of the first half, then no more: the second half
# alone is more addresses than the file keeps.
KNOWN_BATCHES = SENDERS // BATCH // 2
# How long what the program learns may wait for the file.
SAVE_DELAY = 5.0

IN_MOVED_TO = 0x80
IN_CREATE = 0x100
IN_NONBLOCK = 0o4000
EVENT = struct.Struct("iIII")


class Writes:
    """Counts the files made as `name` in `folder` or renamed onto it: a file replaced whole
    is one or the other."""

    def __init__(self, folder, name):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.fd = libc.inotify_init1(IN_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if libc.inotify_add_watch(self.fd, os.fsencode(folder), IN_CREATE | IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.name = name
        self.count = 0

    def take(self):
        """Reads the events that came; gives the count so far."""
        while True:
            try:
                data = os.read(self.fd, 1 << 16)
            except BlockingIOError:
                return self.count
            offset = 0
            while offset < len(data):
                _, _, _, length = EVENT.unpack_from(data, offset)
                offset += EVENT.size
                if data[offset:offset + length].rstrip(b"\0") == self.name:
                    self.count += 1
                offset += length

    def close(self):
        os.close(self.fd)


def send_from(address, data):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.settimeout(30)
        s.bind((address, 0))
        s.connect(("127.0.0.1", TRANSFER_PORT))
        s.sendall(data)


def churn_address(i):
    return f"127.1.{i // 250}.{i % 250 + 1}"


class TestAddressChurn(StressCase):
    def known_sends(self, number):
        send_from(KNOWN, CP932_CRLF + b" %d" % number)
        pasted = "テスト\n送信 %d" % number
        wait_until(lambda: self.session.clip_get("UTF8_STRING") == pasted.encode(),
                   what=f"the known peer's text {number} in the clipboard")

    def at_rest(self):
        wait_until(lambda: socket_count(self.app.pid) <= self.sockets_at_rest, timeout=60,
                   what="the program to take every sender's text")

    def test_thousands_of_one_text_addresses(self):
        writes = Writes(self.app.folder, PEERS_FILE)
        self.addCleanup(writes.close)
        start = time.monotonic()
        self.known_sends(0)
        for batch in range(SENDERS // BATCH):
            for i in range(batch * BATCH, (batch + 1) * BATCH):
                send_from(churn_address(i), CP932_CRLF)
            # One batch at a time, so that the texts are taken in the order sent.
            self.at_rest()
            writes.take()
            if batch < KNOWN_BATCHES:
                self.known_sends(batch + 1)
        self.assertRecovered()
        elapsed = time.monotonic() - start
        written = writes.take()

        # At most one write each time the wait runs out, and one at close.
        print(f"{written} writes of the peers file in {elapsed:.1f} s", flush=True)
        self.assertGreaterEqual(written, 1)
        self.assertLessEqual(written, elapsed / SAVE_DELAY + 2)

        with open(os.path.join(self.app.folder, PEERS_FILE.decode()), "rb") as f:
            peers = {line for line in f.read().splitlines() if line.startswith(b"peer ")}
        self.assertEqual(len(peers), 1024, "the file keeps as many peers as it may")
        self.assertTrue(f"peer {KNOWN} cp932".encode() in peers, "the known peer was forgotten")
        self.assertTrue(f"peer {churn_address(SENDERS - 1)} cp932".encode() in peers,
                        "the latest sender was not learned")

if __name__ == "__main__":
    main()
