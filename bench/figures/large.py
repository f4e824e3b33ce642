"""Figure 3: 1, 16 and 64 MiB from a peer to a reader of the clipboard, against nc + xclip."""

import socket
import subprocess

from harness import TRANSFER_PORT, Session, wait_until

from benchlib.clipwatch import ClipWatch
from benchlib.peers import connect, large_text, with_head
from benchlib.procfs import listening
from benchlib.stats import Figure, Row
from figures.common import assert_no_box, expect_text, ms_since, now_ns, start_receiver

MIB = 1024 * 1024
# (size, repetitions, quick repetitions); 64 MiB is the most one peer may send without a pause.
SIZES = [(1 * MIB, 15, 4), (16 * MIB, 7, 3), (64 * MIB, 5, 2)]
TIMEOUT = 120


def send_and_read(watch, data, keep_open=False):
    watch.drain()
    start = now_ns()
    with connect(timeout=TIMEOUT) as peer:
        peer.sendall(data)
        if not keep_open:
            peer.shutdown(socket.SHUT_WR)
        seen = watch.next(timeout=TIMEOUT)
    expect_text(seen, data)
    return ms_since(start, seen.done)


def measure_ours(sizes):
    results = {}
    with Session() as s:
        app = start_receiver(s)
        watch = ClipWatch(s)
        for size, count in sizes:
            body = large_text(size)
            results[size] = Figure([send_and_read(watch, with_head(body, i))
                                    for i in range(count)], "ms")
        size, count = sizes[0]
        body = large_text(size)
        kept_open = Figure([send_and_read(watch, with_head(body, i), keep_open=True)
                            for i in range(count)], "ms")
        assert_no_box(app)
    return results, kept_open


def through_pipeline(session, watch, data):
    """One text through a fresh `nc -l | xclip -i`, the way a user of plain tools does it."""
    pipeline = subprocess.Popen(
        ["sh", "-c", f"nc -l 127.0.0.1 {TRANSFER_PORT} | xclip -selection clipboard -i"],
        env=session.display.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    session.helpers.append(pipeline)
    wait_until(lambda: listening(TRANSFER_PORT), what="nc to listen", interval=0.001)
    latency = send_and_read(watch, data)
    pipeline.wait(TIMEOUT)
    return latency


def measure_baseline(sizes):
    results = {}
    with Session() as s:
        watch = ClipWatch(s)
        for size, count in sizes:
            body = large_text(size)
            results[size] = Figure([through_pipeline(s, watch, with_head(body, i))
                                    for i in range(count)], "ms")
    return results


def run(quick):
    sizes = [(size, quick_count if quick else count) for size, count, quick_count in SIZES]
    ours, kept_open = measure_ours(sizes)
    baseline = measure_baseline(sizes)
    rows = [Row("3", f"{size // MIB} MiB, peer closes after the text", ours[size],
                baseline[size], "< baseline", ours[size].median < baseline[size].median)
            for size, _ in sizes]
    first = sizes[0][0]
    rows.append(Row("3", f"{first // MIB} MiB, peer's connection kept open", kept_open,
                    baseline[first], "", None,
                    note="a text over a connection that stays open ends after 25 ms of quiet"))
    return rows
