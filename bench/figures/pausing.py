"""Figure 7: senders that write a text in pieces and pause between them, on loopback.

Each sender writes one text on a connection kept open (as a Lemora peer sends), piece by piece
with its pauses; texts on the connection are written 150 ms apart or more. A text counts as
whole when the clipboard ends up with all of it: the part that came before a pause may land
first and is then replaced by the whole; one whose end landed on its own was cut. The clock
runs from the first write to the whole text in the clipboard, and also from the last write.
The floor (lemora-floor, every read into the clipboard, a connection per text) gets the same
writes with the same pauses and shows what the pauses themselves cost."""

import random
import time

from harness import Session

from benchlib.clipwatch import TextInPieces
from benchlib.rounds import Rounds
from benchlib.stats import Row, compared
from figures import receive
from figures.common import assert_no_box, check_running, ms_since, now_ns
from figures.receive import KIB, MIB

ROUNDS, QUICK_ROUNDS = 20, 3
TIMEOUT = 120


def evenly(sizes, pause):
    return lambda rng: [(size, pause) for size in sizes]


def randomly(total, smallest, largest, longest_pause):
    """Pieces of smallest..largest bytes with pauses of 0..longest_pause s, as a busy sender."""

    def pieces(rng):
        out, left = [], total
        while left > 0:
            size = min(left, rng.randint(smallest, largest))
            out.append((size, rng.uniform(0.0, longest_pause)))
            left -= size
        return out

    return pieces


# (name, text size, pieces: rng -> [(piece size, pause after it in s)])
SENDERS = [
    ("77,999 bytes in 8 writes 10 ms apart", 77_999, evenly([9750] * 7 + [9749], 0.010)),
    ("64 KiB pausing 40 ms after 8 KiB", 64 * KIB, evenly([8 * KIB, 56 * KIB], 0.040)),
    ("256 KiB in 4–32 KiB writes, 0–3 ms pauses", 256 * KIB,
     randomly(256 * KIB, 4 * KIB, 32 * KIB, 0.003)),
    ("1 MiB in 4 writes 100 ms apart", 1 * MIB, evenly([256 * KIB] * 4, 0.100)),
    ("16 MiB in 64 KiB–1 MiB writes, 0–20 ms pauses", 16 * MIB,
     randomly(16 * MIB, 64 * KIB, 1 * MIB, 0.020)),
]


class Sender:
    """One sender's pieces, drawn anew each round from a seeded generator."""

    def __init__(self, size, pieces, seed):
        self.size = size
        self.pieces = pieces
        self.rng = random.Random(seed)

    def draw(self):
        pieces = self.pieces(self.rng)
        assert sum(size for size, _ in pieces) == self.size
        return pieces


def send(peer, data, pieces):
    """Writes `data` in `pieces`, pausing after each but the last; the first and last write's
    times (ns)."""
    at, first, last = 0, None, None
    for index, (size, pause) in enumerate(pieces):
        last = now_ns()
        if first is None:
            first = last
        peer.sendall(data[at:at + size])
        at += size
        if index + 1 < len(pieces):
            time.sleep(pause)
    return first, last


class Ours(receive.Ours):
    def __init__(self, session):
        super().__init__(session)
        self.cut = {}

    def pausing(self, name, sender):
        check_running(self.app)
        data = self.texts.next(sender.size)
        pieces = sender.draw()
        self.spacing.wait()
        self.watch.drain()
        first, last = send(self.peer, data, pieces)
        self.spacing.written()
        try:
            done = self.watch.whole(data, parts=True, timeout=TIMEOUT)
        except TextInPieces:
            self.cut[name] = self.cut.get(name, 0) + 1
            raise
        return {"first": ms_since(first, done), "last": ms_since(last, done)}


class FloorCase(receive.FloorCase):
    def pausing(self, sender):
        pieces = sender.draw()
        (first, last), done = self.text(sender.size, lambda peer, data: send(peer, data, pieces))
        return {"first": ms_since(first, done), "last": ms_since(last, done)}


def measure(rounds):
    with Session() as ours_session, Session() as floor_session:
        ours = Ours(ours_session)
        floor = FloorCase(floor_session)
        cases = {}
        for number, (name, size, pieces) in enumerate(SENDERS):
            # The same pieces for ours and the floor in each round.
            mine, theirs = Sender(size, pieces, number), Sender(size, pieces, number)
            cases[("ours", name)] = lambda name=name, s=mine: ours.pausing(name, s)
            cases[("floor", name)] = lambda s=theirs: floor.pausing(s)
        result = Rounds("figure 7", cases, rounds, warmup=0).run()
        assert_no_box(ours.app)
        ours.peer.close()
    return result, ours.cut, ours.watch.parts_first


def run(quick):
    rounds = QUICK_ROUNDS if quick else ROUNDS
    result, cut, parts_first = measure(rounds)
    rows = []
    for name, _, _ in SENDERS:
        whole = sum(1 for s in result.of(("ours", name)) if s is not None)
        note = result.failure_note(("ours", name))
        if cut.get(name):
            note = f"{cut[name]} cut into pieces; {note}"
        rows.append(Row("7", f"{name}: texts whole", f"{whole} of {rounds}",
                        target=f"{rounds} of {rounds}", met=whole == rounds, note=note))
        for key, what in (("first", "first"), ("last", "last")):
            rows.append(compared("7", f"{name}: {what} write → whole text",
                                 result.of(("ours", name), key), "floor",
                                 result.of(("floor", name), key),
                                 note=result.failure_note(("floor", name)) if key == "first"
                                 else ""))
    if parts_first:
        rows[0].note = "; ".join(filter(None, (
            rows[0].note, f"in all of figure 7, {parts_first} of our texts came as a part "
                          "first, replaced by the whole")))
    return rows
