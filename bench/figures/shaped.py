"""Figure 3: texts over a shaped link. The program and the floor live in one network namespace,
the peer in another; the two are joined through vde_switch — wirefilter — vde_switch, which
holds every packet 20 ± 5 ms and lets 10 Mbit/s through, and in a second run also loses 1 %
of the packets each way. Texts of 64 KiB and 1 MiB go on a connection kept open (as a Lemora
peer sends): a text counts as whole when the clipboard ends up with all of it, the part that
came before a pause (if any) replaced by the whole; one whose end came on its own was cut.
The floor (each text on a connection of its own, kept open) shows what the link itself costs.
Interleaved rounds; no warm-up: the first text on a fresh connection counts too."""

from harness import Session

from benchlib.clipwatch import ClipWatch, TextInPieces
from benchlib.peers import Texts, connect
from benchlib.rounds import Rounds
from benchlib.shaped import ShapedLink
from benchlib.stats import Row, compared
from figures.common import Floor, assert_no_box, check_running, ms_since, now_ns, start_receiver
from figures.receive import KIB, MIB, label

DELAY_MS = 20
JITTER_MS = 5
BANDWIDTH = 10_000_000 // 8
RUNS = [("20±5 ms, 10 Mbit/s", 0.0), ("20±5 ms, 10 Mbit/s, 1 % loss", 1.0)]
SIZES = [64 * KIB, 1 * MIB]
# Beside the program's own ports (9999 and the link's 9998).
FLOOR_PORT = 9996
ROUNDS, QUICK_ROUNDS = 30, 3
TIMEOUT = 120


class Ours:
    def __init__(self, session, link):
        self.app = start_receiver(session, namespace=link.program)
        self.watch = ClipWatch(session)
        self.peer = connect(link.program.address, namespace=link.peer, timeout=TIMEOUT)
        self.texts = Texts()
        self.cut = {size: 0 for size in SIZES}

    def kept_open(self, size):
        check_running(self.app)
        data = self.texts.next(size)
        self.watch.drain()
        start = now_ns()
        self.peer.sendall(data)
        try:
            done = self.watch.whole(data, parts=True, timeout=TIMEOUT)
        except TextInPieces:
            self.cut[size] += 1
            raise
        return ms_since(start, done)


class FloorCase:
    def __init__(self, session, link):
        self.link = link
        self.floor = Floor(session, FLOOR_PORT, namespace=link.program)
        self.watch = ClipWatch(session)
        self.texts = Texts()

    def kept_open(self, size):
        self.floor.check()
        data = self.texts.next(size)
        self.floor.settled()
        with connect(self.link.program.address, FLOOR_PORT, namespace=self.link.peer,
                     timeout=TIMEOUT) as peer:
            self.floor.accepted()
            self.watch.drain()
            start = now_ns()
            peer.sendall(data)
            done = self.watch.whole(data, pieces=True, timeout=TIMEOUT)
        return ms_since(start, done)


def measure(loss, rounds):
    with ShapedLink(DELAY_MS, JITTER_MS, BANDWIDTH, loss) as link:
        with Session() as ours_session, Session() as floor_session:
            ours = Ours(ours_session, link)
            floor = FloorCase(floor_session, link)
            cases = {}
            for size in SIZES:
                cases[("ours", size)] = lambda size=size: ours.kept_open(size)
                cases[("floor", size)] = lambda size=size: floor.kept_open(size)
            result = Rounds(f"figure 3 ({loss:g} % loss)", cases, rounds, warmup=0).run()
            assert_no_box(ours.app)
            ours.peer.close()
    return result, ours.cut, ours.watch.parts_first


def run(quick):
    rounds = QUICK_ROUNDS if quick else ROUNDS
    rows = []
    for name, loss in RUNS:
        result, cut, parts_first = measure(loss, rounds)
        for size in SIZES:
            whole = sum(1 for s in result.of(("ours", size)) if s is not None)
            rows.append(Row("3", f"{label(size)} kept open, {name}: texts whole",
                            f"{whole} of {rounds}", target=f"{rounds} of {rounds}",
                            met=whole == rounds,
                            note=f"{cut[size]} cut into pieces; "
                                 f"{result.failure_note(('ours', size))}" if whole < rounds
                            else (f"{parts_first} of this run's texts came as a part first, "
                                  "replaced by the whole" if parts_first else "")))
            rows.append(compared("3", f"{label(size)} kept open, {name}: whole texts' latency",
                                 result.of(("ours", size)), "floor",
                                 result.of(("floor", size)),
                                 note=result.failure_note(("floor", size))))
    return rows
