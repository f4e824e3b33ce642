"""Sixteen peers at once, each sending just under the per-peer cap without a pause: together
they pass the bound on what the program gathers across its peers, and the peers holding the
most are dropped, so that resident memory stays under that bound; the others' texts arrive."""

import socket
import threading

from stresslib import StressCase, connect_paced, main, status_kib

MIB = 1024 * 1024
PEERS = 16
TEXT_SIZE = 63 * MIB
GATHERED_BOUND = 256 * MIB
# Beyond what is gathered: the text delivered last, held by the window and the clipboard, and
# the copy made while a peer's block grows (at most half the cap).
MARGIN = TEXT_SIZE + 32 * MIB


class TestGatheredBound(StressCase):
    def test_peers_each_under_the_cap_together_far_past_the_bound(self):
        at_rest = status_kib(self.app.pid, "VmRSS") * 1024
        texts = [bytes([0x41 + i]) * TEXT_SIZE for i in range(PEERS)]
        peers = connect_paced(PEERS)
        outcome = {}

        def send(i):
            s = peers[i]
            s.settimeout(120)
            try:
                s.sendall(texts[i])
                s.shutdown(socket.SHUT_WR)
                # The program closes its side once it has read the text, or drops the peer.
                while s.recv(65536):
                    pass
                outcome[i] = "sent"
            except (ConnectionResetError, BrokenPipeError):
                outcome[i] = "dropped"

        senders = [threading.Thread(target=send, args=(i,)) for i in range(PEERS)]
        try:
            for t in senders:
                t.start()
            for t in senders:
                t.join(300)
        finally:
            for s in peers:
                s.close()
        self.assertEqual(len(outcome), PEERS, "peers still sending after 300 s")
        peak = status_kib(self.app.pid, "VmHWM") * 1024
        self.assertLess(peak, at_rest + GATHERED_BOUND + MARGIN,
                        f"resident memory peaked at {peak // MIB} MiB, "
                        f"{at_rest // MIB} MiB at rest")
        dropped = sum(1 for v in outcome.values() if v == "dropped")
        self.assertGreater(dropped, 0, "no peer was dropped")
        self.assertLess(dropped, PEERS, "every peer was dropped")
        # The texts of the peers that were not dropped reached the clipboard; the last is
        # there, all of one peer's.
        last = self.session.clip_get()
        self.assertTrue(last and last == last[:1] * len(last), "a mixture in the clipboard")
        self.assertEqual(outcome[last[0] - 0x41], "sent")
        self.assertRecovered()


if __name__ == "__main__":
    main()
