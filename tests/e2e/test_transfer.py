"""Sending the clipboard with Ctrl+Shift+C and receiving texts into the clipboard."""

import os
import signal
import socket
import time
import unittest

from harness import Listener, Session, connect, ini, main, send_text, wait_until

RECEIVE_BOX = (10, 36)   # a point inside chkRECEIVE, from the window's client origin


def click(session, app, point):
    left, top, _, _ = app.geometry()
    session.xdotool("mousemove", left + point[0], top + point[1], "click", "1")


class TestReceiving(unittest.TestCase):
    def test_received_text_replaces_the_clipboard(self):
        with Session() as s:
            app = s.start(ini=ini(receive=True))
            app.window()
            previous_owner = s.clip_set(b"previous")
            send_text(b"abc")
            wait_until(lambda: s.clip_get() == b"abc", what="abc in the clipboard")
            # The program that held the previous content has lost the clipboard to us.
            wait_until(lambda: previous_owner.poll() is not None, what="xclip to lose the clipboard")
            # Bytes that are not UTF-8 reach the clipboard's plain type exactly as they came
            # (its UTF-8 types offer them decoded).
            text = b"\x82\xa0 \xe6\x97\xa5\xff\r\n"
            send_text(text)
            wait_until(lambda: s.clip_get("text/plain") == text, what="the raw bytes in the clipboard")
            app.close()
            self.assertEqual(app.wait_exit(), 0)

    def test_receive_off_leaves_the_clipboard_until_the_option_is_on(self):
        with Session() as s:
            app = s.start(ini=ini(receive=False))
            app.window()
            s.clip_set(b"mine")
            # send_text returns once the program has closed its side, after the text was read.
            send_text(b"abc")
            self.assertEqual(s.clip_get(), b"mine")
            # The option is read when a text comes: ticking it takes effect with the next one.
            click(s, app, RECEIVE_BOX)
            send_text(b"second")
            wait_until(lambda: s.clip_get() == b"second", what="the second text in the clipboard")
            app.close()
            self.assertEqual(app.wait_exit(), 0)


# Senders that write a text in pieces and pause between them, on one connection kept open:
# (name, piece sizes, pause after each piece but the last, in seconds).
PAUSING_SENDERS = [
    ("77,999 bytes in eight writes 10 ms apart", [9750] * 7 + [9749], 0.010),
    ("64 KiB pausing 40 ms after 8 KiB", [8 * 1024, 56 * 1024], 0.040),
    ("1 MiB in four writes 100 ms apart", [256 * 1024] * 4, 0.100),
]


class TestPausingSenders(unittest.TestCase):
    def test_a_text_written_in_pieces_lands_whole_and_the_next_stays_apart(self):
        with Session() as s:
            app = s.start(ini=ini(receive=True))
            app.window()
            peer = connect()
            self.addCleanup(peer.close)
            for number, (name, sizes, pause) in enumerate(PAUSING_SENDERS):
                with self.subTest(name):
                    pieces = [bytes([0x41 + (number * 8 + i) % 26]) * size
                              for i, size in enumerate(sizes)]
                    # Texts 150 ms apart stay apart; closer ones may be taken for one.
                    time.sleep(0.150)
                    for i, piece in enumerate(pieces):
                        if i:
                            time.sleep(pause)  # the sender's own pause
                        peer.sendall(piece)
                    text = b"".join(pieces)
                    wait_until(lambda: s.clip_get() == text, what="the whole text")
                    # Any piece joined later would show as a longer text.
                    self.assertEqual(s.clip_get(), text)
            # A text 150 ms after the last, as a quick double press sends it, stays apart.
            time.sleep(0.150)
            peer.sendall(b"second")
            wait_until(lambda: s.clip_get() == b"second", what="the next text on its own")
            app.close()
            self.assertEqual(app.wait_exit(), 0)

    def test_a_text_continued_while_the_program_was_stopped_lands_whole(self):
        # The program stopped (busy, or swapped out) past the while a text stays open reads
        # the rest late; the peer went on at once, so the rest still belongs to the text.
        with Session() as s:
            app = s.start(ini=ini(receive=True))
            app.window()
            x = s.display.x
            clipboard = x.intern_atom("CLIPBOARD")
            for attempt in range(5):
                head, tail = b"head %d " % attempt, b"and its tail %d" % attempt
                s.clip_set(b"before")
                before = x.get_selection_owner(clipboard)
                with connect() as peer:
                    sent = time.monotonic()
                    peer.sendall(head)
                    wait_until(lambda: x.get_selection_owner(clipboard) != before,
                               interval=0.0005, what="the program to take the head")
                    os.kill(app.pid, signal.SIGSTOP)
                    try:
                        peer.sendall(tail)
                        went_on = time.monotonic() - sent
                        time.sleep(0.4)  # stopped well past the while the text stays open
                    finally:
                        os.kill(app.pid, signal.SIGCONT)
                    # Only a tail sent soon after the head shows anything: one sent later may
                    # be a text of its own.
                    if went_on < 0.08:
                        wait_until(lambda: s.clip_get() == head + tail, what="the whole text")
                        break
                    wait_until(lambda: s.clip_get() in (head + tail, tail), what="the tail")
            else:
                self.skipTest("the test itself was too slow to continue the text in time")
            app.close()
            self.assertEqual(app.wait_exit(), 0)

    def test_a_held_key_pastes_once(self):
        # A Windows peer sends the text once for each key repeat while the key is held.
        with Session() as s:
            app = s.start(ini=ini(receive=True))
            app.window()
            peer = connect()
            self.addCleanup(peer.close)
            peer.sendall(b"hello")
            # A key repeats only after a delay of its own, by which time the first copy has
            # landed; a receiver held up for longer would find the copies run together, which
            # are then a text like any other copied run.
            wait_until(lambda: s.clip_get() == b"hello", what="the first copy")
            for _ in range(3):
                time.sleep(0.040)  # the key repeat of the sender
                peer.sendall(b"hello")
            # The program reads to the end and delivers what it holds before it closes its side.
            peer.shutdown(socket.SHUT_WR)
            while peer.recv(1024):
                pass
            self.assertEqual(s.clip_get(), b"hello")
            app.close()
            self.assertEqual(app.wait_exit(), 0)


class TestSending(unittest.TestCase):
    def test_hot_key_sends_the_trimmed_clipboard_to_itself(self):
        with Session() as s:
            app = s.start(ini=ini(host="localhost", receive=True, send=True, trim=True))
            app.window()
            s.clip_set(b"  hello  ")
            s.key("ctrl+shift+c")
            wait_until(lambda: s.clip_get() == b"hello", what="the trimmed text back in the clipboard")
            app.close()
            self.assertEqual(app.wait_exit(), 0)

    def test_hot_key_does_nothing_while_send_is_off(self):
        with Session() as s:
            peer = s.peer_namespace()
            listener = Listener(namespace=peer)
            app = s.start(ini=ini(host=peer.address, receive=True, send=False))
            app.window()
            wait_until(lambda: listener.count() == 1, what="the connection made at start")
            s.clip_set(b"not to be sent")
            s.key("ctrl+shift+c")
            # A text received after the press shows the program has gone past it.
            send_text(b"marker")
            wait_until(lambda: s.clip_get() == b"marker", what="the marker in the clipboard")
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            wait_until(listener.all_closed, what="the program's connection to close")
            self.assertEqual(listener.received(), b"")
            listener.close()


class TestTwoComputers(unittest.TestCase):
    def test_hot_key_puts_the_text_into_the_other_computers_clipboard(self):
        with Session() as sa, Session() as sb:
            b_host = sa.peer_namespace()
            b = sb.start(ini=ini(receive=True), namespace=b_host)
            b.window()
            a = sa.start(ini=ini(host=b_host.address, send=True))
            a.window()
            text = b"from A \xe6\x97\xa5\xe6\x9c\xac\r\n"
            sa.clip_set(text)
            sa.key("ctrl+shift+c")
            wait_until(lambda: sb.clip_get() == text, what="A's text in B's clipboard")
            self.assertEqual(sa.clip_get(), text)
            for app in (a, b):
                app.close()
                self.assertEqual(app.wait_exit(), 0)

    def test_first_press_after_the_peer_starts_is_delivered(self):
        with Session() as sa, Session() as sb:
            b_host = sa.peer_namespace()
            # A starts first: its connection at start is refused and stays closed.
            a = sa.start(ini=ini(host=b_host.address, send=True))
            a.window()
            b = sb.start(ini=ini(receive=True), namespace=b_host)
            b.window()
            sa.clip_set(b"first press")
            sa.key("ctrl+shift+c")
            wait_until(lambda: sb.clip_get() == b"first press", what="the first press at B")
            for app in (a, b):
                app.close()
                self.assertEqual(app.wait_exit(), 0)


class TestSecondInstance(unittest.TestCase):
    def test_second_instance_reports_the_taken_port_and_stays_up(self):
        with Session() as s:
            first = s.start(ini=ini(receive=True))
            first.window()
            second = s.start()
            box = second.error_box()
            self.assertTrue(second.running())
            s.send_close_request(box)
            second.window()
            self.assertTrue(second.running())
            # The first instance still listens and takes texts.
            send_text(b"to the first")
            wait_until(lambda: s.clip_get() == b"to the first", what="the text at the first")
            for app in (second, first):
                app.close()
                self.assertEqual(app.wait_exit(), 0)


if __name__ == "__main__":
    main()
