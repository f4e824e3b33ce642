"""Figure 9: texts between two Lemoras over the link (framed, TLS 1.3) on loopback → the whole
text readable from the receiving program's clipboard.

The sender is the link's own sender in lemora-linksend; the receiver is the program, listening
on its link port beside 9999. Measured in interleaved rounds against:
- the floor (lemora-floor) over raw TCP, as in figure 1: a connection of its own per text,
  connected and accepted before the clock starts at the write;
- today's raw path between two Lemoras: the same program and the same sender process, the
  text raw on a TCP connection kept open to 9999.
A link kept open and the raw connection each start the clock at the write. A new link's first
text starts it before connecting, so that the TCP and TLS handshakes are in it, as is the
floor's connect in its line."""

import subprocess
import tempfile

from harness import TRANSFER_PORT, Session, wait_until

from benchlib.clipwatch import ClipWatch
from benchlib.peers import Texts, connect
from benchlib.procfs import listening
from benchlib.rounds import Rounds
from benchlib.stats import compared, median_at_most, ratio_at_most
from figures.common import assert_no_box, check_running, ms_since, now_ns, start_receiver, tool
from figures.receive import FLOOR_PORT, FloorCase, Spacing, label

KIB = 1024
MIB = 1024 * KIB
SIZES = [1 * KIB, 64 * KIB, 1 * MIB, 16 * MIB]
LINK_PORT = 9998
ROUNDS, QUICK_ROUNDS = 40, 5
# Far above the 16 MiB text's fraction of a second: a text that never comes costs a round
# this long, not figure 1's two minutes.
TIMEOUT = 30

AGAINST_FLOOR = {
    1 * KIB: ("≤ 1.0× the floor", ratio_at_most(1.0)),
    16 * MIB: ("≤ 1.1× the floor", ratio_at_most(1.1)),
}


class LinkSend:
    """lemora-linksend with an identity of its own, answering one line per command."""

    def __init__(self, session):
        self.folder = tempfile.TemporaryDirectory(prefix="lemora-linksend-")
        self.process = subprocess.Popen(
            [tool("lemora-linksend"), "--identity", self.folder.name,
             "--link-port", str(LINK_PORT), "--raw-port", str(TRANSFER_PORT)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        session.helpers.append(self.process)

    def _answer(self):
        line = self.process.stdout.readline().decode().split()
        if not line:
            raise AssertionError("lemora-linksend ended")
        if line[0] == "failed":
            raise AssertionError("the link failed: " + " ".join(line[1:]))
        return line

    def command(self, line, data=b""):
        self.process.stdin.write(line.encode() + b"\n" + data)
        self.process.stdin.flush()
        return self._answer()

    def keep(self, data):
        self.command(f"text {len(data)}", data)

    def sent(self, mode):
        """Sends the kept text (`send`, `fresh` or `raw`): when the write began (monotonic ns)."""
        return int(self.command(mode)[1])


class Ours:
    """The program receiving, and lemora-linksend sending to it."""

    def __init__(self, session):
        self.app = start_receiver(session)
        wait_until(lambda: listening(LINK_PORT, self.app.pid), what="the link port to listen")
        self.watch = ClipWatch(session)
        self.sender = LinkSend(session)
        self.sender.command("open")
        self.texts = Texts()
        self.spacing = Spacing()

    def text(self, size, mode):
        check_running(self.app)
        data = self.texts.next(size)
        self.sender.keep(data)
        if mode == "raw":
            self.spacing.wait()
        self.watch.drain()
        start = self.sender.sent(mode)
        try:
            # The link delivers a text only once whole: a part of it in the clipboard is a fault.
            done = self.watch.whole(data, parts=mode == "raw", timeout=TIMEOUT)
        finally:
            if mode == "raw":
                self.spacing.written()
        return ms_since(start, done)


class FloorWithConnect(FloorCase):
    def with_connect(self, size):
        self.floor.check()
        data = self.texts.next(size)
        self.floor.settled()
        self.watch.drain()
        start = now_ns()
        with connect(port=FLOOR_PORT, timeout=TIMEOUT) as peer:
            peer.sendall(data)
            done = self.watch.whole(data, pieces=True, timeout=TIMEOUT)
        return ms_since(start, done)


def measure(rounds):
    with Session() as ours_session, Session() as floor_session:
        ours = Ours(ours_session)
        floor = FloorWithConnect(floor_session)
        cases = {}
        for size in SIZES:
            cases[("link", size)] = lambda size=size: ours.text(size, "send")
            cases[("raw", size)] = lambda size=size: ours.text(size, "raw")
            cases[("floor", size)] = lambda size=size: floor.kept_open(size)
        cases[("fresh", KIB)] = lambda: ours.text(KIB, "fresh")
        cases[("floor connect", KIB)] = lambda: floor.with_connect(KIB)
        result = Rounds("figure 9", cases, rounds, warmup=2).run()
        assert_no_box(ours.app)
    return result


def run(quick):
    result = measure(QUICK_ROUNDS if quick else ROUNDS)

    def note(*names):
        return "; ".join(filter(None, (result.failure_note(n) for n in names)))

    rows = []
    for size in SIZES:
        target, check = AGAINST_FLOOR.get(size, ("", None))
        rows.append(compared("9", f"{label(size)} over the link, kept open",
                             result.of(("link", size)), "floor", result.of(("floor", size)),
                             target, check, note(("link", size), ("floor", size))))
    for size in SIZES:
        rows.append(compared("9", f"{label(size)} over the link, kept open, against raw",
                             result.of(("link", size)), "ours, raw, kept open",
                             result.of(("raw", size)), note=note(("raw", size))))
    rows.append(compared("9", "1 KiB over a new link, handshakes included",
                         result.of(("fresh", KIB)), "floor, connect included",
                         result.of(("floor connect", KIB)), "≤ 5 ms", median_at_most(5.0),
                         note(("fresh", KIB), ("floor connect", KIB))))
    return rows
