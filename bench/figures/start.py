"""Figure 5: process start → port 9999 accepting and → the window mapped, against the matched
window (lemora-matchedwindow: the program's size, one line edit, listening on 9999), both
measured to the same events by the same means; and the empty window's start → its first paint
as a second baseline. Interleaved rounds on one display. The binary is started directly (not
through the harness, which copies it first) so that only the start itself is timed."""

import os
import shutil
import socket
import subprocess

from harness import TRANSFER_PORT, Session, ini, wait_until

import harness
from benchlib.mapwatch import MapWatch
from benchlib.procfs import listening
from benchlib.rounds import Rounds
from benchlib.stats import compared, ratio_at_most
from figures.common import ms_since, now_ns, tool

TARGET = 1.0
ROUNDS, QUICK_ROUNDS = 100, 5


def accepting():
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        probe.connect(("127.0.0.1", TRANSFER_PORT))
        return True
    except OSError:
        return False
    finally:
        # Closed from this side first, so that no closing state lingers on port 9999.
        probe.close()


def stop(process):
    process.kill()
    process.wait()


class Starts:
    def __init__(self, session):
        self.session = session
        self.maps = MapWatch(session)
        folder = os.path.join(session.workdir, "start")
        os.makedirs(folder)
        self.lemora = os.path.join(folder, "lemora")
        shutil.copy2(harness.BINARY, self.lemora)
        with open(os.path.join(folder, "lemora.ini"), "wb") as f:
            f.write(ini(host=b""))

    def listening_window(self, command):
        """Start → accepting and start → mapped of a program that listens on port 9999."""
        wait_until(lambda: not listening(TRANSFER_PORT), what="the port to be free")
        self.maps.drain()
        start = now_ns()
        process = subprocess.Popen(command, cwd=self.session.workdir,
                                   env=self.session.display.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            wait_until(accepting, what="port 9999 to accept", interval=0.0002)
            accepted = now_ns()
            mapped = self.maps.first_map(process.pid)
            if process.poll() is not None:
                raise AssertionError(f"{os.path.basename(command[0])} ended at start")
        finally:
            stop(process)
        return {"accepting": ms_since(start, accepted), "mapped": ms_since(start, mapped)}

    def ours(self):
        return self.listening_window([self.lemora])

    def matched(self):
        return self.listening_window([tool("lemora-matchedwindow")])

    def empty(self):
        start = now_ns()
        process = subprocess.Popen([tool("lemora-barewindow")], env=self.session.display.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            line = process.stdout.readline().split()
            if not line or line[0] != b"paint":
                raise AssertionError("the empty window did not paint")
        finally:
            stop(process)
        return ms_since(start, int(line[1]))


def run(quick):
    with Session() as s:
        starts = Starts(s)
        result = Rounds("figure 5", {"ours": starts.ours, "matched": starts.matched,
                                     "empty": starts.empty},
                        QUICK_ROUNDS if quick else ROUNDS, warmup=2).run()
    failures = "; ".join(filter(None, (result.failure_note(n)
                                       for n in ("ours", "matched", "empty"))))
    return [
        compared("5", "start → port 9999 accepting", result.of("ours", "accepting"),
                 "matched window", result.of("matched", "accepting"), f"≤ {TARGET:g}×",
                 ratio_at_most(TARGET), failures),
        compared("5", "start → port 9999 accepting, against the matched window's start → mapped",
                 result.of("ours", "accepting"), "matched window (→ mapped)",
                 result.of("matched", "mapped"), f"≤ {TARGET:g}×", ratio_at_most(TARGET)),
        compared("5", "start → window mapped", result.of("ours", "mapped"), "matched window",
                 result.of("matched", "mapped")),
        compared("5", "start → port 9999 accepting, against an empty window's first paint",
                 result.of("ours", "accepting"), "empty window (→ first paint)",
                 result.of("empty")),
    ]
