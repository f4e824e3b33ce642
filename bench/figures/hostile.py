"""Figure 8: hostile peers, X clients and files. What would hold the program for long or
starve its peer if it were served whole or one by one: a flood of connect-and-close and an
idle horde beside a peer that sends (hostile_peers), one MULTIPLE request with thousands of
pairs and the first UTF8_STRING read of a huge text that is no UTF-8 (hostile_clients), a
sparse 3 GiB settings file (hostile_files) and a peers file of 200,000 lines
(hostile_peersfile). Each part has a session of its own; a part that
cannot be measured is a missed target, and the others still run."""

import contextlib
import subprocess
import sys

from benchlib.stats import Row
from figures import hostile_clients, hostile_files, hostile_peersfile
from figures.hostile_peers import (FLOOD_TARGET_MS, HORDE_TARGET_MS, Pair, flood_texts,
                                   horde_texts)
from test_connection_floods import FLOOD_PROCESSES, HORDE

LOADS, QUICK_LOADS = 5, 1
TEXTS_PER_LOAD, QUICK_TEXTS_PER_LOAD = 10, 5
ROUNDS, QUICK_ROUNDS = 5, 2


def beside(crowd, load, case, target_ms, loads, texts):
    """`loads` times the crowd that `load` brings, `texts` texts to each instance during each."""
    with contextlib.ExitStack() as stack:
        pair = Pair(stack, crowd)
        for number in range(1, loads + 1):
            load(pair, number, texts)
        return [pair.row(case, target_ms)]


def run(quick):
    loads = QUICK_LOADS if quick else LOADS
    texts = QUICK_TEXTS_PER_LOAD if quick else TEXTS_PER_LOAD
    rounds = QUICK_ROUNDS if quick else ROUNDS
    parts = [
        ("flood", lambda: beside(
            "flood", flood_texts, "1 KiB kept open from 127.0.0.2 during a connect-and-close flood "
            f"of {FLOOD_PROCESSES} processes from 127.0.0.1", FLOOD_TARGET_MS, loads, texts)),
        ("idle horde", lambda: beside(
            "horde", horde_texts, f"1 KiB kept open from 127.0.0.2 beside {HORDE:,} idle connections "
            "from 127.0.0.1", HORDE_TARGET_MS, loads, texts)),
        ("MULTIPLE", lambda: hostile_clients.multiple(rounds)),
        ("60 MiB, no UTF-8", lambda: hostile_clients.unreadable(rounds)),
        ("3 GiB settings file", lambda: hostile_files.run_starts(rounds)),
        ("200,000-line peers file", lambda: hostile_peersfile.run_starts(quick)),
    ]
    rows = []
    for name, measure in parts:
        print(f"figure 8: {name} ...", file=sys.stderr, flush=True)
        try:
            rows += measure()
        except (AssertionError, OSError, RuntimeError, subprocess.SubprocessError) as error:
            rows.append(Row("8", name, "not measured", met=False, note=str(error)))
    return rows
