"""What the stress scripts share: the program started for a load, and the checks after it.

After every load the program must be alive, show no error box (or as many as the load may
cause), have released every peer, still put a fresh peer's text into the clipboard, and
write a whole settings file when it is closed.
"""

import array
import fcntl
import os
import socket
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from harness import (TRANSFER_PORT, Session, ini, main, send_text, socket_count,  # noqa: E402
                     status_kib, wait_until)

__all__ = ["TRANSFER_PORT", "SETTINGS", "Session", "StressCase", "connect_paced",
           "ini", "listen_queue", "main", "peer", "read_all", "read_to_end", "reset",
           "sender_and_peer", "socket_count", "status_kib", "unread_bytes", "wait_until"]

# 受信時 on, and no destination: the only connections are the test's own peers.
SETTINGS = ini(receive=True, host=b"")
TCP_LISTEN = "0A"


LINK_PORT = 9998


def listen_queue(port=TRANSFER_PORT):
    """Connections that the system has completed and the program not yet accepted, or None
    while nothing listens on the port."""
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            if int(fields[1].split(":")[1], 16) == port and fields[3] == TCP_LISTEN:
                return int(fields[4].split(":")[1], 16)
    return None


def peer(timeout=30):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.settimeout(timeout)
    return s


def connect_paced(count, timeout=120, in_flight=4):
    """`count` connected peers. A request beyond the listen backlog is dropped and retried a
    second later, so requests go out only as fast as they are taken, whatever the backlog."""
    peers = []
    deadline = time.monotonic() + timeout
    try:
        while len(peers) < count:
            if time.monotonic() > deadline:
                raise AssertionError(f"only {len(peers)} of {count} peers connected")
            waiting = listen_queue()
            if waiting is None or waiting >= in_flight:
                continue
            s = peer()
            s.connect(("127.0.0.1", TRANSFER_PORT))
            peers.append(s)
    except BaseException:
        for s in peers:
            s.close()
        raise
    return peers


def read_to_end(s):
    """True when the program closed its side in an orderly way, False when it reset."""
    try:
        while s.recv(65536):
            pass
        return True
    except ConnectionResetError:
        return False


def reset(s):
    """Closes with a reset instead of an orderly close."""
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    s.close()


class StressCase(unittest.TestCase):
    # Wraps the program's command line (an object with wrap(command)), e.g. for a limit.
    launcher = None

    def settings_for(self, session):
        """The settings file the program starts with (and writes back at close)."""
        return SETTINGS

    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)
        self.settings = self.settings_for(self.session)
        self.app = self.session.start(ini=self.settings, namespace=self.launcher)
        self.app.window(timeout=60)
        wait_until(lambda: listen_queue() is not None, what="the program to listen")
        # The link's port opens once the window is up: the sockets at rest include it.
        wait_until(lambda: listen_queue(LINK_PORT) is not None, what="the link's port to listen")
        self.sockets_at_rest = socket_count(self.app.pid)

    def error_boxes(self):
        """The program's top-level windows captioned with its title (the tray icon's window,
        which has that caption too, sits inside a tray host, not on the root)."""
        root = self.session.display.root
        return [w for w in self.app.windows("lemora")
                if harness._is_viewable(w) and w.query_tree().parent == root]

    def assertRecovered(self, boxes_allowed=0):
        self.assertTrue(self.app.running(), "the program ended under the load")
        wait_until(lambda: socket_count(self.app.pid) <= self.sockets_at_rest, timeout=60,
                   what="the program to release every peer")
        fresh = b"fresh text after the load %d" % time.monotonic_ns()
        send_text(fresh)
        wait_until(lambda: self.session.clip_get() == fresh, timeout=60,
                   what="a fresh peer's text in the clipboard")
        boxes = self.error_boxes()
        self.assertLessEqual(len(boxes), boxes_allowed, "error boxes shown")
        for box in boxes:
            self.session.send_close_request(box)
        wait_until(lambda: not self.error_boxes(), what="the error boxes to close")
        self.app.close()
        self.assertEqual(self.app.wait_exit(60), 0)
        self.assertEqual(self.app.ini(), self.settings, "the settings file written at close")


def sender_and_peer(session):
    """The program with 送信時 on, started towards a plain peer on port 9999 of a namespace of
    the session's own: (the program, the peer's end of the connection the program makes at
    start, the one it sends on). The peer reads only what the test reads from it."""
    namespace = session.peer_namespace()
    server = harness.tcp_socket(namespace)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("0.0.0.0", TRANSFER_PORT))
    server.listen(1)
    server.settimeout(60)
    with server:
        app = session.start(ini=ini(host=namespace.address, send=True))
        app.window(timeout=60)
        peer, _ = server.accept()
    return app, peer


def unread_bytes(s):
    """The bytes the system holds for the socket that nobody has read yet."""
    waiting = array.array("i", [0])
    fcntl.ioctl(s.fileno(), termios.FIONREAD, waiting)
    return waiting[0]


def read_all(s):
    """Everything the peer sent until it ended the connection, and whether it ended it in an
    orderly way (False: a reset)."""
    chunks = []
    try:
        while True:
            chunk = s.recv(1 << 20)
            if not chunk:
                return b"".join(chunks), True
            chunks.append(chunk)
    except ConnectionResetError:
        return b"".join(chunks), False
