"""A desktop without a tray, under a window manager (openbox): hiding minimises the window
instead, so that it stays in the taskbar and comes back as any window does, and a tray that
goes away while the window is hidden in it brings the window back minimised."""

import os
import shutil
import subprocess
import unittest

from Xlib import Xatom

from harness import (Session, click_window, docked_icons, ini, main, screen_colours, screen_rect,
                     wait_until)

BUTTON_GO = (184 + 7, 6 + 7)
# ICCCM WM_STATE values.
NORMAL, ICONIC = 1, 3


def start_window_manager(session):
    """openbox on the session's display, ended with the session."""
    if shutil.which("openbox") is None:
        raise AssertionError("openbox is not installed (Debian package openbox)")
    log = open(os.path.join(session.workdir, "openbox.log"), "wb")
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=session.display.env,
                               stdout=log, stderr=log)
    log.close()
    session.helpers.append(manager)
    x = session.display.x
    check = x.intern_atom("_NET_SUPPORTING_WM_CHECK")
    wait_until(lambda: session.display.root.get_full_property(check, Xatom.WINDOW) is not None,
               what="the window manager")


def main_window(app):
    """The main window, mapped or not, once it exists."""
    windows = [w for w in app.windows("Lemora") if not w.get_attributes().override_redirect]
    return windows[0] if windows else None


def wm_state(session, window):
    """WM_STATE as the window manager set it; None for a withdrawn (unmanaged) window."""
    atom = session.display.x.intern_atom("WM_STATE")
    prop = window.get_full_property(atom, atom)
    return prop.value[0] if prop is not None and len(prop.value) else None


def net_wm_states(session, window):
    x = session.display.x
    prop = window.get_full_property(x.intern_atom("_NET_WM_STATE"), Xatom.ATOM)
    return {x.get_atom_name(a) for a in prop.value} if prop is not None else set()


def in_taskbar(session, window):
    """Listed where taskbars read the managed windows, and not asked to be left out."""
    x = session.display.x
    clients = session.display.root.get_full_property(x.intern_atom("_NET_CLIENT_LIST"),
                                                      Xatom.WINDOW)
    listed = clients is not None and window.id in clients.value
    return listed and "_NET_WM_STATE_SKIP_TASKBAR" not in net_wm_states(session, window)


def minimised(session, window):
    return (wm_state(session, window) == ICONIC
            and "_NET_WM_STATE_HIDDEN" in net_wm_states(session, window)
            and in_taskbar(session, window))


def painted(session, window):
    return len(screen_colours(session, screen_rect(session, window))) > 4


class TestNoTray(unittest.TestCase):
    def assert_restores_when_activated(self, s, app, window):
        # What a taskbar does with a click on the window's button.
        s.xdotool("windowactivate", window.id)
        wait_until(lambda: wm_state(s, window) == NORMAL and app.main_window_mapped(),
                   what="the window to be restored")
        self.assertTrue(in_taskbar(s, window))
        self.assertNotIn("_NET_WM_STATE_HIDDEN", net_wm_states(s, window))

    def test_without_a_tray_the_button_minimises(self):
        with Session(tray=False) as s:
            start_window_manager(s)
            app = s.start(ini=ini(tray=False))
            window = app.window()
            wait_until(lambda: painted(s, window), what="the window's first paint")
            self.assertTrue(in_taskbar(s, window))

            click_window(s, window, 1, at=BUTTON_GO)
            wait_until(lambda: minimised(s, window), what="the window to be minimised")
            self.assertFalse(app.main_window_mapped())
            self.assertEqual(docked_icons(app), [])
            self.assert_restores_when_activated(s, app, window)
            self.assertTrue(app.running())

    def test_without_a_tray_start_up_minimises(self):
        with Session(tray=False) as s:
            start_window_manager(s)
            app = s.start(ini=ini(tray=True))
            window = wait_until(lambda: main_window(app), what="the main window")
            wait_until(lambda: minimised(s, window), what="the window to be minimised")
            self.assert_restores_when_activated(s, app, window)

    def test_a_tray_that_goes_brings_the_hidden_window_back_minimised(self):
        with Session(tray=True) as s:
            start_window_manager(s)
            app = s.start(ini=ini(tray=True))
            wait_until(lambda: len(docked_icons(app)) == 1, what="the icon to dock")
            window = wait_until(lambda: main_window(app), what="the main window")
            self.assertIsNone(wm_state(s, window), "hidden in the tray: withdrawn")

            s.display.tray.kill()
            s.display.tray.wait()
            wait_until(lambda: minimised(s, window), what="the window to come back minimised")
            self.assertEqual(docked_icons(app), [])
            self.assert_restores_when_activated(s, app, window)


if __name__ == "__main__":
    main()
