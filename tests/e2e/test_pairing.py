"""Pairing between two real Lemoras on two hosts (network namespaces), each on a display of
its own: ペアリング in 詳細設定 shows the same code on both, and once both users confirmed each
keeps the other's certificate in lemora-peers.conf. Then who is heard is the certificate's
say: with ペアリングした相手だけ a raw sender and a Lemora not paired are closed unread, and
another certificate from a paired host's address (a man in the middle) is refused whatever
the choice. Peers of the test's own speak the link with Python's TLS."""

import hashlib
import os
import re
import socket
import ssl
import struct
import subprocess
import tempfile
import threading
import unittest

from harness import (DEFAULT_TIMEOUT, LINK_PORT, AccessibilityBus, Listener, Session, connect,
                     icon_status, ini, main, port_accepts, send_text, tcp_socket, wait_until)
from test_arrivals import choose_from_submenu
from test_tray_menu import one_docked_icon
from test_windows_peers import open_settings, peers_file

PEERS_FILE = "lemora-peers.conf"
MISMATCH = "ペアリングした相手の証明書ではありません"
HEADING = b"# Lemora: how texts go to and come from other computers\n"


def fingerprint_of(pem_path):
    """The SHA-256 of the certificate's DER form in lower-case hex, as the program keeps it."""
    with open(pem_path) as f:
        text = f.read()
    certificate = re.search(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----", text,
                            re.S).group(0)
    return hashlib.sha256(ssl.PEM_cert_to_DER_cert(certificate)).hexdigest().encode()


def new_certificate(folder, name):
    """A key and self-signed certificate of the test's own, in one PEM file."""
    key, cert = os.path.join(folder, name + ".key"), os.path.join(folder, name + ".crt")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out", cert, "-days",
                    "2", "-subj", "/CN=" + name], check=True, capture_output=True)
    pem = os.path.join(folder, name + ".pem")
    with open(pem, "w") as out:
        for part in (key, cert):
            with open(part) as f:
                out.write(f.read())
    return pem


def link_client(pem, host, namespace):
    """A TLS 1.3 connection to the program's link port from the namespace, presenting the
    certificate, with the handshake done; None when the program closed it in the handshake."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.minimum_version = ssl.TLSVersion.TLSv1_3
    context.set_alpn_protocols(["lemora-link/1"])
    context.load_cert_chain(pem)
    raw = tcp_socket(namespace)
    raw.settimeout(DEFAULT_TIMEOUT)
    raw.connect((host, LINK_PORT))
    try:
        return context.wrap_socket(raw)
    except (ssl.SSLError, OSError):
        raw.close()
        return None


def closed_unread(peer):
    """Whether the program ended the connection without a byte of answer; TLS tells an end in
    ways of its own."""
    peer.settimeout(DEFAULT_TIMEOUT)
    try:
        return peer.recv(1) == b""
    except socket.timeout:
        return False
    except OSError:
        return True


def refused(pem, text, host, namespace):
    """Sends one text as one frame; gives whether the program closed the connection unread.
    In TLS 1.3 the client's handshake ends before the program has seen its certificate, so a
    refusal shows as the end of the connection."""
    peer = link_client(pem, host, namespace)
    if peer is None:
        return True
    with peer:
        try:
            peer.sendall(struct.pack(">I", len(text)) + text)
        except OSError:
            return True
        return closed_unread(peer)


def heard(session, pem, text, host, namespace):
    """Sends one text as one frame and waits for it in the program's clipboard."""
    peer = link_client(pem, host, namespace)
    assert peer is not None, "the handshake failed"
    with peer:
        peer.sendall(struct.pack(">I", len(text)) + text)
        wait_until(lambda: session.clip_get() == text, what=f"{text!r} in the clipboard")
        return True


def code_shown(a11y, app):
    """The pairing code the instance's ペアリング dialog shows, once it shows one."""
    for text in a11y.window_texts(app, "ペアリング") or []:
        if re.fullmatch(r"[A-Z2-7]{8}", text):
            return text
    return None


class TlsServer:
    """A link port of the test's own in the namespace, presenting the certificate: the
    connections it takes are counted, and what they bring after the handshake is recorded."""

    def __init__(self, pem, namespace):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.minimum_version = ssl.TLSVersion.TLSv1_3
        self.context.set_alpn_protocols(["lemora-link/1"])
        self.context.load_cert_chain(pem)
        self.server = tcp_socket(namespace)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("0.0.0.0", LINK_PORT))
        self.server.listen(16)
        self.lock = threading.Lock()
        self.connections = 0
        self.data = b""
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                peer, _ = self.server.accept()
            except OSError:
                return
            with self.lock:
                self.connections += 1
            threading.Thread(target=self._read, args=(peer,), daemon=True).start()

    def _read(self, peer):
        try:
            with self.context.wrap_socket(peer, server_side=True) as tls:
                while True:
                    chunk = tls.recv(65536)
                    if not chunk:
                        return
                    with self.lock:
                        self.data += chunk
        except OSError:
            return

    def received(self):
        with self.lock:
            return self.connections, self.data

    def close(self):
        self.server.close()


def start_with_peers(session, peers_lines, receive=True, host=b"localhost", send=False,
                     tray=False):
    folder = tempfile.mkdtemp(prefix="app-", dir=session.workdir)
    with open(os.path.join(folder, PEERS_FILE), "wb") as f:
        f.write(HEADING + peers_lines)
    app = session.start(ini=ini(receive=receive, host=host, send=send, tray=tray), folder=folder)
    if not tray:
        app.window()
    wait_until(lambda: port_accepts(LINK_PORT), what="the link port")
    return app


def start_peer_lemora(session, namespace):
    """A Lemora on the namespace's host, with its link port up; gives it and its fingerprint."""
    app = session.start(ini=ini(receive=True), namespace=namespace)
    app.window()
    wait_until(lambda: port_accepts(LINK_PORT, namespace.address), what="the peer's link port")
    return app, fingerprint_of(os.path.join(app.folder, "lemora-link.pem"))


def asked_to_pair(sa, sb, a11y_a):
    """B on a host of its own and A with B as its destination; A's 詳細設定 asks to pair. Gives
    A, B, B's host, A's 詳細設定, B's and A's pairing dialogs and the code A shows."""
    b_host = sa.peer_namespace()
    b = sb.start(ini=ini(receive=True), namespace=b_host)
    b.window()
    a = sa.start(ini=ini(host=b_host.address))
    a.window()
    for address in ("127.0.0.1", b_host.address):
        wait_until(lambda: port_accepts(LINK_PORT, address), what="both link ports")
    settings = open_settings(sa, a)
    sa.xdotool("windowfocus", "--sync", settings.id)
    sa.key("alt+p")
    # The asked side shows its dialog once the handshake has shown both certificates.
    asked = wait_until(lambda: b.mapped_window("ペアリング"), what="B's pairing dialog")
    asking = wait_until(lambda: a.mapped_window("ペアリング"), what="A's pairing dialog")
    code = wait_until(lambda: code_shown(a11y_a, a), what="A's code")
    return a, b, b_host, settings, asked, asking, code


class TestPairing(unittest.TestCase):
    def test_pairing_confirmed_on_both_sides_keeps_each_others_certificate(self):
        with Session() as sa, Session() as sb, AccessibilityBus(sa) as a11y_a, \
                AccessibilityBus(sb) as a11y_b:
            a, b, b_host, settings, asked, asking, code = asked_to_pair(sa, sb, a11y_a)
            self.assertEqual(wait_until(lambda: code_shown(a11y_b, b), what="B's code"), code)
            sb.xdotool("windowfocus", "--sync", asked.id)
            sb.key("Return")
            self.assertNotIn(b"paired", peers_file(b), "kept before the other user confirmed")
            sa.xdotool("windowfocus", "--sync", asking.id)
            sa.key("Return")

            a_fingerprint = fingerprint_of(os.path.join(a.folder, "lemora-link.pem"))
            b_fingerprint = fingerprint_of(os.path.join(b.folder, "lemora-link.pem"))
            wait_until(lambda: b"paired %s %s\n" % (b_host.address.encode(), b_fingerprint)
                       in peers_file(a), what="B's certificate kept by A, for the host typed")
            wait_until(lambda: b"paired %s %s\n" % (b_host.local_address.encode(),
                                                    a_fingerprint) in peers_file(b),
                       what="A's certificate kept by B, for A's address")
            # A's 詳細設定, still open, tells and forgets.
            wait_until(lambda: "宛先とペアリング済み" in (a11y_a.window_texts(a, "詳細設定") or []),
                       what="詳細設定 to say the destination is paired")
            sa.xdotool("windowfocus", "--sync", settings.id)
            sa.key("alt+l", "Home", "alt+u")
            wait_until(lambda: b"paired" not in peers_file(a), what="the pairing forgotten")
            wait_until(lambda: "宛先とはペアリングしていません" in
                       (a11y_a.window_texts(a, "詳細設定") or []), what="詳細設定 to say so")
            self.assertIn(b"paired", peers_file(b))
            for app in (a, b):
                app.close()
                self.assertEqual(app.wait_exit(), 0)

    def test_a_refused_pairing_keeps_nothing(self):
        with Session() as sa, Session() as sb, AccessibilityBus(sa) as a11y_a:
            a, b, b_host, settings, asked, asking, _ = asked_to_pair(sa, sb, a11y_a)
            sa.xdotool("windowfocus", "--sync", asking.id)
            sa.key("Return")
            sb.xdotool("windowfocus", "--sync", asked.id)
            sb.key("Escape")
            wait_until(lambda: b.mapped_window("ペアリング") is None, what="B's dialog to close")
            # A's dialog tells and stays until its user closes it.
            wait_until(lambda: "ペアリングは拒否されました" in (a11y_a.window_texts(a, "ペアリング")
                                                              or []), what="A told of it")
            sa.xdotool("windowfocus", "--sync", asking.id)
            sa.key("Escape")
            wait_until(lambda: a.mapped_window("ペアリング") is None, what="A's dialog to close")
            for app in (a, b):
                app.close()
                self.assertEqual(app.wait_exit(), 0)
                self.assertNotIn(b"paired", peers_file(app))


class TestSentToTheCertificate(unittest.TestCase):
    def test_a_paired_lemora_is_among_the_tray_destinations(self):
        with Session(tray=True, tray_place=("top", "left")) as sa, Session() as sb:
            b_host = sa.peer_namespace()
            b, b_fingerprint = start_peer_lemora(sb, b_host)
            a = start_with_peers(sa, b"paired %s %s\n" % (b_host.address.encode(), b_fingerprint),
                                 tray=True)
            icon = wait_until(lambda: one_docked_icon(a), what="the icon to dock")
            sa.clip_set(b"to the paired one")
            choose_from_submenu(sa, a, icon, "d", "1", "送信先")
            wait_until(lambda: sb.clip_get() == b"to the paired one", what="the text at B")
            b.close()
            self.assertEqual(b.wait_exit(), 0)


    def test_a_paired_host_that_shows_another_certificate_is_sent_nothing(self):
        folder = tempfile.TemporaryDirectory(prefix="lemora-certificates-")
        self.addCleanup(folder.cleanup)
        paired_pem = new_certificate(folder.name, "paired")
        other_pem = new_certificate(folder.name, "other")
        with Session() as s, AccessibilityBus(s) as a11y:
            host = s.peer_namespace()
            # In the paired host's place: another certificate on the link port, and the raw
            # port open, for a fallback that must never come.
            middle = TlsServer(other_pem, host)
            raw = Listener(namespace=host)
            app = start_with_peers(s, b"paired %s %s\n" % (host.address.encode(),
                                                           fingerprint_of(paired_pem)),
                                   host=host.address, send=True)
            s.clip_set(b"a secret")
            s.key("ctrl+shift+c")
            app.error_box()
            wait_until(lambda: any(MISMATCH in text for text in
                                   a11y.window_texts(app, "lemora") or []),
                       what="the box to say the certificate is not the paired one's")
            connections, data = middle.received()
            self.assertGreaterEqual(connections, 1)
            self.assertEqual(data, b"", "a text went to another certificate")
            self.assertEqual(raw.received(), b"", "a paired host was sent raw")
            middle.close()
            raw.close()

    def test_a_paired_host_without_its_link_port_is_sent_nothing_raw(self):
        folder = tempfile.TemporaryDirectory(prefix="lemora-certificates-")
        self.addCleanup(folder.cleanup)
        paired_pem = new_certificate(folder.name, "paired")
        with Session(tray=True) as s:
            host = s.peer_namespace()
            # The link port refuses (blocked, or someone in the way); the raw port is open for
            # a fallback that must never come.
            raw = Listener(namespace=host)
            app = start_with_peers(s, b"paired %s %s\n" % (host.address.encode(),
                                                           fingerprint_of(paired_pem)),
                                   host=host.address, send=True, tray=True)
            icon = wait_until(lambda: one_docked_icon(app), what="the icon to dock")
            # Another picture first, so that RUN can only come back from the failed send.
            send_text(b"abc")
            wait_until(lambda: icon_status(s, icon) == "FROM", what="the icon to show FROM")
            s.clip_set(b"a secret")
            s.key("ctrl+shift+c")
            wait_until(lambda: icon_status(s, icon) == "RUN", what="the icon back at RUN")
            self.assertEqual(raw.received(), b"", "a paired host was sent raw")
            raw.close()


class TestHeardByCertificate(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="lemora-certificates-")
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.paired_pem = new_certificate(self.folder, "paired")
        self.other_pem = new_certificate(self.folder, "other")

    def test_paired_only_closes_raw_and_unpaired_peers_unread(self):
        with Session() as s:
            paired, stranger = s.peer_namespace(), s.peer_namespace()
            app = start_with_peers(s, b"accept destination\naccept paired\npaired %s %s\n" % (
                paired.address.encode(), fingerprint_of(self.paired_pem)))
            with connect(paired.local_address, namespace=paired) as raw:
                raw.sendall(b"raw text")
                self.assertTrue(closed_unread(raw), "a raw peer was heard")
            self.assertTrue(refused(self.other_pem, b"unpaired", stranger.local_address,
                                    stranger), "a Lemora not paired was heard")
            # The paired certificate is heard from any address.
            heard(s, self.paired_pem, b"from the paired", stranger.local_address, stranger)
            app.close()
            self.assertEqual(app.wait_exit(), 0)

    def test_another_certificate_from_a_paired_host_is_refused(self):
        with Session() as s:
            paired, stranger = s.peer_namespace(), s.peer_namespace()
            app = start_with_peers(s, b"paired %s %s\n" % (paired.address.encode(),
                                                           fingerprint_of(self.paired_pem)))
            # Everyone is heard, by the link or raw: a Lemora not paired too.
            heard(s, self.other_pem, b"a stranger", stranger.local_address, stranger)
            # In the paired host's place: neither another certificate nor the raw wire.
            self.assertTrue(refused(self.other_pem, b"in the middle", paired.local_address,
                                    paired), "another certificate of a paired host was heard")
            with connect(paired.local_address, namespace=paired) as raw:
                raw.sendall(b"downgraded")
                self.assertTrue(closed_unread(raw), "a paired host was heard raw")
            heard(s, self.paired_pem, b"the paired one", paired.local_address, paired)
            app.close()
            self.assertEqual(app.wait_exit(), 0)


if __name__ == "__main__":
    main()
