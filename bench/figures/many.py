"""Figure 6: many peers. Bursts: 1,000 peers connect at once, unpaced, and each sends 1 KiB as
soon as it is connected, on a connection it keeps open: how many texts are in the clipboard
within 2 s, and when the last one is. And 1,000 idle peers: resident memory per peer, and
1 KiB kept open to an instance with the 1,000 connected (in a network namespace of its own)
against one with none, in interleaved rounds."""

import os
import selectors
import socket
import sys
import threading
import time

from harness import TRANSFER_PORT, Session, wait_until

from benchlib.clipwatch import ClipWatch
from benchlib.peers import Texts, connect, fast_socket, text
from benchlib.procfs import rss_kib, socket_count, unread_bytes, waiting_to_be_accepted
from benchlib.rounds import Rounds
from benchlib.shaped import Namespace
from benchlib.stats import Figure, Row, compared
from figures.common import assert_no_box, check_running, ms_since, now_ns, start_receiver
from figures.receive import Spacing

PEERS = 1000
SIZE = 1024
BURST_TARGET_S = 2.0
# How long a burst is given: long enough to see a peer through its first connect retries.
BURST_BOUND_S = 15.0
BURSTS, QUICK_BURSTS = 10, 2
ROUNDS, QUICK_ROUNDS = 40, 5
LOAD_TARGET_MS = 0.5
# Idle peers are connected a few at a time, as fast as they are taken: whatever the listen
# queue, none is dropped and retried later.
IN_FLIGHT = 4


def burst(app, counter, index):
    """Opens PEERS connections at once, each writing its text when connected; gives the owner
    times (ms since the first connect) seen within the bound."""
    peers = [fast_socket() for _ in range(PEERS)]
    for peer in peers:
        peer.setblocking(False)
    counter.drain()
    start = now_ns()
    selector = selectors.DefaultSelector()
    for i, peer in enumerate(peers):
        peer.connect_ex(("127.0.0.1", TRANSFER_PORT))
        selector.register(peer, selectors.EVENT_WRITE, text(index + i, SIZE))
    failed = []

    def write_when_connected():
        pending = len(peers)
        end = time.monotonic() + BURST_BOUND_S
        while pending and time.monotonic() < end:
            for key, _ in selector.select(timeout=0.1):
                peer = key.fileobj
                error = peer.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
                if error == 0:
                    peer.send(key.data)   # 1 KiB always fits an empty send buffer
                else:
                    failed.append(error)
                selector.unregister(peer)
                pending -= 1

    writer = threading.Thread(target=write_when_connected)
    writer.start()
    times = []
    end = start + int(BURST_BOUND_S * 1e9)
    try:
        while len(times) < PEERS:
            left = (end - now_ns()) / 1e9
            if left <= 0:
                break
            try:
                times.append(ms_since(start, counter.next(timeout=left).seen))
            except AssertionError:
                break
    finally:
        writer.join()
        selector.close()
    assert_no_box(app)
    for peer in peers:
        peer.close()
    if failed:
        raise AssertionError(f"{len(failed)} peers could not connect")
    return times


def connect_idle_peers(app, namespace, count, timeout=120):
    """`count` peers connected to the instance in `namespace` (where it is alone), a few at a
    time; they stay open and send nothing."""
    idle_sockets = socket_count(app.pid)
    peers = []
    deadline = time.monotonic() + timeout
    while len(peers) < count:
        if time.monotonic() > deadline:
            raise AssertionError(f"only {len(peers)} peers connected in {timeout} s")
        if waiting_to_be_accepted(TRANSFER_PORT, app.pid) >= IN_FLIGHT:
            continue
        peers.append(connect(namespace=namespace))
    wait_until(lambda: socket_count(app.pid) >= idle_sockets + count, timeout=timeout,
               what=f"the program to accept {count} peers")
    return peers


class KeptOpen:
    """1 KiB texts to one instance on one connection that stays open, from `source`, spaced
    so that each is a text of its own."""

    def __init__(self, session, namespace=None, source=None):
        self.app = start_receiver(session, namespace=namespace)
        self.watch = ClipWatch(session)
        self.peer = connect(namespace=namespace, source=source)
        self.texts = Texts()
        self.spacing = Spacing()

    def send(self):
        check_running(self.app)
        data = self.texts.next(SIZE)
        self.spacing.wait()
        self.watch.drain()
        start = now_ns()
        self.peer.sendall(data)
        self.spacing.written()
        return ms_since(start, self.watch.whole(data))


def beside_idle_peers(rounds):
    """Two instances, one alone and one with PEERS idle peers in a namespace of its own, in
    interleaved rounds; and the memory each idle peer costs."""
    namespace = Namespace(f"lemora-bench-{os.getpid()}-idle", "127.0.0.1")
    try:
        with Session() as alone_session, Session() as busy_session:
            alone = KeptOpen(alone_session)
            busy = KeptOpen(busy_session, namespace)
            memory_before = rss_kib(busy.app.pid)
            peers = connect_idle_peers(busy.app, namespace, PEERS)
            per_peer_kib = (rss_kib(busy.app.pid) - memory_before) / PEERS
            result = Rounds("figure 6 (idle peers)", {"alone": alone.send, "busy": busy.send},
                            rounds, warmup=5).run()
            assert_no_box(busy.app)
            for peer in peers + [alone.peer, busy.peer]:
                peer.close()
    finally:
        namespace.remove()
    return result, per_peer_kib


def bursts(count):
    """The owner times of each burst, on an instance that had nothing else before."""
    times = []
    with Session() as s:
        app = start_receiver(s)
        idle_sockets = socket_count(app.pid)
        # Every text that the program reads goes into the clipboard: one new owner each.
        counter = ClipWatch(s, count_only=True)
        for number in range(count):
            times.append(burst(app, counter, number * PEERS))
            print(f"figure 6: burst {number + 1}: {len(times[-1])} texts", file=sys.stderr,
                  flush=True)
            wait_until(lambda: socket_count(app.pid) == idle_sockets and
                       unread_bytes(TRANSFER_PORT) == 0,
                       what="the program to let the burst's peers go", timeout=60)
        assert_no_box(app)
    return times


def run(quick):
    beside, per_peer_kib = beside_idle_peers(QUICK_ROUNDS if quick else ROUNDS)
    all_bursts = bursts(QUICK_BURSTS if quick else BURSTS)
    within = [sum(1 for t in times if t <= BURST_TARGET_S * 1000) for times in all_bursts]
    complete = [times[-1] for times in all_bursts if len(times) == PEERS]
    all_in_time = sum(1 for n in within if n == PEERS)
    last = Figure(complete, "ms") if complete else f"not all within {BURST_BOUND_S:g} s"
    loaded = compared("6", f"1 KiB kept open with {PEERS} idle peers connected",
                      beside.of("busy"), "an instance with none", beside.of("alone"),
                      note="; ".join(filter(None, (beside.failure_note(n)
                                                   for n in ("busy", "alone")))))
    loaded.target = f"≤ the other's + {LOAD_TARGET_MS:g} ms"
    loaded.met = (isinstance(loaded.ours, Figure) and loaded.base is not None
                  and loaded.ours.median <= loaded.base.median + LOAD_TARGET_MS)
    return [
        Row("6", f"{PEERS} peers at once, 1 KiB each kept open: texts in the clipboard within "
                 f"{BURST_TARGET_S:g} s", Figure(within, "texts"),
            target=f"all {PEERS} in every burst, no box", met=all_in_time == len(all_bursts),
            note=f"{all_in_time} of {len(all_bursts)} bursts had all {PEERS} within "
                 f"{BURST_TARGET_S:g} s; in {BURST_BOUND_S:g} s: "
                 f"{', '.join(str(len(t)) for t in all_bursts)}"),
        Row("6", f"{PEERS} peers at once: the last text in the clipboard", last,
            note="" if len(complete) == len(all_bursts) else
            f"{len(all_bursts) - len(complete)} bursts not complete in {BURST_BOUND_S:g} s"),
        Row("6", "resident memory per idle peer", f"{per_peer_kib:.1f} KiB"),
        loaded,
    ]
