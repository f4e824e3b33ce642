"""The window closed right after Ctrl+Shift+C sent 16 MiB: the peer never takes a part of the
text for the whole. A peer that reads on gets the whole text and then the end of the stream,
although the program ends right after the close; one that takes nothing in time gets a reset."""

import unittest

from stresslib import Session, main, read_all, sender_and_peer, unread_bytes, wait_until

MIB = 1024 * 1024
TEXT = (bytes(range(0x21, 0x7F)) * (16 * MIB // 94 + 1))[:16 * MIB]


class TestCloseAfterSend(unittest.TestCase):
    def close_right_after_sending(self, peer_reads_on):
        """(what the peer got, whether it ended in an orderly way)."""
        with Session() as session:
            app, peer = sender_and_peer(session)
            with peer:
                session.clip_set(TEXT)
                session.key("ctrl+shift+c")
                # Far more than the system holds on the way: most of it still waits to be
                # written when the window closes.
                wait_until(lambda: unread_bytes(peer) > 0, timeout=60,
                           what="the text to begin arriving")
                app.close()
                if peer_reads_on:
                    outcome = read_all(peer)
                    self.assertEqual(app.wait_exit(60), 0)
                else:
                    self.assertEqual(app.wait_exit(60), 0)
                    outcome = read_all(peer)
        return outcome

    def test_a_peer_that_reads_on_gets_the_whole_text(self):
        received, orderly = self.close_right_after_sending(peer_reads_on=True)
        self.assertEqual(len(received), len(TEXT))
        self.assertTrue(received == TEXT, "the text arrived altered")
        self.assertTrue(orderly, "the connection was reset after the whole text")

    def test_a_peer_that_takes_nothing_in_time_gets_a_reset(self):
        received, orderly = self.close_right_after_sending(peer_reads_on=False)
        self.assertFalse(orderly, f"an orderly close after {len(received)} bytes of the text")
        self.assertLess(len(received), len(TEXT))
        self.assertTrue(TEXT.startswith(received), "what arrived is not the text's beginning")


if __name__ == "__main__":
    main()
