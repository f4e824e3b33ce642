"""A peers file no one would write: 200,000 peer lines (4.6 MB) in lemora-peers.conf beside the
executable. From starting the program to port 9999 accepting (the file is read before the
program listens), against a peers file of three lines; the target is a difference of a few
milliseconds between the medians."""

import os
import shutil
import statistics
import tempfile

from harness import TRANSFER_PORT, Session, ini, wait_until

import harness
from benchlib.procfs import listening
from benchlib.rounds import Rounds
from benchlib.stats import compared
from figures.common import ms_since, now_ns
from figures.start import accepting

LINES = 200_000
TARGET_MS = 5
# A difference of milliseconds in a start of tens of them: more rounds than figure 8's others.
ROUNDS, QUICK_ROUNDS = 40, 5


def peer_lines(count):
    return b"".join(b"peer 10.%d.%d.%d cp932\n" % (i >> 16, (i >> 8) & 255, i & 255)
                    for i in range(count))


class Starts:
    def __init__(self, session):
        self.session = session
        self.long = self.folder(peer_lines(LINES))
        self.short = self.folder(b"accept destination\n" + peer_lines(2))

    def folder(self, peers):
        """A folder with the executable (copied now, out of the clock), a lemora.ini with no
        destination and the peers file."""
        folder = tempfile.mkdtemp(prefix="app-", dir=self.session.workdir)
        shutil.copy2(harness.BINARY, os.path.join(folder, "lemora"))
        with open(os.path.join(folder, "lemora.ini"), "wb") as f:
            f.write(ini(host=b""))
        with open(os.path.join(folder, "lemora-peers.conf"), "wb") as f:
            f.write(peers)
        return folder

    def accepting(self, folder):
        wait_until(lambda: not listening(TRANSFER_PORT), what="the port to be free")
        start = now_ns()
        app = self.session.start(folder=folder)
        try:
            wait_until(accepting, what="port 9999 to accept", interval=0.0002)
            accepted = now_ns()
            if not app.running():
                raise AssertionError("lemora ended at start")
        finally:
            app.stop()
        return ms_since(start, accepted)


def run_starts(quick):
    with Session() as s:
        starts = Starts(s)
        result = Rounds("figure 8 (200,000-line peers file)",
                        {"long": lambda: starts.accepting(starts.long),
                         "short": lambda: starts.accepting(starts.short)},
                        QUICK_ROUNDS if quick else ROUNDS, warmup=1).run()
    long, short = result.of("long"), result.of("short")
    note = "; ".join(filter(None, (result.failure_note(n) for n in ("long", "short"))))
    measured = [s for s in long if s is not None] and [s for s in short if s is not None]

    def within_target(ours, ratio):
        return bool(measured) and (statistics.median(s for s in long if s is not None) -
                                   statistics.median(s for s in short if s is not None)
                                   <= TARGET_MS)

    return [compared("8", f"{LINES:,}-line lemora-peers.conf: start → port 9999 accepting", long,
                     "a 3-line peers file", short, f"≤ +{TARGET_MS} ms (medians)", within_target,
                     note)]
