"""Figure 5: process start → port 9999 accepting, against the bare Qt window's start → first
paint. The binary is started directly (not through the harness, which copies it first) so
that only the start itself is timed."""

import os
import shutil
import socket
import subprocess

from harness import TRANSFER_PORT, Session, ini, wait_until

from benchlib.clipwatch import TOOLS
from benchlib.procfs import listening
from benchlib.stats import Figure, Row
from figures.common import ms_since, now_ns

import harness

TARGET = 1.2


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


def lemora_starts(session, count, warmup=2):
    folder = os.path.join(session.workdir, "start")
    os.makedirs(folder)
    executable = os.path.join(folder, "lemora")
    shutil.copy2(harness.BINARY, executable)
    with open(os.path.join(folder, "lemora.ini"), "wb") as f:
        f.write(ini(host=b""))
    times = []
    for i in range(warmup + count):
        start = now_ns()
        process = subprocess.Popen([executable], cwd=session.workdir, env=session.display.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(accepting, what="port 9999 to accept", interval=0.0002)
            if i >= warmup:
                times.append(ms_since(start, now_ns()))
        finally:
            stop(process)
        wait_until(lambda: not listening(TRANSFER_PORT), what="the port to be free")
    return times


def bare_starts(session, count, warmup=2):
    times = []
    for i in range(warmup + count):
        start = now_ns()
        process = subprocess.Popen([os.path.join(TOOLS, "lemora-barewindow")],
                                   env=session.display.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        try:
            line = process.stdout.readline().split()
            if not line or line[0] != b"paint":
                raise AssertionError("the bare window did not paint")
            if i >= warmup:
                times.append(ms_since(start, int(line[1])))
        finally:
            stop(process)
    return times


def run(quick):
    count = 6 if quick else 25
    with Session() as s:
        ours = Figure(lemora_starts(s, count), "ms")
        bare = Figure(bare_starts(s, count), "ms")
    return [Row("5", "start → port 9999 accepting (bare: → first paint)", ours, bare,
                f"ratio ≤ {TARGET:g}", ours.median <= TARGET * bare.median)]
