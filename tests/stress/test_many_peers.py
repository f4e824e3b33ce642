"""A thousand peers connected at once, each sending one text."""

import selectors
import socket

from stresslib import (StressCase, connect_paced, main, read_to_end, socket_count,
                       wait_until)

PEERS = 1000
SIZE = 512


def text(i):
    head = b"peer %04d:" % i
    return (head + b"x" * SIZE)[:SIZE]


def send_all(peers, texts, timeout=60):
    """Writes each peer's text and closes its writing side, as fast as the sockets take it."""
    selector = selectors.DefaultSelector()
    pending = {}
    for s, data in zip(peers, texts):
        s.setblocking(False)
        pending[s] = memoryview(data)
        selector.register(s, selectors.EVENT_WRITE)
    while pending:
        ready = selector.select(timeout=timeout)
        if not ready:
            raise AssertionError(f"{len(pending)} peers could not write for {timeout} s")
        for key, _ in ready:
            s = key.fileobj
            pending[s] = pending[s][s.send(pending[s]):]
            if not pending[s]:
                del pending[s]
                selector.unregister(s)
                s.shutdown(socket.SHUT_WR)
    selector.close()


class TestManyPeers(StressCase):
    def test_a_thousand_peers_at_once(self):
        peers = connect_paced(PEERS)
        try:
            wait_until(lambda: socket_count(self.app.pid) >= self.sockets_at_rest + PEERS,
                       timeout=60, what=f"the program to hold {PEERS} peers at once")
            texts = [text(i) for i in range(PEERS)]
            send_all(peers, texts)
            for s in peers:
                s.setblocking(True)
                s.settimeout(60)
            orderly = [read_to_end(s) for s in peers]
        finally:
            for s in peers:
                s.close()
        self.assertTrue(all(orderly), f"{orderly.count(False)} peers were reset")
        # Each text was read on its own: the clipboard ends with one of them, whole.
        last = self.session.clip_get()
        self.assertIn(last, set(texts))
        self.assertRecovered()


if __name__ == "__main__":
    main()
