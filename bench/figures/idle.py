"""Figure 4: CPU time over 30 s of idleness and resident memory after start, against a bare
Qt Widgets window. The instances idle side by side, each measured by a process of its own
in a network namespace of its own (port 9999 and the display's socket are private to it)."""

import json
import os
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
MEMORY_TARGET = 1.15
KINDS = ("shown", "tray", "bare")


def measure_one(kind):
    """Runs in the child: starts one instance, lets it idle, reports its figures as JSON."""
    import harness
    from harness import Session, ini, wait_until

    from benchlib.clipwatch import TOOLS
    from benchlib.procfs import CpuMeter, rss_kib
    from figures.common import assert_no_box, in_tray

    harness.enter_private_network()
    with Session(tray=(kind == "tray")) as s:
        app = None
        if kind == "bare":
            process = subprocess.Popen([os.path.join(TOOLS, "lemora-barewindow")],
                                       env=s.display.env, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL)
            s.helpers.append(process)
            if not process.stdout.readline().startswith(b"paint"):
                raise AssertionError("the bare window did not paint")
            pid = process.pid
        else:
            app = s.start(ini=ini(tray=(kind == "tray")))
            if kind == "shown":
                app.window()
            else:
                wait_until(lambda: in_tray(app), what="the program to hide to the tray")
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


def measure(repetitions):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([os.path.join(HERE, "..", "..", "tests", "e2e"),
                                         os.path.join(HERE, "..")])
    children = [(kind, subprocess.Popen([sys.executable, os.path.abspath(__file__), kind],
                                        env=env, stdout=subprocess.PIPE))
                for _ in range(repetitions) for kind in KINDS]
    results = {kind: [] for kind in KINDS}
    failures = []
    for kind, child in children:
        out, _ = child.communicate(timeout=IDLE_SECONDS + 120)
        if child.returncode != 0:
            failures.append(kind)
            continue
        results[kind].append(json.loads(out))
    if failures:
        raise AssertionError(f"idle measurement failed for: {', '.join(failures)}")
    return results


def run(quick):
    from benchlib.stats import Figure, Row

    results = measure(2 if quick else 3)

    def figure(kind, key, unit):
        return Figure([r[key] for r in results[kind]], unit)

    cpu = {kind: figure(kind, "cpu_ms", "ms") for kind in KINDS}
    rss = {kind: figure(kind, "rss_mib", "MiB") for kind in KINDS}
    rows = []
    for kind, label in (("shown", "window shown"), ("tray", "in the tray")):
        rows.append(Row("4", f"CPU in {IDLE_SECONDS} s idle, {label}", cpu[kind], cpu["bare"],
                        f"≤ {CPU_TARGET_MS:g} ms", cpu[kind].median <= CPU_TARGET_MS))
    for kind, label in (("shown", "window shown"), ("tray", "in the tray")):
        rows.append(Row("4", f"resident memory after start, {label}", rss[kind], rss["bare"],
                        f"ratio ≤ {MEMORY_TARGET:g}",
                        rss[kind].median <= MEMORY_TARGET * rss["bare"].median))
    return rows


if __name__ == "__main__":
    print(json.dumps(measure_one(sys.argv[1])))
