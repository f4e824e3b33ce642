"""Connections that carry nothing, by the thousand, beside a peer that sends: a flood of
connect-and-close from ten processes, and 24,000 idle connections from one address. The peer
writes 1 KiB texts from 127.0.0.2 on a connection it keeps open; the crowd comes from
127.0.0.1. Against the same peer to an instance without the crowd (in a network namespace of
its own), text by text in interleaved rounds, while the crowd is there."""

import os
import time

from harness import TRANSFER_PORT, Session, wait_until
from test_connection_floods import HORDE, flood, idle_horde

from benchlib.procfs import socket_count, tcp_counters, tcp_sockets
from benchlib.rounds import Rounds
from benchlib.shaped import Namespace
from benchlib.stats import compared, median_at_most
from figures.common import check_running, error_boxes, now_ns
from figures.many import KeptOpen


OTHER_ADDRESS = "127.0.0.2"
FLOOD_TARGET_MS = 100
HORDE_TARGET_MS = 50
# The flood is under way once it has made this many connections.
FLOOD_UNDER_WAY = 1000


# /proc/net/tcp's states of a connection that has been made: established and closing.
MADE = ("01", "08")


def made_to_the_port():
    """Connections this namespace made to port 9999 that the program's side took (or closed),
    not counting its own ends of them."""
    return sum(1 for _, remote, state, _ in tcp_sockets()
               if remote == TRANSFER_PORT and state in MADE)


class Steady(KeptOpen):
    """The peer that sends: 1 KiB texts from OTHER_ADDRESS."""

    def __init__(self, session, namespace=None):
        super().__init__(session, namespace, source=OTHER_ADDRESS)
        self.boxes = 0

    def count_boxes(self):
        """Notes the most error boxes seen mapped at once (a box stays until dismissed)."""
        check_running(self.app)
        self.boxes = max(self.boxes, len(error_boxes(self.app)))


class Pair:
    """The instance that the crowd besets, in this process's namespace, and one without it."""

    def __init__(self, stack, name):
        self.namespace = Namespace(f"lemora-bench-{os.getpid()}-{name}", "127.0.0.1")
        stack.callback(self.namespace.remove)
        beset_session = stack.enter_context(Session())
        alone_session = stack.enter_context(Session())
        self.beset = Steady(beset_session)
        self.alone = Steady(alone_session, self.namespace)
        self.sockets_at_rest = socket_count(self.beset.app.pid)
        self.results = []
        self.notes = []

    def texts(self, title, count):
        self.results.append(Rounds(title, {"beset": self.beset.send, "alone": self.alone.send},
                                   count, warmup=0).run())

    def settle(self):
        """Waits until the beset instance has let every peer of the crowd go."""
        wait_until(lambda: socket_count(self.beset.app.pid) <= self.sockets_at_rest,
                   timeout=120, what="the program to let the crowd go")
        self.beset.count_boxes()

    def of(self, name):
        return [sample for result in self.results for sample in result.of(name)]

    def failure_note(self):
        return "; ".join(filter(None, (result.failure_note(name) for result in self.results
                                       for name in ("beset", "alone"))))

    def row(self, case, target_ms):
        note = "; ".join(filter(None, [f"{self.beset.boxes} error boxes"] + self.notes
                                + [self.failure_note()]))
        row = compared("8", case, self.of("beset"), "the same peer, no crowd",
                       self.of("alone"), f"≤ {target_ms} ms median, no box",
                       median_at_most(target_ms), note)
        row.met = bool(row.met) and self.beset.boxes == 0
        return row


def flood_texts(pair, number, texts):
    """One flood, with `texts` texts to each instance during it."""
    opens = tcp_counters()["ActiveOpens"]
    with flood():
        wait_until(lambda: tcp_counters()["ActiveOpens"] - opens >= FLOOD_UNDER_WAY,
                   what="the flood to get under way")
        began, opened = now_ns(), tcp_counters()["ActiveOpens"]
        pair.texts(f"figure 8 (flood {number})", texts)
        rate = (tcp_counters()["ActiveOpens"] - opened) / ((now_ns() - began) / 1e9)
    pair.notes.append(f"flood {number}: {rate:.0f} connections a second")
    pair.settle()


def horde_texts(pair, number, texts):
    """The idle horde, held while `texts` texts go to each instance."""
    made = made_to_the_port()
    with idle_horde():
        # Requests beyond the listen queue are retried by the system for a minute or more:
        # the texts begin once every one of the horde's connections is established.
        began = time.monotonic()
        wait_until(lambda: made_to_the_port() - made >= HORDE, timeout=300,
                   what=f"the {HORDE} connections to be made", interval=0.5)
        pair.notes.append(f"horde {number}: all established on the peers' side in "
                          f"{time.monotonic() - began:.1f} s")
        pair.texts(f"figure 8 (horde {number})", texts)
        pair.beset.count_boxes()
    pair.settle()
