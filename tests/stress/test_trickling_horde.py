"""Fifteen hundred connections that each trickle a byte every 100 ms, under a limit of 1,024
open files: none of them is ever idle, yet another peer's texts land, and the user's own send
makes its connection and shows no box. What the program spends meanwhile is printed."""

import contextlib
import multiprocessing
import os
import resource
import socket
import struct
import sys
import time

from stresslib import (TRANSFER_PORT, StressCase, ini, listen_queue, main, peer, read_to_end,
                       socket_count, wait_until)
from takes import ClipboardTakes

import harness  # noqa: E402  (on the path stresslib sets)

FILE_LIMIT = 1024
HORDE = 1500
# A few addresses, so that no cap of one address stands in for the budget.
HORDE_ADDRESSES = [f"127.0.0.{10 + i}" for i in range(6)]
# About one byte every 100 ms; the pauses alternate, so that each trickled text soon stays
# open rather than ending at every byte.
PAUSES = (0.08, 0.1)
TEXTS = 5


class UnderFileLimit:
    def wrap(self, command):
        return ["prlimit", f"--nofile={FILE_LIMIT}:{FILE_LIMIT}", "--"] + list(command)


def trickle(count, connected, done, open_count, connecting):
    """Opens `count` connections and writes one byte on each at every pause until told; those
    the program ends are let go. `connecting` counts those not yet connected."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    held = []
    for i in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s.bind((HORDE_ADDRESSES[i % len(HORDE_ADDRESSES)], 0))
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", TRANSFER_PORT))
        held.append(s)
    connected.set()
    waiting = set(held)
    next_round = time.monotonic()
    rounds = 0
    while not done.is_set():
        alive = []
        for s in held:
            try:
                s.send(b".")
                waiting.discard(s)
            except BlockingIOError:
                pass
            except OSError:
                waiting.discard(s)
                s.close()
                continue
            alive.append(s)
        held = alive
        open_count.value = len(held)
        connecting.value = len(waiting)
        next_round += PAUSES[rounds % len(PAUSES)]
        rounds += 1
        done.wait(max(next_round - time.monotonic(), 0))
    # Reset, not closed: a request still in the listen queue would otherwise linger.
    for s in held:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()


@contextlib.contextmanager
def trickling_horde():
    context = multiprocessing.get_context("fork")
    connected, done = context.Event(), context.Event()
    open_count, connecting = context.Value("i", HORDE), context.Value("i", HORDE)
    process = context.Process(target=trickle,
                              args=(HORDE, connected, done, open_count, connecting))
    process.start()
    try:
        if not connected.wait(120):
            raise AssertionError("the horde could not connect")
        yield open_count, connecting
    finally:
        done.set()
        process.join()


def honest_text(i):
    return (b"honest text %d beside the horde. " % i) * 32


def send_from_another_address(data):
    with peer(timeout=60) as s:
        s.bind(("127.0.0.2", 0))
        s.connect(("127.0.0.1", TRANSFER_PORT))
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        read_to_end(s)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class TestTricklingHorde(StressCase):
    launcher = UnderFileLimit()

    def setUp(self):
        super().setUp()
        self.takes = ClipboardTakes(self.session)
        self.addCleanup(self.takes.close)

    def settings_for(self, session):
        # Sending to a host of its own namespace, where nothing listens yet: the send the test
        # makes needs a new connection, so a new descriptor.
        self.destination = session.peer_namespace()
        return ini(receive=True, send=True, host=self.destination.address)

    def test_a_trickling_horde_under_a_limit_of_1024_open_files(self):
        with trickling_horde() as (open_count, connecting):
            # Every connection of the horde made, every request taken (some of the horde then
            # gave way): the program is full, and has its descriptors to spare.
            wait_until(lambda: connecting.value == 0, timeout=300,
                       what="the horde to connect")
            wait_until(lambda: listen_queue() == 0, timeout=120,
                       what="the program to take every waiting request")
            self.assertGreater(socket_count(self.app.pid), FILE_LIMIT * 3 // 4,
                               "the horde did not fill the program")
            # The horde's texts have begun and stay open: nothing more of theirs lands.
            start, cpu_start = time.monotonic(), cpu_seconds(self.app.pid)
            self.takes.wait_for_silence(2, timeout=120)
            for i in range(TEXTS):
                text = honest_text(i)
                send_from_another_address(text)
                wait_until(lambda: self.session.clip_get() == text, timeout=60,
                           what=f"honest text {i} in the clipboard")
            self.assertGreater(open_count.value, 0, "the horde was let go meanwhile")

            server = harness.tcp_socket(self.destination)
            server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            server.bind(("0.0.0.0", TRANSFER_PORT))
            server.listen(1)
            server.settimeout(60)
            with server:
                own = b"the user's own text, sent through the horde"
                self.session.clip_set(own)
                self.session.key("ctrl+shift+c")
                sent, _ = server.accept()
                with sent:
                    sent.settimeout(60)
                    received = b""
                    while len(received) < len(own):
                        chunk = sent.recv(65536)
                        if not chunk:
                            break
                        received += chunk
            self.assertEqual(received, own)
            self.assertEqual(self.error_boxes(), [], "a box beside the horde")
            spent = cpu_seconds(self.app.pid) - cpu_start
            elapsed = time.monotonic() - start
            print(f"\n{TEXTS} honest texts landed beside {open_count.value} trickling peers; "
                  f"the program used {100 * spent / elapsed:.0f} % of a CPU over "
                  f"{elapsed:.1f} s", file=sys.stderr)
        self.assertRecovered()


if __name__ == "__main__":
    main()
