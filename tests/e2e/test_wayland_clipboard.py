"""In a Wayland session whose compositor offers data-control (sway, wlroots), the clipboard is
the compositor's: the text a native Wayland program copied last is the one sent, with that
program focused and an older text still on XWayland's X11 clipboard, and a peer's text pastes
in Wayland programs whatever has the focus."""

import os
import shutil
import unittest

from harness import BINARY, Listener, Session, ini, main, send_text, wait_until
from sway import Sway

CTRL_SHIFT_C = ("-M", "ctrl", "-M", "shift", "c", "-m", "shift", "-m", "ctrl")
CP932 = "日本語".encode("cp932")
LARGE = bytes(range(32, 127)) * (3 * 1024 * 1024 // 95)


class TestWaylandClipboard(unittest.TestCase):
    def test_the_compositors_clipboard_both_ways(self):
        with Session() as s:
            # The binding runs `lemora --send` as the session's user.
            folder = os.path.join(s.workdir, "bin")
            os.mkdir(folder, 0o755)
            command = os.path.join(folder, "lemora")
            shutil.copy2(BINARY, command)
            with Sway(s, bindings=[f"ctrl+shift+c exec {command} --send"]) as sway:
                sway.enter_session()
                peer = s.peer_namespace()
                listener = Listener(namespace=peer)
                app = s.start(ini=ini(host=peer.address, receive=True))
                wait_until(lambda: listener.count() == 1, what="the connection made at start")
                wait_until(lambda: ("lemora", "Lemora", False) in sway.windows()
                           or ("lemora", "Lemora", True) in sway.windows(),
                           what="the window in sway")
                # An X11 program copied first, while the window had the focus.
                s.clip_set(b"older text from X11")
                sway.focus_terminal()

                # (what, the bytes copied, the type wl-copy names, what the peer gets)
                copies = [
                    ("a text copied in Wayland", "copied in foot".encode(), None,
                     b"copied in foot"),
                    ("up to the first NUL", b"ab\x00cd", "text/plain", b"ab"),
                    ("3 MiB", LARGE, None, LARGE),
                ]
                sent = b""
                for what, copied, type_, expected in copies:
                    with self.subTest(what):
                        sway.copy(copied, type_)
                        wait_until(lambda: sway.paste() == copied,
                                   what="wl-copy to own the clipboard")
                        self.assertEqual(sway.focused(), "foot")
                        sway.press(*CTRL_SHIFT_C)
                        sent += expected
                        wait_until(lambda: listener.received() == sent,
                                   what="the copied text at the peer")

                # (what, the peer's bytes, the type asked for, what pastes)
                pastes = [
                    ("a peer's text", b"from the peer", "text/plain;charset=utf-8",
                     b"from the peer"),
                    ("a Windows peer's CP932 as UTF-8", CP932, "text/plain;charset=utf-8",
                     "日本語".encode()),
                    ("a Windows peer's CP932 as UTF8_STRING", CP932, "UTF8_STRING",
                     "日本語".encode()),
                    ("the bytes themselves as text/plain", CP932, "text/plain", CP932),
                    ("STRING in Latin-1", "café".encode(), "STRING", b"caf\xe9"),
                    ("a NUL inside: served whole", b"ab\x00cd", "text/plain", b"ab\x00cd"),
                    ("3 MiB", LARGE, "text/plain;charset=utf-8", LARGE),
                ]
                for what, text, type_, pasted in pastes:
                    with self.subTest(what):
                        send_text(text)
                        wait_until(lambda: sway.paste(type_) == pasted,
                                   what="the peer's text to paste")
                        self.assertEqual(sway.focused(), "foot")

                # Another program's copy replaces the peer's text, and is the one sent.
                sway.copy(b" copied after the peer's")
                wait_until(lambda: sway.paste() == b" copied after the peer's",
                           what="wl-copy to own the clipboard")
                sway.press(*CTRL_SHIFT_C)
                wait_until(lambda: listener.received() == sent + b" copied after the peer's",
                           what="the newest copy at the peer")
                # The window manager's close ends the program in an orderly way.
                sway.run("swaymsg", '[class="lemora"] kill')
                self.assertEqual(app.wait_exit(), 0)
                listener.close()


if __name__ == "__main__":
    main()
