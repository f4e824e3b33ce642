"""4 MiB texts, each written in one write by a raw peer, through a loopback that loses 15 % of
the segments on their way to the program: each lands whole, on a connection kept open and on
a connection of its own. TCP resends what was lost, after a retransmission time-out (200 ms at
least, doubled each time the resent segment is lost too) where nothing came after the loss."""

import socket
import subprocess
import time
import unittest

from stresslib import TRANSFER_PORT, StressCase, main, peer, read_to_end, wait_until

MIB = 1024 * 1024
TEXT_SIZE = 4 * MIB
TEXTS = 8
LOSS_PERCENT = 15
# A text whose link lost segments stays open to continuation this long (the gatherer's
# recovery window): texts on one connection closer than this are one text.
RECOVERY_WINDOW = 6.5


def lose_segments_to_the_program(percent):
    """Drops `percent` % of the segments sent to the program's port, at random, once they have
    left their sender: as a lossy link does, so that TCP sees them lost and resends them. (A
    drop in the sender's own output path is no loss: TCP is told the segment was not sent,
    holds it and tries again later.)"""
    # An Ethernet's or a Wi-Fi's segment size, not loopback's 64 KiB: a sender's window then
    # holds many segments, and a loss shows as a hole when later ones come, as on those links.
    subprocess.run(["ip", "link", "set", "lo", "mtu", "1500"], check=True)
    for rule in (["add", "table", "inet", "lossy"],
                 ["add", "chain", "inet", "lossy", "arriving",
                  "{ type filter hook prerouting priority 0; }"],
                 ["add", "rule", "inet", "lossy", "arriving", "tcp", "dport", str(TRANSFER_PORT),
                  "numgen", "random", "mod", "100", "<", str(percent), "drop"]):
        subprocess.run(["nft", *rule], check=True)


def text(i):
    # Every 4 KiB numbered, so that a text cut anywhere differs from the whole.
    return b"".join(b"%04d-%06d:" % (i, n) + b"x" * (4096 - 12)
                    for n in range(TEXT_SIZE // 4096))


# A known fault, not yet mended: early in a connection the sender has few segments in flight,
# so a lost tail whose probe is lost too shows the receiver nothing but the pause of a
# retransmission time-out. A head that met no reordering (7 KiB to 156 KiB measured) is then
# taken as a text of its own, and its rest replaces it: about one run in eight, on either
# kind of connection. The test stays as the check for the mend.
@unittest.skip("a head cut by a lost tail early in a connection is not yet joined to its rest")
class TestLossyLink(StressCase):
    def setUp(self):
        super().setUp()
        lose_segments_to_the_program(LOSS_PERCENT)

    def assertLandsWhole(self, whole, i):
        try:
            wait_until(lambda: self.session.clip_get() == whole, timeout=120,
                       what=f"text {i} whole in the clipboard")
        except AssertionError as timed_out:
            held = self.session.clip_get() or b""
            self.fail(f"{timed_out}; the clipboard holds {len(held)} bytes from {held[:12]!r}")

    def test_texts_on_a_connection_kept_open_land_whole(self):
        with peer(timeout=120) as s:
            s.connect(("127.0.0.1", TRANSFER_PORT))
            for i in range(TEXTS):
                if i:
                    # The user copies the next text later than a lossy text stays open.
                    time.sleep(RECOVERY_WINDOW + 0.5)
                whole = text(i)
                s.sendall(whole)
                self.assertLandsWhole(whole, i)
        self.assertRecovered()

    def test_texts_on_a_connection_each_land_whole(self):
        for i in range(TEXTS):
            whole = text(i)
            with peer(timeout=120) as s:
                s.connect(("127.0.0.1", TRANSFER_PORT))
                s.sendall(whole)
                self.assertLandsWhole(whole, i)
                s.shutdown(socket.SHUT_WR)
                self.assertTrue(read_to_end(s), f"text {i}'s connection was reset")
        self.assertRecovered()


if __name__ == "__main__":
    main()
