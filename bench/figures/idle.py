"""Figure 4: CPU time over 30 s of idleness and resident memory after start, against the
matched window (the program's size, one line edit, listening on 9999) and, for memory, the
empty window. Each instance idles in a process of its own with a network namespace and a
display of its own; a round's instances idle side by side, several rounds at once, started in
a shuffled order."""

import json
import os
import random
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
IDLE_SECONDS = 30
# Start-up work that finishes after the window appears (fonts, the move to the tray) is not
# idleness; the measurement begins this long after the instance is ready.
SETTLE_SECONDS = 3
SAMPLE_SECONDS = 0.1
CPU_TARGET_MS = 10.0
MEMORY_TARGET = 1.10
KINDS = ("shown", "tray", "matched", "empty")
ROUNDS, QUICK_ROUNDS = 30, 2
# Rounds whose instances idle at the same time.
ROUNDS_AT_ONCE = 6


def measure_one(kind):
    """Runs in the child: starts one instance, lets it idle, reports its figures as JSON."""
    import harness
    from harness import TRANSFER_PORT, Session, ini, wait_until

    from benchlib.procfs import CpuMeter, listening, rss_kib
    from figures.common import assert_no_box, in_tray, tool, window_mapped

    harness.enter_private_network()
    with Session(tray=(kind == "tray")) as s:
        app = None
        if kind in ("matched", "empty"):
            name = "lemora-matchedwindow" if kind == "matched" else "lemora-barewindow"
            process = subprocess.Popen([tool(name)], env=s.display.env, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL)
            s.helpers.append(process)
            pid = process.pid
            if kind == "matched":
                wait_until(lambda: listening(TRANSFER_PORT) and window_mapped(s, pid),
                           what="the matched window to listen and be mapped")
            elif not process.stdout.readline().startswith(b"paint"):
                raise AssertionError("the empty window did not paint")
        else:
            app = s.start(ini=ini(host=b"", tray=(kind == "tray")))
            if kind == "shown":
                app.window()
            else:
                wait_until(lambda: in_tray(app), what="the program to hide to the tray")
            wait_until(lambda: listening(TRANSFER_PORT), what="the program to listen")
            pid = app.pid
        time.sleep(SETTLE_SECONDS)
        memory = rss_kib(pid)
        meter = CpuMeter(pid)
        end = time.monotonic() + IDLE_SECONDS
        while time.monotonic() < end:
            time.sleep(SAMPLE_SECONDS)
            meter.sample()
        if app is not None:
            assert_no_box(app)
    return {"cpu_ms": meter.used_ns() / 1e6, "rss_mib": memory / 1024}


def measure(rounds):
    """{kind: [result or None, one a round]}, and the kinds that failed."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([os.path.join(HERE, "..", "..", "tests", "e2e"),
                                         os.path.join(HERE, "..")])
    results = {kind: [None] * rounds for kind in KINDS}
    failures = []
    for first in range(0, rounds, ROUNDS_AT_ONCE):
        batch = [(number, kind) for number in range(first, min(first + ROUNDS_AT_ONCE, rounds))
                 for kind in KINDS]
        random.shuffle(batch)
        children = [(number, kind, subprocess.Popen([sys.executable, os.path.abspath(__file__),
                                                     kind], env=env, stdout=subprocess.PIPE))
                    for number, kind in batch]
        for number, kind, child in children:
            out, _ = child.communicate(timeout=IDLE_SECONDS + 120)
            if child.returncode != 0:
                failures.append(kind)
                continue
            results[kind][number] = json.loads(out)
        print(f"figure 4: {min(first + ROUNDS_AT_ONCE, rounds)} of {rounds} rounds",
              file=sys.stderr, flush=True)
    return results, failures


def run(quick):
    from benchlib.stats import compared, median_at_most, ratio_at_most

    results, failures = measure(QUICK_ROUNDS if quick else ROUNDS)

    def of(kind, key):
        return [None if r is None else r[key] for r in results[kind]]

    note = f"failed instances: {', '.join(failures)}" if failures else ""
    rows = []
    for kind, label in (("shown", "window shown"), ("tray", "in the tray")):
        rows.append(compared("4", f"CPU in {IDLE_SECONDS} s idle, {label}", of(kind, "cpu_ms"),
                             "matched window", of("matched", "cpu_ms"),
                             f"≤ {CPU_TARGET_MS:g} ms", median_at_most(CPU_TARGET_MS),
                             note))
    for kind, label in (("shown", "window shown"), ("tray", "in the tray")):
        rows.append(compared("4", f"resident memory after start, {label}", of(kind, "rss_mib"),
                             "matched window", of("matched", "rss_mib"),
                             f"≤ {MEMORY_TARGET:g}×", ratio_at_most(MEMORY_TARGET),
                             unit="MiB"))
    rows.append(compared("4", "resident memory after start, window shown, against an empty "
                              "window", of("shown", "rss_mib"), "empty window",
                         of("empty", "rss_mib"), unit="MiB"))
    return rows


if __name__ == "__main__":
    print(json.dumps(measure_one(sys.argv[1])))
