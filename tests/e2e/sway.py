"""A real Wayland session: sway (wlroots) with its headless backend and XWayland, run as an
ordinary user (sway refuses root), on a session bus of its own that starts nothing by itself.

    with Session() as s, Sway(s, bindings=["ctrl+shift+c exec /path/lemora --send"]) as sway:
        sway.enter_session()                 # the instances started from now on run in it
        sway.run("wl-copy", "text")          # a tool as the session's user
        sway.focus_terminal()                # a native Wayland window takes the focus
        sway.press("-M", "ctrl", "-M", "shift", "c", "-m", "shift", "-m", "ctrl")

Its packages: sway, xwayland, foot, wl-clipboard, wtype, and x11-xserver-utils for xhost.
"""

import json
import os
import pwd
import subprocess
import tempfile

from harness import BUS_CONFIG, Closing, wait_until

PACKAGES = "sway, xwayland, foot, wl-clipboard, wtype and x11-xserver-utils"
# What sway's first command writes once the session is up.
NEEDED = ("WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS")


class Sway(Closing):
    def __init__(self, session, bindings=()):
        self.session = session
        self.user = pwd.getpwnam("nobody")
        # The user reaches its home inside the session's folder.
        os.chmod(session.workdir, 0o755)
        self.home = tempfile.mkdtemp(prefix="sway-", dir=session.workdir)
        self.runtime = os.path.join(self.home, "runtime")
        os.mkdir(self.runtime, 0o700)
        for folder in (self.home, self.runtime):
            os.chown(folder, self.user.pw_uid, self.user.pw_gid)
        self.env_file = os.path.join(self.home, "env")
        config = os.path.join(self.home, "config")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution 1280x800\nxwayland enable\n")
            for binding in bindings:
                f.write(f"bindsym {binding}\n")
            f.write(f"exec env > {self.env_file}.part && mv {self.env_file}.part {self.env_file}\n")
        bus_config = os.path.join(self.home, "bus.conf")
        with open(bus_config, "w") as f:
            # The instances are root's: connections from every user are let in.
            f.write(BUS_CONFIG.format(folder=self.home).replace(
                '<policy context="default">', '<policy context="default">\n    <allow user="*"/>'))
        self.log = open(os.path.join(session.workdir, "sway.log"), "wb")
        base = {"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "PATH": "/usr/bin:/bin",
                "LANG": "C.UTF-8", "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1"}
        try:
            self.process = subprocess.Popen(
                self._as_user(base, ["dbus-run-session", f"--config-file={bus_config}", "--",
                                     "sway", "-c", config]),
                stdout=self.log, stderr=self.log)
        except FileNotFoundError:
            raise RuntimeError(f"sway is missing: install {PACKAGES}")
        try:
            wait_until(lambda: os.path.exists(self.env_file) or self.process.poll() is not None,
                       what="sway to start")
            if self.process.poll() is not None:
                raise RuntimeError(f"sway ended (exit status {self.process.returncode}); "
                                   f"see {self.log.name}")
            with open(self.env_file) as f:
                self.env = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
            missing = [name for name in NEEDED if name not in self.env]
            if missing:
                raise RuntimeError(f"sway's session lacks {', '.join(missing)}")
        except Exception:
            self.close()
            raise

    def _as_user(self, env, command):
        # In the user's home: the test's own folder, inherited otherwise, may be closed to the
        # user (a clone in /root or in a home folder of mode 700), and sway's children (foot)
        # start in sway's folder.
        return (["setpriv", f"--reuid={self.user.pw_uid}", f"--regid={self.user.pw_gid}",
                 "--clear-groups", "env", "-i", f"--chdir={self.home}"]
                + [f"{name}={value}" for name, value in env.items()] + list(command))

    def close(self):
        if self.process.poll() is None:
            # sway's own exit ends the bus that dbus-run-session keeps for it.
            self.run("swaymsg", "exit", check=False)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()

    def enter_session(self):
        """The instances the session starts from now on run in this one: its Wayland display
        (named by its path, so their own runtime folder stays theirs), XWayland and bus."""
        # XWayland lets in its own user alone; the instances are root's.
        self.run("xhost", "+si:localuser:root")
        env = self.session.display.env
        env["WAYLAND_DISPLAY"] = os.path.join(self.runtime, self.env["WAYLAND_DISPLAY"])
        env["DISPLAY"] = self.env["DISPLAY"]
        env["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        env["XDG_SESSION_TYPE"] = "wayland"

    def run(self, *command, input=None, check=True, timeout=30):
        """A command as the session's user, in its environment."""
        return subprocess.run(self._as_user(self.env, command), input=input, check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)

    def copy(self, data, type_=None):
        """wl-copy takes the clipboard with the bytes, and serves them from the background."""
        options = ["-t", type_] if type_ else []
        subprocess.run(self._as_user(self.env, ["wl-copy", *options]), input=data, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    def paste(self, type_=None):
        """What wl-paste gives, or None when the clipboard offers nothing (of the type)."""
        options = ["-t", type_] if type_ else []
        result = self.run("wl-paste", "-n", *options, check=False)
        return result.stdout if result.returncode == 0 else None

    def tree(self):
        return json.loads(self.run("swaymsg", "-t", "get_tree", "-r").stdout)

    def windows(self):
        """Every window, as (app_id or X11 class, name, focused)."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                kind = node.get("app_id") or (node.get("window_properties") or {}).get("class")
                found.append((kind, node.get("name"), node.get("focused")))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.tree())
        return found

    def focused(self):
        return next((kind for kind, _, focused in self.windows() if focused), None)

    def focus_terminal(self):
        """A native Wayland terminal (foot) opens and takes the focus."""
        if not any(kind == "foot" for kind, _, _ in self.windows()):
            # foot runs the user's shell otherwise, and nobody's is nologin.
            self.run("swaymsg", "exec", "foot sleep 600")
            wait_until(lambda: any(kind == "foot" for kind, _, _ in self.windows()),
                       what="foot's window")
        self.run("swaymsg", '[app_id="foot"] focus')
        wait_until(lambda: self.focused() == "foot", what="foot to have the focus")

    def press(self, *keys):
        """Real key events through the compositor's virtual keyboard (wtype's arguments)."""
        self.run("wtype", *keys)
