"""Two hundred presses of Ctrl+Shift+C with 1 MiB on the clipboard, towards a peer that reads
nothing meanwhile: what waits to be written stays bounded instead of growing with every press,
and once the peer reads again it gets whole texts only, the newest last."""

import threading
import unittest

from stresslib import Session, main, sender_and_peer, status_kib, unread_bytes, wait_until

MIB = 1024 * 1024
PRESSES = 200
OLDER = (b"older text " * (MIB // 11 + 1))[:MIB]
NEWEST = (b"newest text " * (MIB // 12 + 1))[:MIB]
# What may wait to be written; beyond it the text being handed over and the clipboard's own
# copies of it.
WAITING_BOUND = 64 * MIB
MARGIN = 32 * MIB


def most_in_flight():
    """The most bytes the system itself may hold between the program and the peer: a send
    buffer and a receive buffer at their largest."""
    largest = 0
    for name in ("tcp_wmem", "tcp_rmem"):
        with open(f"/proc/sys/net/ipv4/{name}") as f:
            largest += int(f.read().split()[2])
    return largest


class Reader(threading.Thread):
    """Reads everything the program sends, once started, until the program ends the stream."""

    def __init__(self, s):
        super().__init__(daemon=True)
        self.socket = s
        self.lock = threading.Lock()
        self.received = bytearray()
        self.orderly = None

    def run(self):
        try:
            while chunk := self.socket.recv(1 << 20):
                with self.lock:
                    self.received += chunk
            self.orderly = True
        except ConnectionResetError:
            self.orderly = False

    def ends_with(self, tail):
        with self.lock:
            return len(self.received) % MIB == 0 and self.received.endswith(tail)


class TestSlowReader(unittest.TestCase):
    def test_presses_towards_a_peer_that_reads_nothing(self):
        with Session() as session:
            app, peer = sender_and_peer(session)
            with peer:
                at_rest = status_kib(app.pid, "VmRSS") * 1024
                session.clip_set(OLDER)
                for _ in range(PRESSES):
                    session.key("ctrl+shift+c")
                wait_until(lambda: unread_bytes(peer) > 0, what="the texts to begin arriving")

                session.clip_set(NEWEST)
                reader = Reader(peer)
                reader.start()

                # A press while the clipboard is still being read for the one before is not
                # queued behind it: press again until the newest text has come.
                def newest_arrived():
                    if reader.ends_with(NEWEST):
                        return True
                    session.key("ctrl+shift+c")
                    return False

                wait_until(newest_arrived, timeout=120, interval=1.0,
                           what="the newest text at the peer")
                self.assertTrue(app.running())
                peak = status_kib(app.pid, "VmHWM") * 1024
                app.close()
                self.assertEqual(app.wait_exit(60), 0)
                reader.join(60)

        self.assertLess(peak, at_rest + WAITING_BOUND + MARGIN,
                        f"resident memory peaked at {peak // MIB} MiB, "
                        f"{at_rest // MIB} MiB at rest")
        self.assertTrue(reader.orderly, "the connection was reset at the close")
        received = bytes(reader.received)
        texts = [received[i:i + MIB] for i in range(0, len(received), MIB)]
        self.assertTrue(all(t in (OLDER, NEWEST) for t in texts), "a text arrived cut")
        self.assertEqual(texts[-1], NEWEST)
        # Only what could wait reached the peer; the rest gave way to the newer texts.
        self.assertLessEqual(texts.count(OLDER), (WAITING_BOUND + most_in_flight()) // MIB + 1)


if __name__ == "__main__":
    main()
