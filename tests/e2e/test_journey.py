"""One user's way through the program: a first start without settings, the host and the
options set in the window, a restart into the tray, a text received and taken, a text sent
from the menu, the window restored and closed; the settings file holds what was set."""

import unittest

from harness import (Listener, Session, click_icon, click_window, docked_icons, enter_host,
                     icon_status, ini, main, popup_menus, send_text, wait_until)

# Points inside the controls, in the window's client area.
CHK_SEND = (4 + 6, 48 + 8)
CHK_TORAY = (4 + 6, 68 + 8)
CHK_TRIM = (4 + 6, 88 + 8)


def one_docked_icon(app):
    icons = docked_icons(app)
    return icons[0] if len(icons) == 1 else None


def choose_from_menu(session, app, icon, key):
    click_icon(session, icon, 3)
    wait_until(lambda: len(popup_menus(app)) == 1, what="the menu to open")
    session.key(key)
    wait_until(lambda: not popup_menus(app), what="the menu to close")


class TestJourney(unittest.TestCase):
    def test_a_day_with_lemora(self):
        with Session(tray=True, tray_place=("top", "left")) as s:
            peer = s.peer_namespace()
            listener = Listener(namespace=peer)

            # First start: no settings file, the design's window.
            app = s.start()
            window = app.window()
            self.assertEqual(app.geometry(window)[:2], (211, 119))
            enter_host(s, window, peer.address)
            wait_until(lambda: listener.count() == 1, what="a connection to the new host")
            for box in (CHK_SEND, CHK_TORAY, CHK_TRIM):
                click_window(s, window, 1, at=box)
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            expected = ini(host=peer.address, receive=False, send=True, tray=True, trim=True)
            self.assertEqual(app.ini(), expected)

            # Second start, from the same folder: straight into the tray.
            app = s.start(folder=app.folder)
            icon = wait_until(lambda: one_docked_icon(app), what="the icon to dock")
            wait_until(lambda: icon_status(s, icon) == "RUN", what="the icon to show RUN")
            self.assertFalse(app.main_window_mapped())
            wait_until(lambda: listener.count() == 2, what="the connection made at start")

            # A text arrives and is taken with a left press, blanks and all.
            send_text(b"  abc  ")
            wait_until(lambda: icon_status(s, icon) == "FROM", what="the icon to show FROM")
            click_icon(s, icon, 1)
            wait_until(lambda: s.clip_get() == b"  abc  ", what="the text in the clipboard")

            # Sent from the menu, trimmed.
            choose_from_menu(s, app, icon, "y")
            wait_until(lambda: listener.received() == b"abc", what="the peer to get abc")

            # Back to the window, and closed.
            choose_from_menu(s, app, icon, "z")
            window = app.window()
            wait_until(lambda: not docked_icons(app), what="the icon to go")
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            self.assertEqual(app.ini(), expected)
            listener.close()


if __name__ == "__main__":
    main()
