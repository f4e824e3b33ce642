"""Peers that reset their connection in the middle of a text, while a steady peer goes on."""

import time

from stresslib import (TRANSFER_PORT, StressCase, connect_paced, main, peer, reset,
                       socket_count, wait_until)

WAVES = 10
PEERS_PER_WAVE = 50
TEXT = b"half of a text that never ends " * 64


class TestResets(StressCase):
    def test_resets_in_the_middle_of_texts_leave_the_others_going(self):
        with peer() as steady:
            steady.connect(("127.0.0.1", TRANSFER_PORT))
            wait_until(lambda: socket_count(self.app.pid) == self.sockets_at_rest + 1,
                       what="the steady peer to be accepted")
            for wave in range(WAVES):
                peers = connect_paced(PEERS_PER_WAVE)
                for s in peers:
                    s.sendall(TEXT[: len(TEXT) // 2])
                for s in peers:
                    reset(s)
                wait_until(lambda: socket_count(self.app.pid) == self.sockets_at_rest + 1,
                           what=f"the program to release the peers of wave {wave}")
                # The steady peer's text arrives whole, after every half of the wave; its texts
                # are written far enough apart to stay apart.
                text = b"steady text after wave %d" % wave
                time.sleep(0.150)
                steady.sendall(text)
                wait_until(lambda: self.session.clip_get() == text,
                           what=f"the steady peer's text after wave {wave}")
        self.assertRecovered()


if __name__ == "__main__":
    main()
