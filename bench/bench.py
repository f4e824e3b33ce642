#!/usr/bin/python3
"""Lemora's benchmarks side by side with plain tools and baselines of the same toolkit; prints
one table (started by bench/run).

A figure measures in interleaved rounds: each round runs every case once, ours and the
baselines, in an order shuffled anew. Each line gives our median and spread (the interquartile
range, or the whole range under 4 samples), the baseline's, and the median of the per-round
ratios (ours / baseline) with its spread.

Every figure runs in this process's own network namespace (or namespaces it makes) and on
Xvfb displays of its own, against the real binary ($LEMORA_BINARY) and the tools built beside
it ($LEMORA_BENCH_TOOLS).
"""

import argparse
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
# The stress suite's peers and clipboard watcher, for figure 8.
sys.path.insert(0, os.path.join(HERE, "..", "tests", "stress"))
sys.path.insert(0, HERE)

import harness  # noqa: E402

from benchlib import stats  # noqa: E402
from figures import hostile, idle, link, many, pausing, receive, send, shaped, start  # noqa: E402

FIGURES = {
    "1": ("texts from a peer on loopback", receive.run),
    "2": ("send latency", send.run),
    "3": ("texts over a shaped link", shaped.run),
    "4": ("idle cost and memory", idle.run),
    "5": ("start-up", start.run),
    "6": ("many peers", many.run),
    "7": ("senders that pause within a text", pausing.run),
    "8": ("hostile peers, X clients and files", hostile.run),
    "9": ("texts between two Lemoras over the link", link.run),
}


class LoadSampler:
    """The system's 1-minute load average every few seconds while the figures run: other work
    on the machine moves the absolute times, and the table says how much there was."""

    def __init__(self, every=5.0):
        self.samples = [os.getloadavg()[0]]
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._sample, args=(every,), daemon=True)
        self.thread.start()

    def _sample(self, every):
        while not self.stop.wait(every):
            self.samples.append(os.getloadavg()[0])

    def summary(self):
        self.stop.set()
        self.thread.join()
        return (f"load average (1 min) during the run: median "
                f"{statistics.median(self.samples):.1f}, highest {max(self.samples):.1f}, "
                f"on {os.cpu_count()} cores")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--only", default="1,2,3,4,5,6,7,8,9",
                        help="comma-separated figure numbers (default: all)")
    parser.add_argument("--quick", action="store_true", help="fewer rounds, for a trial run")
    parser.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    args = parser.parse_args()

    if not harness.BINARY or not os.path.exists(harness.BINARY):
        sys.exit("LEMORA_BINARY must name the built lemora binary")
    harness.enter_private_network()

    load = LoadSampler()
    rows = []
    for number in args.only.split(","):
        title, run = FIGURES[number.strip()]
        began = time.monotonic()
        print(f"figure {number}: {title} ...", file=sys.stderr, flush=True)
        try:
            rows += run(args.quick)
        except (AssertionError, OSError, RuntimeError, subprocess.SubprocessError) as error:
            # A figure that cannot be measured is a missed target; the others still run.
            rows.append(stats.Row(number, title, "not measured", met=False, note=str(error)))
        print(f"figure {number}: {time.monotonic() - began:.0f} s", file=sys.stderr, flush=True)
    print(stats.table(rows, markdown=args.markdown))
    print(("\n- " if args.markdown else "\n") + load.summary())
    return 0 if all(r.met is not False for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
