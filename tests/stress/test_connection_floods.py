"""Connections that carry nothing, by the thousand: a flood of connect-and-close and an idle
horde from one address starve no other peer and open no box. How fast the other peer's texts
land meanwhile is a benchmark figure (bench/figures)."""

import contextlib
import multiprocessing
import resource
import socket
import struct
import time

from stresslib import TRANSFER_PORT, StressCase, main, peer
from takes import ClipboardTakes

FLOOD_PROCESSES = 10
HORDE = 24000
ROUNDS = 30
TEXT_SIZE = 1024

# The horde's ends are held by a few processes, each within its own limit of open files.
HORDE_PROCESSES = 4


def text(index):
    return (b"%06d " % index + b"a text beside the crowd. " * 50)[:TEXT_SIZE]


def other_peer():
    """A peer from another address than the crowd's 127.0.0.1, on a connection kept open."""
    s = peer()
    s.bind(("127.0.0.2", 0))
    s.connect(("127.0.0.1", TRANSFER_PORT))
    return s


def connect_and_close(flooding, stop):
    while not stop.is_set():
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.connect(("127.0.0.1", TRANSFER_PORT))
        except OSError:
            pass
        s.close()
        flooding.set()


def hold_idle(count, connected, done):
    """Opens `count` connections that never send, and holds them until told."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    held = []
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", TRANSFER_PORT))
        held.append(s)
    connected.set()
    done.wait()
    # Reset, not closed: a request the full listen queue held back would otherwise linger for
    # the system's handshake retries, a minute or more, before the program could let it go.
    for s in held:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()


@contextlib.contextmanager
def flood():
    """Connect-and-close from FLOOD_PROCESSES processes, under way while the block runs."""
    context = multiprocessing.get_context("fork")
    flooding, stop = context.Event(), context.Event()
    processes = [context.Process(target=connect_and_close, args=(flooding, stop))
                 for _ in range(FLOOD_PROCESSES)]
    for process in processes:
        process.start()
    try:
        if not flooding.wait(60):
            raise AssertionError("the flood did not start")
        yield
        if not all(process.is_alive() for process in processes):
            raise AssertionError("a flooding process ended before the block")
    finally:
        stop.set()
        for process in processes:
            process.join()


@contextlib.contextmanager
def idle_horde():
    """HORDE connections from 127.0.0.1 that never send, held while the block runs."""
    context = multiprocessing.get_context("fork")
    done = context.Event()
    holders = []
    try:
        for _ in range(HORDE_PROCESSES):
            connected = context.Event()
            holder = context.Process(target=hold_idle,
                                     args=(HORDE // HORDE_PROCESSES, connected, done))
            holder.start()
            holders.append((holder, connected))
        for _, connected in holders:
            if not connected.wait(120):
                raise AssertionError("the horde could not connect")
        yield
    finally:
        done.set()
        for holder, _ in holders:
            holder.join()


def send_beside_the_crowd(case, takes, steady, first):
    """Every text lands, each as a text of its own, the last one in the clipboard."""
    for i in range(ROUNDS):
        takes.drain()
        steady.sendall(text(first + i))
        takes.wait()
        # Apart by more than a text stays open to continuation, so that each is a text.
        time.sleep(0.2)
    case.assertEqual(case.session.clip_get(), text(first + ROUNDS - 1))


class TestConnectionFloods(StressCase):
    def setUp(self):
        super().setUp()
        self.takes = ClipboardTakes(self.session)
        self.addCleanup(self.takes.close)

    def test_a_connect_and_close_flood_starves_no_other_peer(self):
        with other_peer() as steady:
            with flood():
                send_beside_the_crowd(self, self.takes, steady, 0)
            self.assertEqual(self.error_boxes(), [])
        self.assertRecovered()

    def test_an_idle_horde_from_one_address_starves_no_other_peer(self):
        with idle_horde(), other_peer() as steady:
            send_beside_the_crowd(self, self.takes, steady, 1000)
            self.assertEqual(self.error_boxes(), [])
        self.assertRecovered()


if __name__ == "__main__":
    main()
