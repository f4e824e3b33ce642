"""Figure 1: a peer's text on loopback → the whole text readable from the clipboard.

Four receivers, each on an Xvfb display of its own with a reader of its own, measured in
interleaved rounds:
- ours, kept open: texts one after another on one connection that stays open, as a Lemora
  peer sends; the clock runs from the write.
- ours, closed after the text: connect, write, close the writing side; the clock runs from the
  connect.
- the floor (lemora-floor), which looks for no end and puts every read into the clipboard:
  each text on a connection of its own, connected and accepted before the clock starts at the
  write, and kept open until the text is in the clipboard.
- socat + xclip, which needs the close: like "ours, closed after the text".
Like is compared with like: kept open with the floor, closed with socat + xclip, and kept open
with closed for the same text."""

import socket
import subprocess
import time

from harness import TRANSFER_PORT, Session, wait_until

from benchlib.clipwatch import ClipWatch
from benchlib.peers import Texts, connect
from benchlib.procfs import listening
from benchlib.rounds import Rounds
from benchlib.stats import compared, median_at_most, ratio_at_most, ratio_below
from figures.common import Floor, assert_no_box, check_running, ms_since, now_ns, start_receiver

KIB = 1024
MIB = 1024 * KIB
KEPT_OPEN_SIZES = [1 * KIB, 64 * KIB, 1 * MIB, 16 * MIB]
# 64 MiB is the most one peer may send without a pause.
CLOSED_SIZES = KEPT_OPEN_SIZES + [64 * MIB]
# Beside the program's own ports (9999 and the link's 9998).
FLOOR_PORT = 9996
SOCAT_PORT = 9997
ROUNDS, QUICK_ROUNDS = 40, 5
TIMEOUT = 120
# Texts closer together than this on one connection are taken for one (a sender's pause within
# a text looks the same); a person pressing the key never sends them closer.
TEXT_SPACING_S = 0.150

# (size, target text, check(ours figure, ratio figure)) of the kept-open rows against the floor.
AGAINST_FLOOR = {
    1 * KIB: ("≤ 3 ms and ≤ 4× the floor", median_at_most(3.0, ratio_limit=4.0)),
    64 * KIB: ("≤ 4× the floor", ratio_at_most(4.0)),
    1 * MIB: ("≤ 4× the floor", ratio_at_most(4.0)),
}
AGAINST_CLOSED = {16 * MIB: ("≤ 1.2× closed after it", ratio_at_most(1.2))}


def label(size):
    return f"{size // MIB} MiB" if size >= MIB else f"{size // KIB} KiB"


def closed_after(watch, data, port, parts=False):
    start = now_ns()
    with connect(port=port, timeout=TIMEOUT) as peer:
        peer.sendall(data)
        peer.shutdown(socket.SHUT_WR)
        done = watch.whole(data, parts=parts, timeout=TIMEOUT)
    return ms_since(start, done)


class Spacing:
    """Keeps the texts written on one connection TEXT_SPACING_S apart, outside the clock. The
    time counts from when the text before was seen whole, not from its write: a large text's
    last bytes come long after the write began (and after sendall() returns, with the rest in
    the system's buffers), so spacing writes alone puts less than TEXT_SPACING_S between one
    text's end and the next one's start, and the program rightly joins such texts."""

    def __init__(self):
        self.last = 0.0

    def wait(self):
        left = self.last + TEXT_SPACING_S - time.monotonic()
        if left > 0:
            time.sleep(left)

    def written(self):
        self.last = time.monotonic()


class Ours:
    def __init__(self, session):
        self.app = start_receiver(session)
        self.watch = ClipWatch(session)
        self.peer = connect(timeout=TIMEOUT)
        self.texts = Texts()
        self.spacing = Spacing()

    def kept_open(self, size):
        check_running(self.app)
        data = self.texts.next(size)
        self.spacing.wait()
        self.watch.drain()
        start = now_ns()
        self.peer.sendall(data)
        try:
            return ms_since(start, self.watch.whole(data, parts=True, timeout=TIMEOUT))
        finally:
            self.spacing.written()

    def closed(self, size):
        check_running(self.app)
        data = self.texts.next(size)
        self.watch.drain()
        return closed_after(self.watch, data, TRANSFER_PORT, parts=True)


class FloorCase:
    def __init__(self, session):
        self.floor = Floor(session, FLOOR_PORT)
        self.watch = ClipWatch(session)
        self.texts = Texts()

    def text(self, size, write):
        """A text of `size` bytes on a connection of its own, written by `write(peer, data)`:
        what `write` gives and when the whole text was in the clipboard."""
        self.floor.check()
        data = self.texts.next(size)
        self.floor.settled()
        with connect(port=FLOOR_PORT, timeout=TIMEOUT) as peer:
            self.floor.accepted()
            self.watch.drain()
            written = write(peer, data)
            done = self.watch.whole(data, pieces=True, timeout=TIMEOUT)
        return written, done

    def kept_open(self, size):
        def write(peer, data):
            start = now_ns()
            peer.sendall(data)
            return start

        start, done = self.text(size, write)
        return ms_since(start, done)


class Socat:
    def __init__(self, session):
        self.process = subprocess.Popen(
            ["socat", f"TCP-LISTEN:{SOCAT_PORT},fork,reuseaddr",
             "SYSTEM:xclip -selection clipboard -i"],
            env=session.display.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        session.helpers.append(self.process)
        wait_until(lambda: listening(SOCAT_PORT), what="socat to listen")
        self.watch = ClipWatch(session)
        self.texts = Texts()

    def closed(self, size):
        if self.process.poll() is not None:
            raise AssertionError("socat ended")
        data = self.texts.next(size)
        self.watch.drain()
        return closed_after(self.watch, data, SOCAT_PORT)


def measure(rounds):
    with Session() as ours_session, Session() as floor_session, Session() as socat_session:
        ours = Ours(ours_session)
        floor = FloorCase(floor_session)
        socat = Socat(socat_session)
        cases = {}
        for size in KEPT_OPEN_SIZES:
            cases[("open", size)] = lambda size=size: ours.kept_open(size)
            cases[("floor", size)] = lambda size=size: floor.kept_open(size)
        for size in CLOSED_SIZES:
            cases[("closed", size)] = lambda size=size: ours.closed(size)
            cases[("socat", size)] = lambda size=size: socat.closed(size)
        result = Rounds("figure 1", cases, rounds, warmup=2).run()
        assert_no_box(ours.app)
        ours.peer.close()
    return result, ours.watch.parts_first


def run(quick):
    result, parts_first = measure(QUICK_ROUNDS if quick else ROUNDS)

    def note(*names):
        return "; ".join(filter(None, (result.failure_note(n) for n in names)))

    rows = []
    for size in KEPT_OPEN_SIZES:
        target, check = AGAINST_FLOOR.get(size, ("", None))
        rows.append(compared("1", f"{label(size)}, kept open", result.of(("open", size)),
                             "floor", result.of(("floor", size)), target, check,
                             note(("open", size), ("floor", size))))
    for size in KEPT_OPEN_SIZES:
        target, check = AGAINST_CLOSED.get(size, ("", None))
        rows.append(compared("1", f"{label(size)}, kept open against closed after it",
                             result.of(("open", size)), "ours, closed after it",
                             result.of(("closed", size)), target, check,
                             note(("closed", size))))
    for size in CLOSED_SIZES:
        rows.append(compared("1", f"{label(size)}, closed after the text",
                             result.of(("closed", size)), "socat + xclip",
                             result.of(("socat", size)), "< 1× socat + xclip",
                             ratio_below(1.0), note(("closed", size), ("socat", size))))
    if parts_first:
        rows[0].note = "; ".join(filter(None, (
            rows[0].note, f"in all of figure 1, {parts_first} of our texts came as a part "
                          "first, replaced by the whole")))
    return rows
