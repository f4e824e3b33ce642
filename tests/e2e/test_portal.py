"""On a Wayland session the hot key is the desktop portal's: Lemora binds it through the real
xdg-desktop-portal with the KDE backend and kglobalaccel, and a press anywhere on the display
reaches the peer. Other sessions keep the program's own X11 grab."""

import unittest

from harness import Listener, Session, click_window, ini, main, wait_until
from portal import DesktopPortal, key_held

# A point inside the check box 送信時:'Ctrl' + 'Shift' + 'C' 対応, in the window's client area.
CHK_SEND = (4 + 6, 48 + 8)


def start_sending(session, listener, peer):
    app = session.start(ini=ini(host=peer.address, send=True))
    window = app.window()
    wait_until(lambda: listener.count() == 1, what="the connection made at start")
    return app, window


class TestPortal(unittest.TestCase):
    def test_the_portals_key_sends_while_the_option_is_ticked(self):
        with Session() as s, DesktopPortal(s) as portal:
            portal.enter_wayland_session()
            peer = s.peer_namespace()
            listener = Listener(namespace=peer)
            app, window = start_sending(s, listener, peer)
            # The desktop holds the binding, named after the program's session, and the key.
            wait_until(lambda: portal.active_shortcuts() == ["send"],
                       what="the binding at the desktop")
            self.assertTrue(key_held(s))
            s.clip_set(b"through the portal")
            s.key("ctrl+shift+c")
            wait_until(lambda: listener.received() == b"through the portal",
                       what="the text at the peer")

            # Unticked, the binding ends and the desktop frees the key; a press then sends
            # nothing: had it sent, its text would reach the peer before the next one.
            click_window(s, window, 1, at=CHK_SEND)
            wait_until(lambda: portal.active_shortcuts() == [], what="the binding to end")
            wait_until(lambda: not key_held(s), what="the desktop to free the key")
            s.clip_set(b" while unticked")
            s.key("ctrl+shift+c")
            click_window(s, window, 1, at=CHK_SEND)
            wait_until(lambda: portal.active_shortcuts() == ["send"],
                       what="the binding to come back")
            self.assertTrue(key_held(s))
            s.clip_set(b" ticked again")
            s.key("ctrl+shift+c")
            wait_until(lambda: listener.received().endswith(b" ticked again"),
                       what="the text sent once ticked again")
            self.assertEqual(listener.received(), b"through the portal ticked again")

            # The binding ends with the program, and the desktop frees the key.
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            wait_until(lambda: not key_held(s), what="the desktop to free the key")
            listener.close()

    def test_which_sessions_use_the_portal(self):
        # (what the session looks like, its environment, whether a portal runs, whether the
        # key is bound through it)
        sessions = [
            ("Wayland known by its display alone",
             {"XDG_SESSION_TYPE": None, "WAYLAND_DISPLAY": "wayland-0"}, True, True),
            ("an X11 session beside a portal", {"XDG_SESSION_TYPE": "x11"}, True, False),
            ("a Wayland session without a session bus", {"XDG_SESSION_TYPE": "wayland"},
             False, False),
        ]
        for name, variables, has_portal, through_portal in sessions:
            with self.subTest(name), Session() as s:
                portal = DesktopPortal(s) if has_portal else None
                try:
                    if portal is not None:
                        portal.enter_session(**variables)
                    else:
                        s.display.env.update(variables)
                    peer = s.peer_namespace()
                    listener = Listener(namespace=peer)
                    app, _ = start_sending(s, listener, peer)
                    # The program's own grab is taken before its window shows; the desktop's
                    # comes once the portal has answered.
                    if through_portal:
                        wait_until(lambda: portal.active_shortcuts() == ["send"],
                                   what="the binding at the desktop")
                    self.assertTrue(key_held(s))
                    s.clip_set(name.encode())
                    s.key("ctrl+shift+c")
                    wait_until(lambda: listener.received() == name.encode(),
                               what="the text at the peer")
                    if portal is not None and not through_portal:
                        # The press went through the grab: the desktop binds nothing of ours.
                        self.assertEqual(portal.active_shortcuts(), [])
                    app.close()
                    self.assertEqual(app.wait_exit(), 0)
                    listener.close()
                finally:
                    if portal is not None:
                        portal.close()

    def test_a_portal_that_fails_leaves_the_key_to_the_grab(self):
        with Session() as s, DesktopPortal(s, desktop="GNOME") as portal:
            portal.enter_wayland_session()
            peer = s.peer_namespace()
            listener = Listener(namespace=peer)
            app, window = start_sending(s, listener, peer)
            s.clip_set(b"through the grab")
            # The grab comes once the portal has failed: press until a text arrives. A press
            # before it reaches no one; presses in flight when it came may each send the text.
            wait_until(lambda: s.key("ctrl+shift+c") or listener.received(), interval=0.2,
                       what="a press to send through the grab")
            received = wait_until(lambda: listener.received(), what="the text at the peer")
            self.assertEqual(received, b"through the grab" * (len(received) // 16))
            self.assertEqual(portal.active_shortcuts(), [])

            # Under the same rule as the grab alone: unticked, the key is free.
            click_window(s, window, 1, at=CHK_SEND)
            wait_until(lambda: not key_held(s), what="the grab to be released")
            click_window(s, window, 1, at=CHK_SEND)
            s.clip_set(b" ticked again")
            wait_until(lambda: s.key("ctrl+shift+c") or listener.received().endswith(b" again"),
                       interval=0.2, what="the grab to send again once ticked")
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            listener.close()


if __name__ == "__main__":
    main()
