"""127 connections that each hold 2 MiB of a text that has stopped growing (pauses that grow,
then a byte every half second) keep nearly all that the program gathers across its peers: another
peer's 4 MiB texts, arriving steadily, still land, whether the hoard comes from one address
or from an address each."""

import select
import socket
import threading

from stresslib import TRANSFER_PORT, StressCase, main, peer, read_to_end, status_kib, wait_until

MIB = 1024 * 1024
HOARDERS = 127
# Together just under the bound on what the program gathers across its peers (256 MiB).
HOARD_BYTES = 2 * MIB
# The hoard in place: the program holds (nearly) all of it.
HOARD_IN_PLACE = HOARDERS * HOARD_BYTES * 15 // 16
# Each pause below the quiet the ones before it taught, so that the text stays open.
RAMP = (0.05, 0.02, 0.04, 0.08, 0.16, 0.3)
# Well within the longest quiet (1 s), so that a late thread does not end a hoard.
TRICKLE = 0.5
TEXTS = 8
TEXT_SIZE = 4 * MIB


class Permission:
    """Lets the hoarders dropped so far build anew, and none dropped later."""

    def __init__(self):
        self.condition = threading.Condition()
        self.granted = 0

    def grant(self):
        with self.condition:
            self.granted += 1
            self.condition.notify_all()

    def wait_after(self, seen, stop):
        with self.condition:
            while self.granted <= seen and not stop.is_set():
                self.condition.wait(0.1)


class Hoarder(threading.Thread):
    """Holds HOARD_BYTES under way from `address`; dropped, it connects again and builds its
    hoard anew once permitted (the start of a hoard is a text that lands, so not while the
    test looks for another's)."""

    # A few hoards built at a time: the program, busy with many texts that land at once,
    # would otherwise read a pause of the ramp late and take it for the end of the text.
    building_slots = threading.Semaphore(4)

    def __init__(self, address, stop, permission):
        super().__init__(daemon=True)
        self.address, self.stop, self.permission = address, stop, permission
        self.building = threading.Event()
        self.building.set()
        # The permission seen when it was dropped, while it waits for the next.
        self.seen = None

    def run(self):
        while not self.stop.is_set():
            try:
                self.hoard()
            except OSError:
                pass
            with self.permission.condition:
                self.seen = self.permission.granted
            self.building.clear()
            self.permission.wait_after(self.seen, self.stop)
            self.building.set()
            self.seen = None

    def settled(self):
        """Holding its hoard, or dropped and waiting for a permission not yet given."""
        seen = self.seen
        return not self.building.is_set() and (seen is None or seen >= self.permission.granted)

    def hoard(self):
        with peer(timeout=60) as s:
            s.bind((self.address, 0))
            s.connect(("127.0.0.1", TRANSFER_PORT))
            with self.building_slots:
                s.sendall(b"h" * HOARD_BYTES)
                for pause in RAMP:
                    if self.stop.wait(pause):
                        return
                    s.sendall(b"h")
            self.building.clear()
            # The program never writes: a connection readable has been ended, and is let go at
            # once.
            while not select.select([s], [], [], TRICKLE)[0] and not self.stop.is_set():
                s.sendall(b"h")
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")


def honest_text(i):
    return bytes([0x41 + i]) * TEXT_SIZE


class TestHoard(StressCase):
    def hoard_beside_honest_texts(self, addresses):
        at_rest = status_kib(self.app.pid, "VmRSS") * 1024
        stop = threading.Event()
        permission = Permission()
        hoarders = [Hoarder(addresses[i % len(addresses)], stop, permission)
                    for i in range(HOARDERS)]
        try:
            for hoarder in hoarders:
                hoarder.start()
            for i in range(TEXTS):
                wait_until(lambda: all(h.settled() for h in hoarders) and
                           status_kib(self.app.pid, "VmRSS") * 1024 - at_rest > HOARD_IN_PLACE,
                           timeout=120, what="the hoard to be in place")
                text = honest_text(i)
                with peer(timeout=60) as s:
                    s.bind(("127.0.0.2", 0))
                    s.connect(("127.0.0.1", TRANSFER_PORT))
                    try:
                        s.sendall(text)
                        s.shutdown(socket.SHUT_WR)
                    except (ConnectionResetError, BrokenPipeError):
                        self.fail(f"honest text {i} was dropped")
                    self.assertTrue(read_to_end(s), f"honest text {i} was dropped")
                wait_until(lambda: self.session.clip_get() == text, timeout=60,
                           what=f"honest text {i} in the clipboard")
                permission.grant()
        finally:
            stop.set()
            for hoarder in hoarders:
                hoarder.join(60)
        self.assertRecovered()

    def test_a_hoard_from_one_address(self):
        self.hoard_beside_honest_texts(["127.0.0.10"])

    def test_a_hoard_from_an_address_each(self):
        self.hoard_beside_honest_texts([f"127.0.0.{10 + i}" for i in range(HOARDERS)])


if __name__ == "__main__":
    main()
