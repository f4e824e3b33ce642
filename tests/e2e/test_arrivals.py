"""What the user sees of a received text: its terminal controls left out on the way to the
clipboard unless the user keeps them, and, with 受信したら通知する on, a notice from the
desktop's real notification service (dunst on a bus of the test's own), at most one every two
seconds, whose action takes the text when 受信時 is off; and the tray menu's 受信履歴, from which
an older text is taken, and 送信先, which sends once to a recent host. A sent text whose
characters the peer's code page cannot hold is told by a notice too."""

import os
import re
import stat
import subprocess
import tempfile
import unittest

from harness import (Listener, Session, icon_status, ini, main, popup_menus,
                     private_session_bus, send_text, wait_until)
from test_tray_menu import one_docked_icon, right_click_icon, the_menu

PEERS_FILE = "lemora-peers.conf"
HEADING = b"# Lemora: how texts go to and come from other computers\n"
PASTEJACK = b"echo hi\x1b[201~\x1b]0;x\x07\tdone\r\n\xc2\x9b2Jend\n"
PASTEJACK_SAFE = b"echo hi[201~]0;x\tdone\r\n2Jend\n"


class Notices:
    """dunst on the session's own bus, on its display; every notice it shows is recorded as
    its summary and body by a rule's script."""

    def __init__(self, session):
        private_session_bus(session)
        self.record = os.path.join(session.workdir, "notices")
        script = os.path.join(session.workdir, "record.sh")
        with open(script, "w") as f:
            # dunst runs it as: appname summary body icon urgency.
            f.write(f'#!/bin/sh\nprintf "%s\\t%s\\n" "$2" "$3" >> {self.record}\n')
        os.chmod(script, stat.S_IRWXU)
        config = os.path.join(session.workdir, "dunstrc")
        with open(config, "w") as f:
            f.write(f"[global]\n    timeout = 0\n[record]\n    appname = Lemora\n"
                    f"    script = {script}\n")
        self.env = session.display.env
        dunst = subprocess.Popen(["dunst", "-config", config], env=self.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        session.helpers.append(dunst)
        wait_until(lambda: self.ctl("is-paused", check=False).returncode == 0,
                   what="dunst on the bus")

    def ctl(self, *arguments, check=True):
        return subprocess.run(["dunstctl", *arguments], env=self.env, check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)

    def shown(self):
        """The (summary, body) of every notice shown so far."""
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            return [tuple(line.rstrip("\n").split("\t", 1)) for line in f if line.strip()]


def start(session, receive, peers_lines=b"", tray=False, host=b"localhost"):
    folder = tempfile.mkdtemp(prefix="app-", dir=session.workdir)
    with open(os.path.join(folder, PEERS_FILE), "wb") as f:
        f.write(HEADING + peers_lines)
    app = session.start(ini=ini(receive=receive, tray=tray, host=host), folder=folder)
    if not tray:
        app.window()
    return app


def choose_from_submenu(session, app, icon, submenu_key, item_key, what):
    """Opens the tray menu, then its submenu by its key, and chooses the item by its key."""
    right_click_icon(session, icon)
    wait_until(lambda: the_menu(app), what="the menu to open")
    session.key(submenu_key)
    wait_until(lambda: len(popup_menus(app)) == 2, what=f"{what} to open")
    session.key(item_key)


def texts_told(summary):
    """How many texts one notice tells of."""
    burst = re.fullmatch(r"(\d+) texts from \d+ computers?", summary)
    return int(burst.group(1)) if burst else 1


class TestSafePaste(unittest.TestCase):
    def test_terminal_controls_are_left_out_unless_kept(self):
        for keep, expected in ((False, PASTEJACK_SAFE), (True, PASTEJACK)):
            with self.subTest(keep=keep), Session() as s:
                start(s, receive=True, peers_lines=b"keep controls\n" if keep else b"")
                send_text(PASTEJACK)
                wait_until(lambda: s.clip_get() == expected,
                           what=f"the text in the clipboard ({expected!r})")


class TestNotices(unittest.TestCase):
    def test_a_text_is_told_with_its_sender_and_a_burst_as_one(self):
        with Session() as s:
            notices = Notices(s)
            start(s, receive=True, peers_lines=b"notify\n")
            # The destination, localhost, sends it: the notice names the host. The text's
            # controls are gone by then; the tab it keeps is shown as a sign.
            send_text(b"first\tline\x1b[31m\nsecond line")
            first = wait_until(lambda: notices.shown(), what="a notice")
            self.assertEqual(first, [("localhost (127.0.0.1) — 26 bytes", "first\u2409line[31m")])

            # 20 texts, each on a connection of its own.
            for i in range(20):
                send_text(b"burst %d" % i)
            wait_until(lambda: sum(texts_told(summary) for summary, _ in notices.shown()) == 21,
                       what="every text told")
            self.assertLessEqual(len(notices.shown()) - 1, 3, notices.shown())

    def test_characters_sent_as_question_marks_are_told(self):
        with Session() as s:
            notices = Notices(s)
            windows = s.peer_namespace()
            listener = Listener(namespace=windows)
            folder = tempfile.mkdtemp(prefix="app-", dir=s.workdir)
            with open(os.path.join(folder, PEERS_FILE), "wb") as f:
                f.write(HEADING + b"notify\nsend %s windows-1252\n" % windows.address.encode())
            s.start(ini=ini(host=windows.address, send=True), folder=folder).window()
            wait_until(lambda: listener.count() == 1, what="the connection made at start")
            s.clip_set("日本語 café 🍣?".encode())
            s.key("ctrl+shift+c")
            wait_until(lambda: listener.received() == b"??? caf\xe9 ??",
                       what="the text in Windows-1252")
            wait_until(lambda: notices.shown(), what="a notice")
            self.assertEqual(notices.shown(), [("4 文字を ? に置き換えて送信しました", "")])

    def test_the_notice_takes_the_text_when_it_was_not_taken(self):
        with Session() as s:
            notices = Notices(s)
            start(s, receive=False, peers_lines=b"notify\n")
            send_text(b"take me")
            wait_until(lambda: notices.shown(), what="a notice")
            self.assertNotEqual(s.clip_get(), b"take me")
            # A click on the notice: its default action.
            notices.ctl("action", "0")
            wait_until(lambda: s.clip_get() == b"take me", what="the text in the clipboard")



class TestHistory(unittest.TestCase):
    def test_an_older_text_is_taken_from_the_tray(self):
        with Session(tray=True, tray_place=("top", "left")) as s:
            app = start(s, receive=False, tray=True)
            icon = wait_until(lambda: one_docked_icon(app), what="the icon to dock")
            for text in (b"older & first", b"newer"):
                send_text(text)
            wait_until(lambda: icon_status(s, icon) == "FROM", what="the icon to show FROM")
            choose_from_submenu(s, app, icon, "h", "2", "受信履歴")
            wait_until(lambda: s.clip_get() == b"older & first", what="the older text taken")
            wait_until(lambda: icon_status(s, icon) == "FROM2", what="the icon to show FROM2")


class TestDestinations(unittest.TestCase):
    def test_a_recent_host_is_sent_to_once(self):
        with Session(tray=True, tray_place=("top", "left")) as s:
            usual, other = s.peer_namespace(), s.peer_namespace()
            usual_peer = Listener(namespace=usual)
            other_peer = Listener(namespace=other)
            app = start(s, receive=False, tray=True, host=usual.address,
                        peers_lines=b"recent %s\n" % other.address.encode())
            icon = wait_until(lambda: one_docked_icon(app), what="the icon to dock")
            wait_until(lambda: usual_peer.count() == 1, what="the connection made at start")
            s.clip_set(b"just once")
            choose_from_submenu(s, app, icon, "d", "1", "送信先")
            wait_until(lambda: other_peer.received() == b"just once", what="the other host's text")
            wait_until(lambda: icon_status(s, icon) == "GO", what="the icon to show GO")
            self.assertEqual(usual_peer.received(), b"")
            usual_peer.close()
            other_peer.close()


if __name__ == "__main__":
    main()
