"""The desktop's side of a global shortcut on a Wayland session, as Debian 12 has it: the XDG
desktop portal with its KDE backend, which binds keys through kglobalaccel, on a session bus
of the test's own under the session's display.

    with Session() as s, DesktopPortal(s) as portal:
        portal.enter_wayland_session()        # the instances started from now on
        app = s.start(ini=ini(send=True))
        wait_until(lambda: portal.active_shortcuts() == ["send"])

Each service is started here and waited for by its bus name before the program starts; the bus
starts nothing by itself. Each portal has a configuration folder of its own, since a key saved
by an earlier binding beats the one a program asks for.
"""

import os
import subprocess
import tempfile

import dbus
from harness import BUS_CONFIG, Closing, wait_until
from Xlib import X, XK
from Xlib import error as xerror

# (program, the bus name it takes once it is up), in the order they need each other.
SERVICES = [
    (["kglobalaccel5"], "org.kde.kglobalaccel"),
    (["/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"],
     "org.freedesktop.impl.portal.desktop.kde"),
    (["/usr/libexec/xdg-desktop-portal", "-r"], "org.freedesktop.portal.Desktop"),
]
PACKAGES = "xdg-desktop-portal, xdg-desktop-portal-kde and libkf5globalaccel-bin"


class DesktopPortal(Closing):
    def __init__(self, session, desktop="KDE"):
        """`desktop` is the XDG_CURRENT_DESKTOP the services run under; under any but KDE the
        portal still finds the KDE backend and offers GlobalShortcuts, yet every CreateSession
        fails ("No such interface")."""
        self.session = session
        self.services = []
        folder = tempfile.mkdtemp(prefix="portal-", dir=session.workdir)
        self.config = os.path.join(folder, "config")
        os.makedirs(self.config)
        self.log = open(os.path.join(folder, "portal.log"), "wb")
        self.env = dict(session.display.env)
        self.env["XDG_CONFIG_HOME"] = self.config
        # The KDE backend offers GlobalShortcuts only on a KDE desktop.
        self.env["XDG_CURRENT_DESKTOP"] = desktop
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(folder=folder))
        # dbus-run-session keeps its bus while its command runs: this one tells the bus's
        # address and runs until its input is closed.
        self.bus = subprocess.Popen(
            ["dbus-run-session", f"--config-file={config}", "--", "sh", "-c",
             'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat'],
            env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log)
        self.address = self.bus.stdout.readline().decode().strip()
        if not self.address:
            self.close()
            raise RuntimeError("dbus-run-session did not start a bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        try:
            for command, name in SERVICES:
                self._start(command, name)
        except Exception:
            self.close()
            raise

    def _start(self, command, name):
        try:
            process = subprocess.Popen(command, env=self.env, stdout=self.log, stderr=self.log)
        except FileNotFoundError:
            raise RuntimeError(f"{command[0]} is missing: install {PACKAGES}")
        self.services.append(process)
        wait_until(lambda: self._has_owner(name) or process.poll() is not None,
                   what=f"{command[0]} to take {name}")
        if process.poll() is not None:
            raise RuntimeError(f"{command[0]} ended (exit status {process.returncode}) before "
                               f"it took {name}")

    def _has_owner(self, name):
        bus = dbus.bus.BusConnection(self.address)
        try:
            return bool(bus.name_has_owner(name))
        finally:
            bus.close()

    def close(self):
        for process in reversed(self.services):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.services = []
        if self.bus.poll() is None:
            self.bus.stdin.close()
            try:
                self.bus.wait(10)
            except subprocess.TimeoutExpired:
                self.bus.kill()
                self.bus.wait()
        self.bus.stdout.close()
        self.log.close()

    def enter_session(self, **variables):
        """The instances the session starts from now on use this bus and desktop, with the
        given environment variables besides (None removes one)."""
        env = self.session.display.env
        for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP"):
            env[name] = self.env[name]
        for name, value in variables.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value

    def enter_wayland_session(self):
        self.enter_session(XDG_SESSION_TYPE="wayland")

    def active_shortcuts(self, component="lemora"):
        """The names of the component's shortcuts that kglobalaccel holds a key for while a
        program is bound to them; empty when no program is. Once a name is listed, kglobalaccel
        has grabbed its key on the display."""
        bus = dbus.bus.BusConnection(self.address)
        try:
            accel = dbus.Interface(bus.get_object("org.kde.kglobalaccel", "/kglobalaccel"),
                                   "org.kde.KGlobalAccel")
            path = f"/component/{component}"
            if path not in [str(p) for p in accel.allComponents()]:
                return []
            found = dbus.Interface(bus.get_object("org.kde.kglobalaccel", path),
                                   "org.kde.kglobalaccel.Component")
            if not found.isActive():
                return []
            # (shortcut, its name, component, its name, context, its name, keys, default keys)
            return sorted(str(info[0]) for info in found.allShortcutInfos() if info[6])
        finally:
            bus.close()


def key_held(session):
    """Whether some client holds Ctrl+Shift+C on the display, so that no other can grab it
    (the desktop's kglobalaccel, or the program's own X11 grab). The check grabs the key for a
    moment: call it only while no client is about to grab it, or that client fails."""
    x = session.display.x
    mask = X.ControlMask | X.ShiftMask
    keycode = x.keysym_to_keycode(XK.string_to_keysym("c"))
    refused = xerror.CatchError(xerror.BadAccess)
    session.display.root.grab_key(keycode, mask, True, X.GrabModeAsync, X.GrabModeAsync,
                                  onerror=refused)
    x.sync()
    if refused.get_error() is not None:
        return True
    session.display.root.ungrab_key(keycode, mask)
    x.sync()
    return False
