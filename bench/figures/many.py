"""Figure 6: 1,000 peers connected at once, each sending one text: the time until all are
read, resident memory per idle peer, and figure 1's latency while the 1,000 stay connected."""

import selectors
import time

from harness import TRANSFER_PORT, Session, wait_until

from benchlib.clipwatch import ClipWatch
from benchlib.peers import fast_socket, text
from benchlib.procfs import TCP_LISTEN, rss_kib, socket_count, tcp_sockets, unread_bytes
from benchlib.stats import Figure, Row
from figures.common import assert_no_box, ms_since, now_ns, start_receiver
from figures.receive import over_open_connection

PEERS = 1000
SIZE = 1024
LOAD_TARGET_MS = 2.0
# The program listens with a backlog of 5: peers are connected a few at a time, as fast as it
# takes them, so that no connection request is dropped and retried a second later.
IN_FLIGHT = 4


def waiting_to_be_accepted():
    return sum(rx for port, _, state, rx in tcp_sockets()
               if port == TRANSFER_PORT and state == TCP_LISTEN)


def connect_peers(app, count, timeout=120):
    peers = []
    deadline = time.monotonic() + timeout
    base = socket_count(app.pid)
    while len(peers) < count:
        if time.monotonic() > deadline:
            raise AssertionError(f"only {len(peers)} peers connected in {timeout} s")
        if waiting_to_be_accepted() >= IN_FLIGHT:
            continue
        peer = fast_socket()
        peer.settimeout(30)
        peer.connect(("127.0.0.1", TRANSFER_PORT))
        peers.append(peer)
    wait_until(lambda: socket_count(app.pid) >= base + count, timeout=timeout,
               what=f"the program to accept {count} peers")
    return peers


def send_all(peers):
    """Each peer writes its one text; the writes go out as fast as the sockets take them."""
    selector = selectors.DefaultSelector()
    pending = {}
    for i, peer in enumerate(peers):
        peer.setblocking(False)
        pending[peer] = memoryview(text(i, SIZE))
        selector.register(peer, selectors.EVENT_WRITE)
    while pending:
        for key, _ in selector.select(timeout=30):
            peer = key.fileobj
            sent = peer.send(pending[peer])
            pending[peer] = pending[peer][sent:]
            if not pending[peer]:
                del pending[peer]
                selector.unregister(peer)
    selector.close()


def measure(quick):
    samples = 15 if quick else 40
    with Session() as s:
        app = start_receiver(s)
        watch = ClipWatch(s)
        unloaded = Figure(over_open_connection(watch, samples), "ms")
        watch.stop()

        memory_before = rss_kib(app.pid)
        peers = connect_peers(app, PEERS)
        per_peer_kib = (rss_kib(app.pid) - memory_before) / PEERS

        watch = ClipWatch(s)
        loaded = Figure(over_open_connection(watch, samples, first_index=100000), "ms")
        watch.stop()

        # Every text that the program reads goes into the clipboard: one new owner each.
        counter = ClipWatch(s, count_only=True)
        start = now_ns()
        send_all(peers)
        owners = 0
        last = start
        while owners < PEERS:
            last = counter.next(timeout=60).seen
            owners += 1
        all_read = ms_since(start, last)
        wait_until(lambda: unread_bytes(TRANSFER_PORT) == 0, what="every byte to be read")
        assert_no_box(app)
        for peer in peers:
            peer.close()
    return unloaded, loaded, per_peer_kib, all_read


def run(quick):
    unloaded, loaded, per_peer_kib, all_read = measure(quick)
    return [
        Row("6", f"{PEERS} peers send one text each: until all are read", f"{all_read:.0f} ms",
            target="all read, no box", met=True),
        Row("6", "resident memory per idle peer", f"{per_peer_kib:.1f} KiB"),
        Row("6", f"figure 1 (kept open) with {PEERS} peers connected", loaded, unloaded,
            f"≤ unloaded + {LOAD_TARGET_MS:g} ms",
            loaded.median <= unloaded.median + LOAD_TARGET_MS),
    ]
