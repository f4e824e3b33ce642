"""A settings file no one would write: a sparse 3 GiB lemora.ini beside the executable. From
starting the program to its error box mapped, and its peak memory (VmHWM) then, against a
seven-line file whose first line is no number."""

import os
import shutil
import tempfile

from harness import Session, ini, status_kib, wait_until

import harness
from benchlib.mapwatch import MapWatch
from benchlib.rounds import Rounds
from benchlib.stats import Figure, Row, compared, median_at_most
from figures.common import ms_since, now_ns

GIB = 1 << 30
HUGE = 3 * GIB
BOX_TARGET_MS = 3000
PEAK_TARGET_MIB = 200


class Starts:
    def __init__(self, session):
        self.session = session
        self.maps = MapWatch(session)
        self.huge = self.folder(lambda f: f.truncate(HUGE))
        self.bad = self.folder(lambda f: f.write(ini(left="left")))

    def folder(self, fill):
        """A folder with the executable (copied now, so that the harness finds it there and
        its copy stays out of the clock) and a lemora.ini that `fill` writes."""
        folder = tempfile.mkdtemp(prefix="app-", dir=self.session.workdir)
        shutil.copy2(harness.BINARY, os.path.join(folder, "lemora"))
        with open(os.path.join(folder, "lemora.ini"), "wb") as f:
            fill(f)
        return folder

    def box(self, folder):
        """Start → the error box mapped, and the peak memory once it is."""
        self.maps.drain()
        start = now_ns()
        app = self.session.start(folder=folder)
        try:
            mapped = self.maps.first_map(app.pid)
            wait_until(app.mapped_error_box, what="the error box")
            if app.main_window_mapped():
                raise AssertionError("the main window came before the error box")
            peak = status_kib(app.pid, "VmHWM") / 1024
        finally:
            app.stop()
        return {"box": ms_since(start, mapped), "peak": peak}


def run_starts(rounds):
    with Session() as s:
        starts = Starts(s)
        result = Rounds("figure 8 (3 GiB settings file)",
                        {"huge": lambda: starts.box(starts.huge),
                         "bad": lambda: starts.box(starts.bad)}, rounds, warmup=1).run()
    note = "; ".join(filter(None, (result.failure_note(n) for n in ("huge", "bad"))))
    peaks = [p for p in result.of("huge", "peak") if p is not None]
    peak = Figure(peaks, "MiB") if peaks else "not measured"
    bad_peaks = [p for p in result.of("bad", "peak") if p is not None]
    return [
        compared("8", "sparse 3 GiB lemora.ini: start → error box mapped",
                 result.of("huge", "box"), "a 7-line file, first line no number",
                 result.of("bad", "box"), f"≤ {BOX_TARGET_MS / 1000:g} s",
                 median_at_most(BOX_TARGET_MS), note),
        Row("8", "sparse 3 GiB lemora.ini: peak memory (VmHWM) at the box", peak,
            "a 7-line file, first line no number",
            Figure(bad_peaks, "MiB") if bad_peaks else None,
            target=f"< {PEAK_TARGET_MIB} MiB in every start",
            met=bool(peaks) and max(peaks) < PEAK_TARGET_MIB),
    ]
