"""A desktop without a tray, under a window manager (openbox, and mutter as GNOME has it):
hiding minimises the window instead, so that it stays in the taskbar and comes back as any
window does, and a tray that goes away while the window is hidden in it brings the window back
minimised; a window once minimised comes back shown from a tray that came later.""" 

import os
import shutil
import subprocess
import unittest

from Xlib import Xatom

from Xlib import X
from Xlib import error as xerror

from harness import (BUS_CONFIG, Session, click_icon, click_window, docked_icons, ini, main,
                     popup_menus, screen_colours, screen_rect, wait_until)

BUTTON_GO = (184 + 7, 6 + 7)
# ICCCM WM_STATE values.
NORMAL, ICONIC = 1, 3


def start_window_manager(session, manager):
    """The window manager ("openbox" or "mutter") on the session's display, ended with the
    session. mutter wants a session bus: one of its own, so the program's stays as it is."""
    if shutil.which(manager) is None:
        raise AssertionError(f"{manager} is not installed (Debian package {manager})")
    log = open(os.path.join(session.workdir, f"{manager}.log"), "wb")
    env = dict(session.display.env)
    if manager == "mutter":
        config = os.path.join(session.workdir, "mutter-bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(folder=session.workdir))
        bus = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork",
                                "--print-address=1"], stdout=subprocess.PIPE, stderr=log)
        session.helpers.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        command = ["mutter", "--x11", "--replace", "--sm-disable"]
    else:
        command = ["openbox", "--sm-disable"]
    process = subprocess.Popen(command, env=env, stdout=log, stderr=log)
    log.close()
    session.helpers.append(process)
    x = session.display.x
    check = x.intern_atom("_NET_SUPPORTING_WM_CHECK")
    wait_until(lambda: session.display.root.get_full_property(check, Xatom.WINDOW) is not None,
               what=f"{manager} to manage the display")


def main_window(app):
    """The main window, mapped or not, once it exists."""
    windows = [w for w in app.windows("Lemora") if not w.get_attributes().override_redirect]
    return windows[0] if windows else None


def wm_state(session, window):
    """WM_STATE as the window manager set it; None for a withdrawn (unmanaged) window, which
    openbox leaves without the property and mutter marks WithdrawnState (0)."""
    atom = session.display.x.intern_atom("WM_STATE")
    prop = window.get_full_property(atom, atom)
    return prop.value[0] or None if prop is not None and len(prop.value) else None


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


def icons(app, window):
    """The docked icons; the window manager's frame holds the window itself the same way."""
    return [w for w in docked_icons(app) if w.id != window.id]


def painted(session, window):
    # While the window manager still frames or places the window, its rectangle may lie
    # partly off the screen, which the server refuses to read: not painted yet.
    try:
        return len(screen_colours(session, screen_rect(session, window))) > 4
    except xerror.XError:
        return False


class Minimising:
    """The cases every window manager must pass; `manager` names it."""

    manager = None

    def assert_restores_when_activated(self, s, app, window):
        # What a taskbar does with a click on the window's button.
        s.xdotool("windowactivate", window.id)
        wait_until(lambda: wm_state(s, window) == NORMAL and app.main_window_mapped(),
                   what="the window to be restored")
        self.assertTrue(in_taskbar(s, window))
        self.assertNotIn("_NET_WM_STATE_HIDDEN", net_wm_states(s, window))

    def test_without_a_tray_the_button_minimises(self):
        with Session(tray=False) as s:
            start_window_manager(s, self.manager)
            app = s.start(ini=ini(tray=False))
            window = app.window()
            wait_until(lambda: painted(s, window), what="the window's first paint")
            self.assertTrue(in_taskbar(s, window))

            click_window(s, window, 1, at=BUTTON_GO)
            # mutter keeps a minimised window mapped, for its previews: WM_STATE tells.
            wait_until(lambda: minimised(s, window)
                       and (self.manager == "mutter" or not app.main_window_mapped()),
                       what="the window to be minimised")
            # The window itself sits in mutter's frame, not in a tray.
            self.assertEqual(icons(app, window), [])
            self.assert_restores_when_activated(s, app, window)
            self.assertTrue(app.running())

    def test_without_a_tray_start_up_minimises(self):
        with Session(tray=False) as s:
            start_window_manager(s, self.manager)
            app = s.start(ini=ini(tray=True))
            window = wait_until(lambda: main_window(app), what="the main window")
            wait_until(lambda: minimised(s, window), what="the window to be minimised")
            self.assert_restores_when_activated(s, app, window)



class TestNoTray(Minimising, unittest.TestCase):
    manager = "openbox"

    def test_a_tray_that_goes_brings_the_hidden_window_back_minimised(self):
        with Session(tray=True) as s:
            start_window_manager(s, self.manager)
            app = s.start(ini=ini(tray=True))
            wait_until(lambda: len(docked_icons(app)) == 1, what="the icon to dock")
            window = wait_until(lambda: main_window(app), what="the main window")
            self.assertIsNone(wm_state(s, window), "hidden in the tray: withdrawn")

            s.display.tray.kill()
            s.display.tray.wait()
            wait_until(lambda: minimised(s, window), what="the window to come back minimised")
            self.assertEqual(docked_icons(app), [])
            self.assert_restores_when_activated(s, app, window)


    def test_once_minimised_a_restore_from_a_tray_that_came_later_shows_the_window(self):
        with Session(tray=False) as s:
            start_window_manager(s, self.manager)
            app = s.start(ini=ini(tray=True))
            window = wait_until(lambda: main_window(app), what="the main window")
            wait_until(lambda: minimised(s, window), what="the window to be minimised")
            s.display.start_tray()
            self.assert_restores_when_activated(s, app, window)
            for attempt in range(2):
                with self.subTest(attempt=attempt):
                    wait_until(lambda: painted(s, window), what="the window painted")
                    click_window(s, window, 1, at=BUTTON_GO)
                    icon = wait_until(lambda: icons(app, window), what="the icon to dock")[0]
                    wait_until(lambda: wm_state(s, window) is None, what="the window withdrawn")
                    # The icon takes the focus first, as a person's slower hand gives Qt time
                    # to settle the focus the window took with it.
                    icon.set_input_focus(X.RevertToParent, X.CurrentTime)
                    click_icon(s, icon, 3)
                    wait_until(lambda: popup_menus(app), what="the menu to open")
                    s.key("z")
                    wait_until(lambda: not icons(app, window), what="the icon to go")
                    wait_until(lambda: wm_state(s, window) is not None and app.main_window_mapped(),
                               what="the window to come back")
                    self.assertEqual(wm_state(s, window), NORMAL)
                    self.assertNotIn("_NET_WM_STATE_HIDDEN", net_wm_states(s, window))


# mutter refuses to minimise a window that does not offer it.
class TestNoTrayUnderMutter(Minimising, unittest.TestCase):
    manager = "mutter"


if __name__ == "__main__":
    main()
