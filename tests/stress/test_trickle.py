"""A peer that trickles its bytes one at a time."""

import time

from stresslib import TRANSFER_PORT, StressCase, main, peer, wait_until

SLOW_BYTES = b"0123456789abcdefghijklmnopqrstuvwxyz"
# The last byte comes nowhere else, so that its arrival marks the end.
FAST_BYTES = bytes(range(0x21, 0x7F)) * 50 + b"\n"


class TestTrickle(StressCase):
    def test_a_peer_that_trickles_one_byte_at_a_time(self):
        with peer() as s:
            s.connect(("127.0.0.1", TRANSFER_PORT))
            # Slowly: each byte waits until the one before has become a text of its own, and
            # comes far enough after it to be a text of its own too.
            for i in range(len(SLOW_BYTES)):
                byte = SLOW_BYTES[i:i + 1]
                time.sleep(0.150)
                s.sendall(byte)
                wait_until(lambda: self.session.clip_get() == byte,
                           what=f"byte {byte!r} alone in the clipboard")
            # As fast as the socket takes them, one segment each: however the quiet cuts them
            # into texts, the last text is an unbroken tail of the bytes, in their order.
            time.sleep(0.150)
            for i in range(len(FAST_BYTES)):
                s.sendall(FAST_BYTES[i:i + 1])
            wait_until(lambda: (self.session.clip_get() or b"").endswith(FAST_BYTES[-1:]),
                       what="the last trickled byte in the clipboard")
            last = self.session.clip_get()
            self.assertTrue(FAST_BYTES.endswith(last), f"not a tail of the bytes sent: {last!r}")
        self.assertRecovered()


if __name__ == "__main__":
    main()
