"""127 connections that each hold 2 MiB of a text that has stopped growing (pauses that grow,
then a byte every half second) keep nearly all that the program gathers across its peers: another
peer's 4 MiB texts, arriving steadily, still land, whether the hoard comes from one address
or from an address each."""

import select
import socket
import threading
import time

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
# A gap between two sends longer than this may have ended the hoard: the longest quiet, less
# a margin for the time the system takes to pass a byte on.
LONGEST_GAP = 0.9
# A pause of the ramp this much longer than meant may have ended the hoard (the first one
# outlasting the while a text stays open to continuation, a later one the quiet taught).
RAMP_SLACK = 1.5
TEXTS = 8
TEXT_SIZE = 4 * MIB


class Late(Exception):
    """A hoarder's thread kept a pause too long, so that its hoard may have ended as a text."""


class Permission:
    """Lets the hoarders dropped so far build anew, and none dropped later."""

    def __init__(self):
        self.condition = threading.Condition()
        self.granted = 0
        # When a hoarder was late: each time it may have landed its hoard as a text.
        self.late = []

    def count_late(self):
        with self.condition:
            self.late.append(time.monotonic())

    def late_since(self, moment):
        with self.condition:
            return sum(1 for at in self.late if at >= moment)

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
            except Late:
                self.permission.count_late()
                # While it builds, the test looks for no text: it builds again at once.
                if self.building.is_set():
                    continue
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
            # Let go with a reset, which the program takes for no text, never with a close,
            # which would end the hoard as one.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            s.bind((self.address, 0))
            s.connect(("127.0.0.1", TRANSFER_PORT))
            with self.building_slots:
                s.sendall(b"h" * HOARD_BYTES)
                self.last_send = time.monotonic()
                for pause in RAMP:
                    if self.stop.wait(pause):
                        return
                    self.send_within(s, pause * RAMP_SLACK)
            self.building.clear()
            # The program never writes: a connection readable has been ended, and is let go at
            # once.
            while not select.select([s], [], [], TRICKLE)[0] and not self.stop.is_set():
                self.send_within(s, LONGEST_GAP)

    def send_within(self, s, gap):
        """Sends a byte, unless this thread, starved of the processor, has let more than `gap`
        pass since it began the send before: the hoard may have ended then, and is let go
        rather than continued into a text of a byte or two."""
        began = time.monotonic()
        if began - self.last_send > gap:
            raise Late
        s.sendall(b"h")
        if time.monotonic() - self.last_send > gap:
            raise Late
        self.last_send = began


def honest_text(i):
    return bytes([0x41 + i]) * TEXT_SIZE


def is_hoard(clip):
    return bool(clip) and not clip.strip(b"h")


# A hoard that a late hoarder ended lands within the longest quiet of its last byte, and the
# program may be slow to hand it over: a late hoarder this long before a text is sent may still
# replace it.
LANDING_BOUND = 5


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
                self.land_beside_hoard(i, permission)
                permission.grant()
        finally:
            stop.set()
            for hoarder in hoarders:
                hoarder.join(60)
        self.assertRecovered()

    def land_beside_hoard(self, i, permission):
        """Sends honest text i and waits for it in the clipboard. A hoard lands there only
        when its hoarder was late, and may then replace the honest text at once: the text is
        sent again, once for each late hoarder."""
        text = honest_text(i)
        sent_at = time.monotonic()
        self.send_honest(text, i)
        resent = 0

        def landed_or_replaced():
            clip = self.session.clip_get()
            if clip == text:
                return "landed"
            late = permission.late_since(sent_at - LANDING_BOUND)
            return "replaced" if is_hoard(clip) and late > resent else None

        while wait_until(landed_or_replaced, timeout=60,
                         what=f"honest text {i} in the clipboard") == "replaced":
            resent += 1
            self.send_honest(text, i)

    def send_honest(self, text, i):
        with peer(timeout=60) as s:
            s.bind(("127.0.0.2", 0))
            s.connect(("127.0.0.1", TRANSFER_PORT))
            try:
                s.sendall(text)
                s.shutdown(socket.SHUT_WR)
            except (ConnectionResetError, BrokenPipeError):
                self.fail(f"honest text {i} was dropped")
            self.assertTrue(read_to_end(s), f"honest text {i} was dropped")

    def test_a_hoard_from_one_address(self):
        self.hoard_beside_honest_texts(["127.0.0.10"])

    def test_a_hoard_from_an_address_each(self):
        self.hoard_beside_honest_texts([f"127.0.0.{10 + i}" for i in range(HOARDERS)])


if __name__ == "__main__":
    main()
