"""Figure 1: a peer writes 1 KiB to port 9999 → the text is readable from the clipboard."""

import socket
import subprocess

from harness import TRANSFER_PORT, Session, wait_until

from benchlib.clipwatch import ClipWatch
from benchlib.peers import connect, text
from benchlib.procfs import listening
from benchlib.stats import Figure, Row
from figures.common import assert_no_box, expect_text, ms_since, now_ns, start_receiver

SIZE = 1024
# The quiet after which the program takes a short text as ended.
SHORT_TEXT_QUIET_MS = 2.0
TARGET_MS = 4.0


def over_open_connection(watch, samples, warmup=5, first_index=0):
    """Texts one after another over a connection that stays open, as a Lemora peer sends."""
    latencies = []
    with connect() as peer:
        for i in range(warmup + samples):
            data = text(first_index + i, SIZE)
            watch.drain()
            start = now_ns()
            peer.sendall(data)
            seen = watch.next()
            expect_text(seen, data)
            if i >= warmup:
                latencies.append(ms_since(start, seen.done))
    return latencies


def one_connection_per_text(watch, samples, warmup=5, first_index=0):
    """Connect, write, close the writing side: what a pipeline that reads to the end needs."""
    latencies = []
    for i in range(warmup + samples):
        data = text(first_index + i, SIZE)
        watch.drain()
        start = now_ns()
        with connect() as peer:
            peer.sendall(data)
            peer.shutdown(socket.SHUT_WR)
            seen = watch.next()
        expect_text(seen, data)
        if i >= warmup:
            latencies.append(ms_since(start, seen.done))
    return latencies


def measure_ours(samples):
    with Session() as s:
        app = start_receiver(s)
        watch = ClipWatch(s)
        kept_open = over_open_connection(watch, samples)
        closed = one_connection_per_text(watch, samples, first_index=100000)
        assert_no_box(app)
    return Figure(kept_open, "ms"), Figure(closed, "ms")


def measure_baseline(samples):
    with Session() as s:
        socat = subprocess.Popen(
            ["socat", f"TCP-LISTEN:{TRANSFER_PORT},fork,reuseaddr",
             "SYSTEM:xclip -selection clipboard -i"],
            env=s.display.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        s.helpers.append(socat)
        wait_until(lambda: listening(TRANSFER_PORT), what="socat to listen")
        watch = ClipWatch(s)
        return Figure(one_connection_per_text(watch, samples), "ms")


def run(quick):
    samples = 15 if quick else 60
    kept_open, closed = measure_ours(samples)
    baseline = measure_baseline(samples)
    measured_quiet = kept_open.median - closed.median
    return [
        Row("1", "1 KiB, peer's connection kept open", kept_open, baseline,
            f"≤ {TARGET_MS:g} ms, < baseline",
            kept_open.median <= TARGET_MS and kept_open.median < baseline.median),
        Row("1", "1 KiB, one connection per text", closed, baseline, "< baseline",
            closed.median < baseline.median),
        Row("1", "share that is the quiet ending a text",
            f"{SHORT_TEXT_QUIET_MS / kept_open.median:.0%} ({SHORT_TEXT_QUIET_MS:g} ms)",
            note=f"kept open minus closed after the text: {measured_quiet:.2f} ms, "
                 f"{measured_quiet / kept_open.median:.0%} of the kept-open median"),
    ]
