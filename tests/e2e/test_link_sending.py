"""Sending between two real Lemoras on two hosts (network namespaces), each on a display of its
own: the text goes by the link, encrypted and framed, never in the clear and never on port
9999, so two texts 50 ms apart land as two and a sender frozen inside a large text lands it
whole. A peer that is no Lemora, or a Lemora without its link port, still gets the raw text.
The traffic between the hosts is captured on this side's end of their veth pair."""

import hashlib
import os
import socket
import struct
import subprocess
import threading
import time
import unittest

from Xlib import display as xdisplay
from Xlib.ext import xfixes

from harness import (LINK_PORT, TRANSFER_PORT, Listener, Session, ini, main, tcp_socket,
                     wait_until)

ETH_P_ALL = 0x0003


class Capture:
    """Every TCP segment on an interface, as (source port, destination port, payload), read by
    an AF_PACKET socket on a thread of its own."""

    def __init__(self, interface):
        self.socket = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32 * 1024 * 1024)
        self.socket.bind((interface, 0))
        self.lock = threading.Lock()
        self.segments = []
        self.running = True
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        self.socket.settimeout(0.1)
        while self.running:
            try:
                frame = self.socket.recv(65600)
            except socket.timeout:
                continue
            except OSError:
                return
            # Ethernet, then IPv4 carrying TCP.
            if len(frame) < 34 or frame[12:14] != b"\x08\x00" or frame[23] != 6:
                continue
            ip = frame[14:]
            ip_header = (ip[0] & 0x0F) * 4
            total = struct.unpack("!H", ip[2:4])[0]
            tcp = ip[ip_header:total]
            source, destination = struct.unpack("!HH", tcp[:4])
            payload = tcp[(tcp[12] >> 4) * 4:]
            with self.lock:
                self.segments.append((source, destination, payload))

    def payload_bytes(self, port):
        """What the segments to or from the port carried."""
        with self.lock:
            return sum(len(p) for s, d, p in self.segments if port in (s, d))

    def payload_to(self, port):
        """What the segments to the port carried."""
        with self.lock:
            return sum(len(p) for _, d, p in self.segments if d == port)

    def stream(self):
        """Everything every segment carried, joined: what a listener on the wire reads."""
        with self.lock:
            return b"".join(p for _, _, p in self.segments)

    def close(self):
        self.running = False
        self.thread.join()
        self.socket.close()


class ClipboardTakes:
    """Each time the program takes its display's clipboard: each text received with 受信時 on,
    seen through XFixes as it happens."""

    def __init__(self, session):
        self.x = xdisplay.Display(session.display.name)
        self.x.xfixes_query_version()
        self.x.xfixes_select_selection_input(self.x.screen().root,
                                             self.x.intern_atom("CLIPBOARD"),
                                             xfixes.XFixesSetSelectionOwnerNotifyMask)
        self.x.sync()
        self.count = 0

    def seen(self):
        """How many takes so far."""
        while self.x.pending_events():
            self.x.next_event()
            self.count += 1
        return self.count

    def close(self):
        self.x.close()


def sha(data):
    return hashlib.sha256(data).hexdigest() if data is not None else None


class TwoHosts(unittest.TestCase):
    """A sends to B: A here, B in a namespace of its own; each test has its displays."""

    def setUp(self):
        self.sa = Session()
        self.addCleanup(self.sa.close)
        self.sb = Session()
        self.addCleanup(self.sb.close)
        self.b_host = self.sa.peer_namespace()
        self.interface = f"lmA{self.b_host.name.rsplit('-', 1)[1]}"

    def capture(self):
        capture = Capture(self.interface)
        self.addCleanup(capture.close)
        return capture

    def start_a(self):
        a = self.sa.start(ini=ini(host=self.b_host.address, send=True))
        a.window()
        return a

    def start_b(self):
        b = self.sb.start(ini=ini(receive=True), namespace=self.b_host)
        b.window()
        wait_until(lambda: self.port_listens(LINK_PORT), what="B's link port")
        return b

    def port_listens(self, port):
        probe = tcp_socket(self.b_host)
        probe.settimeout(5)
        try:
            probe.connect((self.b_host.address, port))
            return True
        except OSError:
            return False
        finally:
            probe.close()

    def send_from_a(self, text):
        self.sa.clip_set(text)
        self.sa.key("ctrl+shift+c")

    def close_both(self, *apps):
        for app in apps:
            app.close()
            self.assertEqual(app.wait_exit(), 0)


class TestBetweenTwoLemoras(TwoHosts):
    def test_the_text_goes_by_the_link_and_never_in_the_clear(self):
        capture = self.capture()
        b = self.start_b()
        a = self.start_a()
        marker = b"the password is correct horse \xe6\x97\xa5\xe6\x9c\xac"
        self.send_from_a(marker)
        wait_until(lambda: self.sb.clip_get() == marker, what="A's text in B's clipboard")
        # A's connection to 9999 made at start carries nothing; the text crossed on the link.
        self.assertEqual(capture.payload_bytes(TRANSFER_PORT), 0)
        self.assertGreater(capture.payload_bytes(LINK_PORT), len(marker))
        self.assertNotIn(b"correct horse", capture.stream())
        self.close_both(a, b)

    def test_two_texts_fifty_milliseconds_apart_land_as_two(self):
        # Two presses of the same text: on the raw wire the second, within the first's
        # continuation window, would join it ("hellohello") or be dropped as a held key's.
        capture = self.capture()
        b = self.start_b()
        a = self.start_a()
        takes = ClipboardTakes(self.sb)
        self.addCleanup(takes.close)
        self.send_from_a(b"hello")
        wait_until(lambda: self.sb.clip_get() == b"hello", what="the first text at B")
        wait_until(lambda: takes.seen() >= 1, what="B's take of the first text")
        before, sent = takes.seen(), capture.payload_to(LINK_PORT)
        started = time.monotonic()
        self.sa.key("ctrl+shift+c")
        # The second press once the first text is on the wire: a press while the clipboard's
        # answer to the one before is awaited would ask nothing.
        wait_until(lambda: capture.payload_to(LINK_PORT) > sent, what="the text on the link",
                   interval=0.001)
        time.sleep(max(0.0, 0.050 - (time.monotonic() - started)))
        self.sa.key("ctrl+shift+c")
        wait_until(lambda: takes.seen() >= before + 2, what="two texts taken at B")
        self.assertEqual(self.sb.clip_get(), b"hello")
        self.close_both(a, b)

    def test_a_sender_frozen_inside_a_large_text_lands_it_whole(self):
        # A link of 200 Mbit/s, so that the 32 MiB are still on their way when A is frozen.
        subprocess.run(["tc", "qdisc", "add", "dev", self.interface, "root", "tbf", "rate",
                        "200mbit", "burst", "64kb", "latency", "50ms"], check=True)
        capture = self.capture()
        b = self.start_b()
        a = self.start_a()
        text = bytes(range(32, 127)) * (32 * 1024 * 1024 // 95) + b"end"
        self.send_from_a(text)
        wait_until(lambda: capture.payload_bytes(LINK_PORT) > 4 * 1024 * 1024,
                   what="a few MiB of the text on the link")
        os.kill(a.pid, 19)  # SIGSTOP
        time.sleep(0.4)     # the freeze itself
        # Frozen inside the text: most of it was still to go.
        self.assertLess(capture.payload_to(LINK_PORT), len(text) // 2)
        os.kill(a.pid, 18)  # SIGCONT
        wait_until(lambda: sha(self.sb.clip_get()) == sha(text), timeout=60,
                   what="the whole text in B's clipboard", interval=0.2)
        self.assertEqual(capture.payload_bytes(TRANSFER_PORT), 0)
        self.close_both(a, b)

    def test_a_text_sent_just_before_quitting_lands_whole(self):
        subprocess.run(["tc", "qdisc", "add", "dev", self.interface, "root", "tbf", "rate",
                        "100mbit", "burst", "64kb", "latency", "50ms"], check=True)
        capture = self.capture()
        b = self.start_b()
        a = self.start_a()
        text = bytes(range(33, 127)) * (8 * 1024 * 1024 // 94) + b"end"
        self.send_from_a(text)
        wait_until(lambda: capture.payload_to(LINK_PORT) > 1024 * 1024,
                   what="the text beginning on the link")
        # Closed with most of the text still to go: the program ends once it has gone.
        a.close()
        self.assertEqual(a.wait_exit(), 0)
        wait_until(lambda: sha(self.sb.clip_get()) == sha(text), timeout=60,
                   what="the whole text in B's clipboard", interval=0.2)
        b.close()
        self.assertEqual(b.wait_exit(), 0)

    def test_a_lemora_without_its_link_port_gets_the_raw_text_at_once(self):
        # The link port is taken in B's host by a socket that does not listen: B goes without
        # its link, and A's attempts there are refused.
        holder = tcp_socket(self.b_host)
        self.addCleanup(holder.close)
        holder.bind(("0.0.0.0", LINK_PORT))
        capture = self.capture()
        b = self.sb.start(ini=ini(receive=True), namespace=self.b_host)
        b.window()
        a = self.start_a()
        self.send_from_a(b"raw to an older Lemora")
        wait_until(lambda: self.sb.clip_get() == b"raw to an older Lemora",
                   what="the raw text at B")
        self.assertEqual(capture.payload_bytes(LINK_PORT), 0)
        self.assertIn(b"raw to an older Lemora", capture.stream())
        self.close_both(a, b)


class TestRawPeer(TwoHosts):
    def test_a_peer_without_the_link_gets_exactly_the_raw_bytes(self):
        capture = self.capture()
        windows = Listener(namespace=self.b_host)
        self.addCleanup(windows.close)
        a = self.start_a()
        wait_until(lambda: windows.count() == 1, what="A's connection made at start")
        text = b"plain bytes for a raw peer \xe6\x97\xa5"
        self.send_from_a(text)
        wait_until(lambda: windows.received() == text, what="the raw text at the peer")
        self.send_from_a(b"second")
        wait_until(lambda: windows.received() == text + b"second", what="the second text")
        # Only the SYN to the link port and its refusal: not a byte of anything else there.
        self.assertEqual(capture.payload_bytes(LINK_PORT), 0)
        self.assertEqual(capture.payload_bytes(TRANSFER_PORT), len(text) + len(b"second"))
        a.close()
        self.assertEqual(a.wait_exit(), 0)


if __name__ == "__main__":
    main()
