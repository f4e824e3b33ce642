"""The tray icon's presses and menu: a left press takes the last received text, a right press
shows RUN and opens the menu at the pointer, 元にサイズに戻す(Z) brings the window back and
送信(Y) sends the clipboard's text."""

import unittest

from Xlib import X

from harness import (Listener, Session, click_icon, click_window, docked_icons, icon_status, ini,
                     main, pointer_position, popup_menus, screen_rect, send_text, wait_until)

BUTTON_GO = (184 + 7, 6 + 7)


def one_docked_icon(app):
    icons = docked_icons(app)
    return icons[0] if len(icons) == 1 else None


def right_click_icon(s, icon):
    """Right-clicks the icon, the input focus given to it first; gives the pointer's position.

    Qt deactivates the application 0.4 s after the window that had the focus went away (▽ hid
    it, or a menu closed), unless a focus event comes first, and deactivating closes a menu
    that opened meanwhile. The menu's own focus event normally comes first; under load Qt's
    timer can fire before it is read. A person does not right-click within 0.4 s of the
    previous step, the test does: its focus event for the icon, which X delivers before the
    click, ends Qt's wait before the menu opens."""
    icon.set_input_focus(X.RevertToParent, X.CurrentTime)
    s.display.x.get_input_focus()
    return click_icon(s, icon, 3)


def focused_window(s):
    """The window with the input focus, or None. Just after the window is mapped again the focus
    is still on no window for a moment (xdotool then fails), until the window takes it."""
    result = s.tool("xdotool", "getwindowfocus", check=False)
    words = result.stdout.split()
    return int(words[0]) if result.returncode == 0 and words else None


def the_menu(app):
    menus = popup_menus(app)
    return menus[0] if len(menus) == 1 else None


class TestTrayMenu(unittest.TestCase):
    def test_take_cancel_restore_hide_and_send(self):
        # The tray at the top left, so that the menu fits below and right of the pointer.
        with Session(tray=True, tray_place=("top", "left")) as s:
            peer = s.peer_namespace()
            listener = Listener(namespace=peer)
            app = s.start(ini=ini(host=peer.address, tray=True, receive=False, send=False))
            icon = wait_until(lambda: one_docked_icon(app), what="the icon to dock")
            wait_until(lambda: listener.count() == 1, what="the connection made at start")

            send_text(b"abc")
            wait_until(lambda: icon_status(s, icon) == "FROM", what="the icon to show FROM")
            self.assertNotEqual(s.clip_get(), b"abc", "受信時 is off")

            click_icon(s, icon, 1)
            wait_until(lambda: s.clip_get() == b"abc", what="abc in the clipboard")
            wait_until(lambda: icon_status(s, icon) == "FROM2", what="the icon to show FROM2")
            s.clip_set(b"copied since")
            click_icon(s, icon, 1)
            wait_until(lambda: s.clip_get() == b"abc", what="abc in the clipboard again")

            # Right press, then Cancel: RUN, and nothing else happens.
            pointer = right_click_icon(s, icon)
            menu = wait_until(lambda: the_menu(app), what="the menu to open")
            self.assertEqual(screen_rect(s, menu)[:2], pointer)
            self.assertEqual(pointer_position(s), pointer)
            wait_until(lambda: icon_status(s, icon) == "RUN", what="the icon to show RUN")
            s.key("c")
            wait_until(lambda: not popup_menus(app), what="the menu to close")
            self.assertFalse(app.main_window_mapped())
            self.assertEqual(len(docked_icons(app)), 1)

            # Z brings the window back, active, and the icon goes.
            right_click_icon(s, icon)
            wait_until(lambda: the_menu(app), what="the menu to open")
            s.key("z")
            window = app.window()
            wait_until(lambda: not docked_icons(app), what="the icon to go")
            wait_until(lambda: focused_window(s) == window.id, what="the window to take the focus")

            # Hidden again with ▽: one icon; Y sends the clipboard's text though 送信時 is off.
            click_window(s, window, 1, at=BUTTON_GO)
            icon = wait_until(lambda: one_docked_icon(app), what="the icon to dock again")
            right_click_icon(s, icon)
            wait_until(lambda: the_menu(app), what="the menu to open")
            s.key("y")
            wait_until(lambda: listener.received() == b"abc", what="the peer to get abc")
            wait_until(lambda: icon_status(s, icon) == "GO", what="the icon to show GO")
            listener.close()

    def test_closing_after_a_restore_shows_no_message(self):
        with Session(tray=True, tray_place=("top", "left")) as s:
            app = s.start(ini=ini(tray=True))
            icon = wait_until(lambda: one_docked_icon(app), what="the icon to dock")
            click_icon(s, icon, 3)
            wait_until(lambda: the_menu(app), what="the menu to open")
            s.key("z")
            app.window()
            app.close()
            self.assertEqual(app.wait_exit(), 0)


if __name__ == "__main__":
    main()
