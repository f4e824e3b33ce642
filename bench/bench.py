#!/usr/bin/python3
"""Lemora's benchmarks side by side with plain tools; prints one table (started by bench/run).

Each line gives our median and spread (the interquartile range, or the whole range under 4
samples), the baseline measured in the same run, and the ratio of the medians (ours / baseline).

Every figure runs in this process's own network namespace and on an Xvfb display of its own,
against the real binary ($LEMORA_BINARY) and the tools built beside it ($LEMORA_BENCH_TOOLS).
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)

import harness  # noqa: E402

from benchlib import stats  # noqa: E402
from figures import idle, large, many, receive, send, start  # noqa: E402

FIGURES = {
    "1": ("receive latency", receive.run),
    "2": ("send latency", send.run),
    "3": ("large texts", large.run),
    "4": ("idle cost", idle.run),
    "5": ("start to listening", start.run),
    "6": ("many peers", many.run),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--only", default="1,2,3,4,5,6",
                        help="comma-separated figure numbers (default: all)")
    parser.add_argument("--quick", action="store_true", help="fewer samples, for a trial run")
    parser.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    args = parser.parse_args()

    if not harness.BINARY or not os.path.exists(harness.BINARY):
        sys.exit("LEMORA_BINARY must name the built lemora binary")
    harness.enter_private_network()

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
    return 0 if all(r.met is not False for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
