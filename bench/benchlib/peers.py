"""Peers and listeners with timestamps, for the network side of the benchmarks."""

import socket
import threading
import time
import zlib

from harness import TRANSFER_PORT, tcp_socket, wait_until


def text(index, size):
    """`size` bytes of printable text that begins with its index, so each text is told apart."""
    head = f"{index:08d}:".encode()
    body = (b"Lemora benchmark text, line after line.\n" * (size // 40 + 1))
    return (head + body)[:size]


def large_text(size):
    """A big printable text whose head is then replaced per repetition (see with_head)."""
    line = bytes(range(0x21, 0x7f)) + b"\n"
    return (line * (size // len(line) + 1))[:size]


def with_head(body, index):
    head = f"{index:08d}:".encode()
    return head + body[len(head):]


def crc(data):
    return f"{zlib.crc32(data):08x}"


def fast_socket(namespace=None):
    s = tcp_socket(namespace)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def connect(host="127.0.0.1", port=TRANSFER_PORT, namespace=None, timeout=30, source=None):
    """A connected peer; `source` is the local address to connect from."""
    s = fast_socket(namespace)
    s.settimeout(timeout)
    if source is not None:
        s.bind((source, 0))
    s.connect((host, port))
    return s


class Texts:
    """Texts of given sizes told apart by their heads: the n-th text asked for begins with n.
    The bodies are made once per size."""

    def __init__(self):
        self.bodies = {}
        self.count = 0

    def next(self, size):
        if size not in self.bodies:
            self.bodies[size] = large_text(size)
        self.count += 1
        return with_head(self.bodies[size], self.count)


class TimedListener:
    """A plain listener that notes when each byte arrived (as a running total over peers)."""

    def __init__(self, namespace=None, port=TRANSFER_PORT):
        self.server = tcp_socket(namespace)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("0.0.0.0", port))
        self.server.listen(64)
        self.lock = threading.Lock()
        self.total = 0
        self.arrivals = []          # (monotonic ns, running total)
        self.connections = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                peer, _ = self.server.accept()
            except OSError:
                return
            with self.lock:
                self.connections += 1
            threading.Thread(target=self._read, args=(peer,), daemon=True).start()

    def _read(self, peer):
        with peer:
            while True:
                try:
                    chunk = peer.recv(1 << 20)
                except OSError:
                    return
                now = time.monotonic_ns()
                if not chunk:
                    return
                with self.lock:
                    self.total += len(chunk)
                    self.arrivals.append((now, self.total))

    def received(self):
        with self.lock:
            return self.total

    def wait_total(self, total, timeout=30):
        """The time at which the running total first reached `total`."""
        wait_until(lambda: self.received() >= total, timeout=timeout,
                   what=f"{total} bytes at the listener", interval=0.0005)
        with self.lock:
            return next(t for t, running in self.arrivals if running >= total)

    def close(self):
        self.server.close()
