"""Hiding to the tray: with 起動時にタスクトレイ格納 the first paint hides the window and docks one
icon showing RUN; without it the window stays until ▽; the icon shows the last status."""

import unittest

from harness import (Session, click_window, docked_icons, icon_status, ini, main, screen_colours,
                     screen_rect, send_text, wait_until)

# Where ▽ sits in the window's client area.
BUTTON_GO = (184 + 7, 6 + 7)


def painted(session, window):
    """True once the window shows its controls, that is once its first paint is done."""
    return len(screen_colours(session, screen_rect(session, window))) > 4


def one_docked_icon(app):
    icons = docked_icons(app)
    return icons[0] if len(icons) == 1 else None


class TestTray(unittest.TestCase):
    def test_start_into_the_tray_docks_one_icon_showing_run(self):
        with Session(tray=True) as s:
            app = s.start(ini=ini(tray=True))
            icon = wait_until(lambda: one_docked_icon(app), what="the icon to dock")
            wait_until(lambda: icon_status(s, icon) == "RUN", what="the icon to show RUN")
            self.assertFalse(app.main_window_mapped())
            self.assertEqual(len(docked_icons(app)), 1)
            self.assertTrue(app.running())

    def test_without_the_option_the_window_stays_until_the_button(self):
        with Session(tray=True) as s:
            app = s.start(ini=ini(tray=False))
            window = app.window()
            wait_until(lambda: painted(s, window), what="the window's first paint")
            self.assertEqual(docked_icons(app), [])
            self.assertTrue(app.main_window_mapped())

            click_window(s, window, 1, at=BUTTON_GO)
            wait_until(lambda: not app.main_window_mapped(), what="the window to hide")
            icon = wait_until(lambda: one_docked_icon(app), what="the icon to dock")
            wait_until(lambda: icon_status(s, icon) == "RUN", what="the icon to show RUN")

    def test_a_status_set_while_shown_is_shown_from_the_first_hiding(self):
        with Session(tray=True) as s:
            app = s.start(ini=ini(tray=False, receive=False))
            window = app.window()
            wait_until(lambda: painted(s, window), what="the window's first paint")
            send_text(b"abc")
            click_window(s, window, 1, at=BUTTON_GO)
            icon = wait_until(lambda: one_docked_icon(app), what="the icon to dock")
            # The first picture the icon shows is the stored one; it was never RUN.
            first = wait_until(lambda: icon_status(s, icon), what="the icon's picture")
            self.assertEqual(first, "FROM")


    def test_a_text_for_a_peer_that_is_down_leaves_the_icon_ready(self):
        with Session(tray=True) as s:
            down = s.peer_namespace()  # nothing listens there: its program is not running
            app = s.start(ini=ini(tray=True, host=down.address, receive=False, send=True))
            icon = wait_until(lambda: one_docked_icon(app), what="the icon to dock")
            # Another picture first, so that RUN can only come back from the send.
            send_text(b"abc")
            wait_until(lambda: icon_status(s, icon) == "FROM", what="the icon to show FROM")
            s.clip_set(b"never sent")
            s.key("ctrl+shift+c")
            # The text was kept while connecting and dropped when the attempt failed.
            wait_until(lambda: icon_status(s, icon) == "RUN", what="the icon back at RUN")
            self.assertTrue(app.running())


if __name__ == "__main__":
    main()
