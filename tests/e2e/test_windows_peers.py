"""Windows peers: a host that sent a text in its code page is sent its code page with CR LF,
also after a restart, and its texts paste with LF; a host that never did gets UTF-8. 詳細設定
(`lemora --settings`) chooses the code page for the destination and whose texts are taken;
its choices survive a restart in a file of their own, and lemora.ini stays seven lines."""

import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import harness
from harness import (DEFAULT_TIMEOUT, Listener, Session, connect, enter_host, ini, main,
                     send_text, wait_until)
from test_command_line import private_session_bus

TEXT = "テスト\n送信"
CP932_CRLF = b"\x83\x65\x83\x58\x83\x67\r\n\x91\x97\x90\x4d"
PEERS_FILE = "lemora-peers.conf"


def ask_for_settings(session):
    """Runs `lemora --settings` to its end; gives its exit status."""
    folder = tempfile.mkdtemp(prefix="settings-", dir=session.workdir)
    executable = os.path.join(folder, "lemora")
    shutil.copy2(harness.BINARY, executable)
    return subprocess.run([executable, "--settings"], cwd=session.workdir,
                          env=session.display.env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=DEFAULT_TIMEOUT).returncode


def open_settings(session, app):
    """Opens 詳細設定 from the command line; gives its window once it has the focus. Shown, it
    takes the focus as soon as the program gets to it, under load some time after it is
    mapped: a focus given to another window before then would be taken back from it."""
    assert ask_for_settings(session) == 0
    dialog = wait_until(lambda: app.mapped_window("詳細設定"), what="詳細設定 to open")
    wait_until(lambda: focused_window(session) == dialog.id, what="詳細設定 to take the focus")
    return dialog


def focused_window(session):
    """The window with the input focus, or None while no window has it."""
    result = session.tool("xdotool", "getwindowfocus", check=False)
    words = result.stdout.split()
    return int(words[0]) if result.returncode == 0 and words else None


def choose(session, app, send_downs, accept_downs, dialog=None):
    """Makes the choices of 詳細設定 (opened first, unless given) with the keyboard, as a user
    would: the code page list first, then whose texts are taken, then OK."""
    dialog = dialog or open_settings(session, app)
    session.xdotool("windowfocus", "--sync", dialog.id)
    # Each list starts where the choice stands: Home first, so that the downs count from the top.
    session.key("Home", *["Down"] * send_downs, "Tab", "Home", *["Down"] * accept_downs, "Return")
    wait_until(lambda: app.mapped_window("詳細設定") is None, what="詳細設定 to close")


def peers_file(app):
    path = os.path.join(app.folder, PEERS_FILE)
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def closed_unread(peer):
    """Whether the program ended the connection without a byte of answer."""
    peer.settimeout(DEFAULT_TIMEOUT)
    try:
        return peer.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def copy_and_press(session, text):
    session.clip_set(text.encode())
    session.key("ctrl+shift+c")


class TestWindowsPeers(unittest.TestCase):
    def test_a_peer_that_sent_cp932_is_sent_cp932_with_crlf(self):
        with Session() as s:
            windows = s.peer_namespace()
            listener = Listener(namespace=windows)
            settings = ini(host=windows.address, receive=True, send=True)
            app = s.start(ini=settings)
            wait_until(lambda: listener.count() == 1, what="the connection made at start")

            send_text(CP932_CRLF, host=windows.local_address, namespace=windows)
            wait_until(lambda: s.clip_get("UTF8_STRING") == TEXT.encode(),
                       what="the text to paste as UTF-8 with LF")

            copy_and_press(s, TEXT)
            wait_until(lambda: listener.received() == CP932_CRLF, what="CP932 with CR LF")

            # Remembered: after a restart the host is still sent its code page.
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            self.assertEqual(app.ini(), settings)
            again = s.start(folder=app.folder)
            wait_until(lambda: listener.count() == 2, what="the connection after the restart")
            copy_and_press(s, TEXT)
            wait_until(lambda: listener.received() == CP932_CRLF * 2,
                       what="CP932 with CR LF after the restart")
            again.close()
            self.assertEqual(again.wait_exit(), 0)
            listener.close()

            # What was learned belongs to that host: another destination gets UTF-8.
            lemora = s.peer_namespace()
            other = Listener(namespace=lemora)
            folder = tempfile.mkdtemp(prefix="app-", dir=s.workdir)
            shutil.copy2(os.path.join(app.folder, PEERS_FILE), folder)
            third = s.start(ini=ini(host=lemora.address, send=True), folder=folder)
            wait_until(lambda: other.count() == 1, what="the connection to the other host")
            copy_and_press(s, TEXT)
            wait_until(lambda: other.received() == TEXT.encode(), what="UTF-8 with LF")
            third.close()
            self.assertEqual(third.wait_exit(), 0)

    def test_a_text_paused_inside_a_character_is_read_whole_and_teaches_once(self):
        """A peer that three texts taught CP932 pauses inside 用: the part shows no half of it,
        the whole pastes right, and the peer is still sent CP932."""
        with Session() as s:
            windows = s.peer_namespace()
            listener = Listener(namespace=windows)
            app = s.start(ini=ini(host=windows.address, receive=True, send=True))
            wait_until(lambda: listener.count() == 1, what="the connection made at start")
            for number in b"123":
                send_text(CP932_CRLF + bytes([number]), host=windows.local_address,
                          namespace=windows)
                wait_until(lambda: s.clip_get("UTF8_STRING") == (TEXT + chr(number)).encode(),
                           what="a text that teaches CP932")

            # iPhone用USBケーブル, 用 being 97 70.
            head, rest = b"iPhone\x97", b"\x70USB\x83\x50\x81\x5b\x83\x75\x83\x8b"
            shown = []
            with connect(windows.local_address, namespace=windows) as peer:
                peer.sendall(head)
                # Longer than the quiet, shorter than the time a text may go on in.
                time.sleep(0.040)
                shown.append(s.clip_get("UTF8_STRING"))
                peer.sendall(rest)
                wait_until(lambda: s.clip_get("UTF8_STRING") == "iPhone用USBケーブル".encode(),
                           what="the whole read as CP932")
            self.assertIn(shown[0], [b"iPhone", (TEXT + "3").encode(),
                                     "iPhone用USBケーブル".encode()])

            copy_and_press(s, TEXT)
            wait_until(lambda: listener.received() == CP932_CRLF, what="CP932 still")
            app.close()
            self.assertEqual(app.wait_exit(), 0)

    def test_destination_only_and_a_chosen_code_page_survive_a_restart(self):
        with Session() as s:
            private_session_bus(s)
            destination = s.peer_namespace()
            stranger = s.peer_namespace()
            listener = Listener(namespace=destination)
            settings = ini(host=destination.address, receive=True, send=True)
            app = s.start(ini=settings)
            app.window()
            wait_until(lambda: listener.count() == 1, what="the connection made at start")

            # Shift_JIS (CP932), 宛先ホストだけ; a stranger connected before is closed too.
            early = connect(stranger.local_address, namespace=stranger)
            early.sendall(b"before the choice")
            wait_until(lambda: s.clip_get("UTF8_STRING") == b"before the choice",
                       what="the stranger's text while everyone is taken")
            choose(s, app, send_downs=2, accept_downs=1)
            wait_until(lambda: b"accept destination" in peers_file(app),
                       what="the choices in their file")
            self.assertTrue(closed_unread(early), "a stranger connected before stayed open")
            early.close()

            for run in range(2):
                # Another address is closed at once, its text unread.
                with connect(stranger.local_address, namespace=stranger) as peer:
                    peer.sendall(b"from a stranger")
                    self.assertTrue(closed_unread(peer), "a stranger's connection stayed open")
                send_text(f"mine {run}".encode(), host=destination.local_address,
                          namespace=destination)
                wait_until(lambda: s.clip_get("UTF8_STRING") == f"mine {run}".encode(),
                           what="the destination's text in the clipboard")
                # The destination never sent anything but UTF-8: CP932 is the user's choice.
                sent_before = listener.received()
                copy_and_press(s, TEXT)
                wait_until(lambda: listener.received() == sent_before + CP932_CRLF,
                           what="the chosen code page")

                app.close()
                self.assertEqual(app.wait_exit(), 0)
                self.assertEqual(app.ini(), settings)
                if run == 0:
                    app = s.start(folder=app.folder)
                    app.window()
                    wait_until(lambda: listener.count() == 2, what="the connection again")

    def test_a_choice_is_for_the_host_the_dialog_showed(self):
        with Session() as s:
            private_session_bus(s)
            other = s.peer_namespace()
            listener = Listener(namespace=other)
            app = s.start(ini=ini())
            window = app.window()
            dialog = open_settings(s, app)
            # The host changes while the dialog is open, aside from the field.
            s.xdotool("windowmove", "--sync", dialog.id, 600, 500)
            enter_host(s, window, other.address)
            wait_until(lambda: listener.count() == 1, what="a connection to the new host")
            choose(s, app, send_downs=2, accept_downs=0, dialog=dialog)
            wait_until(lambda: b"send localhost cp932" in peers_file(app),
                       what="the choice for the host shown")
            self.assertNotIn(b"send " + other.address.encode(), peers_file(app))
            app.close()
            self.assertEqual(app.wait_exit(), 0)

    def test_the_defaults_leave_lemora_ini_as_it_was(self):
        with Session() as s:
            private_session_bus(s)
            app = s.start(ini=ini())
            app.window()
            # UTF-8, 宛先ホストだけ; then back to すべて, and 自動 for the code page.
            choose(s, app, send_downs=1, accept_downs=1)
            wait_until(lambda: b"send localhost utf-8" in peers_file(app),
                       what="the choices in their file")
            choose(s, app, send_downs=0, accept_downs=0)
            wait_until(lambda: b"send" not in peers_file(app) and b"accept" not in
                       peers_file(app), what="the defaults in their file")
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            self.assertEqual(app.ini(), ini())
            self.assertEqual(len(app.ini()), 33)


if __name__ == "__main__":
    main()
