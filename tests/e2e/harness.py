"""Shared harness of Lemora's end-to-end tests.

Every test file runs as one process. `main()` moves that process into a network namespace
of its own (loopback up), so port 9999 is private to the file and files run in parallel;
it then runs the file's unittest cases. Each case makes a `Session`: an Xvfb display of its
own (and, on request, the trayer tray host), from which it starts the real `lemora` binary,
each instance from a fresh folder of its own so that its lemora.ini is private too.

    class TestX(unittest.TestCase):
        def test_something(self):
            with Session(tray=True) as s:
                app = s.start(ini=ini(receive=True))
                app.window()                      # waits until the main window is mapped
                send_text(b"abc")                 # a plain peer on 127.0.0.1:9999
                wait_until(lambda: s.clip_get() == b"abc", what="text in the clipboard")
                app.close()
                self.assertEqual(app.wait_exit(), 0)

    if __name__ == "__main__":
        main()

Nothing here sleeps for a fixed time: `wait_until` polls a condition with a generous bound.
"""

import ctypes
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings

from Xlib import X, Xatom
from Xlib import display as xdisplay
from Xlib import error as xerror
from Xlib.protocol import event as xevent

BINARY = os.environ.get("LEMORA_BINARY", "")
TRANSFER_PORT = 9999
# Where two copies of the program talk over their own encrypted, framed link.
LINK_PORT = 9998
SKIPPED = 77
CLONE_NEWNET = 0x40000000
CLONE_NEWNS = 0x00020000
CAP_NET_ADMIN = 12
DEFAULT_TIMEOUT = 30.0


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, what="the condition", interval=0.01):
    """Polls `predicate` until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def run(*command, check=True, **kwargs):
    return subprocess.run(list(command), check=check, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, **kwargs)


def has_capability(number):
    """Whether this process holds the capability (linux/capability.h's number) in effect."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("CapEff:"):
                return bool(int(line.split()[1], 16) >> number & 1)
    return False


def enter_private_network():
    """Moves this process into a network namespace of its own with loopback up, and into a
    mount namespace of its own whose /tmp/.X11-unix and /var/lib/xkb are private (tmpfs), for
    the displays."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET | CLONE_NEWNS) != 0:
        print(f"SKIP: cannot make a network namespace ({os.strerror(ctypes.get_errno())}); "
              "the end-to-end tests need root")
        sys.exit(SKIPPED)
    # A container's root may make the namespace yet not configure its network (systemd-nspawn
    # drops this capability by default): every test would fail at its first link.
    if not has_capability(CAP_NET_ADMIN):
        print("SKIP: no CAP_NET_ADMIN, which the network namespaces of the end-to-end tests "
              "need; in a container, grant it (systemd-nspawn --capability=CAP_NET_ADMIN)")
        sys.exit(SKIPPED)

    def mount(*args, hint=""):
        result = run("mount", *args, check=False)
        if result.returncode != 0:
            said = result.stderr.decode("utf-8", "replace").strip()
            sys.exit(f"mount {' '.join(args)} failed (exit status {result.returncode}): {said}"
                     + hint)

    # Without this the displays' folders mounted below would show outside the namespace too.
    # In a plain chroot / is no mount point, and no other way keeps them private there.
    mount("--make-rprivate", "/", hint=(
        "\nThe tests need / to be a mount point, so that what they mount stays their own. "
        "For a chroot, make its folder one before entering it (mount --bind DIR DIR), or "
        "enter it as a container (systemd-nspawn -D DIR)."))
    os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
    mount("-t", "tmpfs", "-o", "mode=1777,size=1m", "tmpfs", "/tmp/.X11-unix")
    # Xvfb compiles its keymap into /var/lib/xkb/server-<display>.xkm: with every file on
    # display :0, parallel servers would write one file and fail to start now and then.
    os.makedirs("/var/lib/xkb", exist_ok=True)
    mount("-t", "tmpfs", "-o", "mode=0755,size=4m", "tmpfs", "/var/lib/xkb")
    run("ip", "link", "set", "lo", "up")


def ini(left=211, top=119, host=b"localhost", receive=False, send=False, tray=False,
        trim=False):
    """The bytes of a settings file as the program writes it."""
    if isinstance(host, str):
        host = host.encode()
    flag = lambda on: b"-1" if on else b"0"
    lines = [str(left).encode(), str(top).encode(), host, flag(receive), flag(send), flag(tray),
             flag(trim)]
    return b"".join(line + b"\r\n" for line in lines)


def tcp_socket(namespace=None):
    """A TCP/IPv4 socket, made inside `namespace` (a PeerNamespace) when one is given."""
    if namespace is None:
        return socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    made = {}

    def make():
        # setns changes the namespace of this thread alone; the socket keeps it for good.
        libc = ctypes.CDLL(None, use_errno=True)
        fd = os.open(f"/var/run/netns/{namespace.name}", os.O_RDONLY)
        try:
            if libc.setns(fd, CLONE_NEWNET) != 0:
                made["error"] = OSError(ctypes.get_errno(), "setns")
                return
        finally:
            os.close(fd)
        made["socket"] = socket.socket(socket.AF_INET, socket.SOCK_STREAM)

    worker = threading.Thread(target=make)
    worker.start()
    worker.join()
    if "error" in made:
        raise made["error"]
    return made["socket"]


def connect(host="127.0.0.1", port=TRANSFER_PORT, namespace=None, timeout=DEFAULT_TIMEOUT):
    peer = tcp_socket(namespace)
    peer.settimeout(timeout)
    peer.connect((host, port))
    return peer


def send_text(data, host="127.0.0.1", port=TRANSFER_PORT, namespace=None,
              timeout=DEFAULT_TIMEOUT):
    """A plain peer: connects, writes the bytes and closes in an orderly way."""
    with connect(host, port, namespace, timeout) as peer:
        peer.sendall(data)
        peer.shutdown(socket.SHUT_WR)
        # Wait for the program's side to close too, so the bytes have surely been taken.
        peer.settimeout(timeout)
        try:
            while peer.recv(4096):
                pass
        except OSError:
            pass


def status_kib(pid, field):
    """A size in KiB from /proc/PID/status, e.g. status_kib(pid, "VmRSS")."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def socket_count(pid):
    """How many sockets the process holds open."""
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:"):
                count += 1
        except FileNotFoundError:
            pass
    return count


def port_accepts(port=TRANSFER_PORT, host="127.0.0.1"):
    try:
        with socket.create_connection((host, port), timeout=1):
            return True
    except OSError:
        return False


class Closing:
    """Closes itself at the end of a `with` block."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class Listener:
    """A plain listener that records what each connection brings, in order of acceptance."""

    def __init__(self, port=TRANSFER_PORT, host="0.0.0.0", namespace=None):
        self.server = tcp_socket(namespace)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind((host, port))
        self.server.listen(16)
        self.lock = threading.Lock()
        self.connections = []   # one dict per accepted peer: {"data": bytes, "closed": bool}
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                peer, _ = self.server.accept()
            except OSError:
                return
            record = {"data": b"", "closed": False, "reset": False}
            with self.lock:
                self.connections.append(record)
            threading.Thread(target=self._read, args=(peer, record), daemon=True).start()

    def _read(self, peer, record):
        with peer:
            while True:
                try:
                    chunk = peer.recv(65536)
                except OSError:
                    with self.lock:
                        record["reset"] = True
                    chunk = b""
                if not chunk:
                    with self.lock:
                        record["closed"] = True
                    return
                with self.lock:
                    record["data"] += chunk

    def count(self):
        with self.lock:
            return len(self.connections)

    def received(self):
        with self.lock:
            return b"".join(c["data"] for c in self.connections)

    def all_closed(self):
        """True once every peer has closed; `orderly()` tells whether none of them reset."""
        with self.lock:
            return bool(self.connections) and all(c["closed"] for c in self.connections)

    def orderly(self):
        with self.lock:
            return not any(c["reset"] for c in self.connections)

    def close(self):
        self.server.close()


class PeerNamespace:
    """A second host: a named network namespace joined to this process's own by a veth pair.

    This side has `local_address`, the other `address`; `wrap(command)` runs a command there.
    """

    _count = 0

    def __init__(self):
        PeerNamespace._count += 1
        n = PeerNamespace._count
        self.name = f"lemora-e2e-{os.getpid()}-{n}"
        self.local_address = f"198.18.{n}.1"
        self.address = f"198.18.{n}.2"
        here, there = f"lmA{n}", f"lmB{n}"
        run("ip", "netns", "add", self.name)
        run("ip", "link", "add", here, "type", "veth", "peer", "name", there, "netns", self.name)
        run("ip", "addr", "add", f"{self.local_address}/24", "dev", here)
        run("ip", "link", "set", here, "up")
        run("ip", "-n", self.name, "addr", "add", f"{self.address}/24", "dev", there)
        run("ip", "-n", self.name, "link", "set", there, "up")
        run("ip", "-n", self.name, "link", "set", "lo", "up")

    def wrap(self, command):
        return ["ip", "netns", "exec", self.name] + list(command)

    def remove(self):
        run("ip", "netns", "del", self.name, check=False)


class Display:
    """An Xvfb display of the session's own, and on request the trayer tray host."""

    def __init__(self, workdir, tray=False, size=(1024, 768), tray_place=("bottom", "right")):
        self.log = open(os.path.join(workdir, "xvfb.log"), "wb")
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            # The socket file lies in this process's own /tmp/.X11-unix (enter_private_network),
            # so parallel files may all get display :0, and instances in a PeerNamespace,
            # which cannot reach the abstract socket of this network namespace, still connect.
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size[0]}x{size[1]}x24",
             "-nolisten", "tcp", "-listen", "unix", "-noreset"],
            pass_fds=(write_end,), stdout=self.log, stderr=self.log)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    self.log.flush()
                    with open(self.log.name, "rb") as log:
                        said = log.read()[-2000:].decode("utf-8", "replace")
                    raise RuntimeError(f"Xvfb did not start:\n{said}")
                number += chunk
        self.name = ":" + number.decode().strip()
        self.x = xdisplay.Display(self.name)
        self.root = self.x.screen().root
        self.runtime = tempfile.mkdtemp(prefix="xdg-", dir=workdir)
        os.chmod(self.runtime, 0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": workdir,
            "DISPLAY": self.name,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "XDG_RUNTIME_DIR": self.runtime,
            "QT_QPA_PLATFORM": "xcb",
            # No session bus: the tray is the XEmbed one that trayer hosts.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        self.tray = None
        if tray:
            self.start_tray(tray_place)

    def start_tray(self, tray_place=("bottom", "right")):
        """Starts the trayer tray host and waits until it holds the tray's selection."""
        self.tray = subprocess.Popen(
            ["trayer", "--edge", tray_place[0], "--align", tray_place[1],
             "--widthtype", "pixel", "--width", "160", "--heighttype", "pixel",
             "--height", "32", "--transparent", "false", "--tint", "0xffffff",
             "--SetDockType", "true", "--SetPartialStrut", "false", "--expand", "false"],
            env=self.env, stdout=self.log, stderr=self.log)
        selection = self.x.intern_atom(f"_NET_SYSTEM_TRAY_S{self.x.get_default_screen()}")
        wait_until(lambda: self.x.get_selection_owner(selection) != X.NONE,
                   what="the tray host")

    def close(self):
        for process in (self.tray, self.xvfb):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        try:
            self.x.close()
        except Exception:
            pass
        self.log.close()


class Lemora:
    """One running instance of the real binary, started from a folder of its own."""

    def __init__(self, session, ini_bytes=None, folder=None, namespace=None):
        self.session = session
        self.folder = folder or tempfile.mkdtemp(prefix="app-", dir=session.workdir)
        self.executable = os.path.join(self.folder, "lemora")
        if not os.path.exists(self.executable):
            shutil.copy2(BINARY, self.executable)
        self.ini_path = os.path.join(self.folder, "lemora.ini")
        if ini_bytes is not None:
            with open(self.ini_path, "wb") as f:
                f.write(ini_bytes)
        command = [self.executable]
        if namespace is not None:
            command = namespace.wrap(command)
        self.log_path = os.path.join(self.folder, "output.log")
        self.log = open(self.log_path, "wb")
        # Started from another folder: the settings file must follow the executable.
        self.process = subprocess.Popen(command, cwd=session.workdir, env=session.display.env,
                                        stdout=self.log, stderr=self.log)
        self.pid = self.process.pid

    def start_as(self, user, home, extra_env=None):
        """Starts self.executable as the user (a pwd entry), with HOME and a runtime folder of
        its own under home, on the session's display; the log goes to self.log_path."""
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, 0o700, exist_ok=True)
        os.chown(runtime, user.pw_uid, user.pw_gid)
        env = dict(self.session.display.env, HOME=home, XDG_RUNTIME_DIR=runtime,
                   USER=user.pw_name, LOGNAME=user.pw_name, **(extra_env or {}))
        self.log = open(self.log_path, "wb")
        # setpriv runs the program in its own place, so the pid is the program's.
        self.process = subprocess.Popen(
            ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--init-groups",
             "--", self.executable],
            cwd=home, env=env, stdout=self.log, stderr=self.log)
        self.pid = self.process.pid
        self.session.instances.append(self)

    # Windows -----------------------------------------------------------------------------

    def windows(self, name=None):
        """The windows of this instance (by _NET_WM_PID), optionally with the given WM_NAME."""
        return [w for w in self.session.windows_of(self.pid)
                if name is None or _window_name(w) == name]

    def window(self, timeout=DEFAULT_TIMEOUT):
        """The main window, once it is mapped."""
        return wait_until(lambda: self.mapped_window("Lemora"), timeout,
                          what="the main window to be mapped")

    def mapped_window(self, name):
        for w in self.windows(name):
            if _is_viewable(w):
                return w
        return None

    def main_window_mapped(self):
        return self.mapped_window("Lemora") is not None

    def error_box(self, timeout=DEFAULT_TIMEOUT):
        """The error box, once it is mapped: a dialog captioned with the application title."""
        return wait_until(self.mapped_error_box, timeout, what="the error box")

    def mapped_error_box(self):
        """The error box if one is mapped now, else None. Menus and tooltips carry the
        application title too; the box is the one dialog."""
        x = self.session.display.x
        window_type = x.intern_atom("_NET_WM_WINDOW_TYPE")
        dialog = x.intern_atom("_NET_WM_WINDOW_TYPE_DIALOG")
        for w in self.windows("lemora"):
            try:
                prop = w.get_full_property(window_type, Xatom.ATOM)
            except xerror.XError:
                continue
            if prop is not None and dialog in prop.value and _is_viewable(w):
                return w
        return None

    def geometry(self, window=None):
        """(left, top, width, height) of the window's client area on the screen."""
        window = window or self.window()
        g = window.get_geometry()
        origin = window.translate_coords(self.session.display.root, 0, 0)
        return (-origin.x, -origin.y, g.width, g.height)

    def close(self):
        """The close request a window manager's close box sends (WM_DELETE_WINDOW)."""
        self.session.send_close_request(self.window())

    # Process -----------------------------------------------------------------------------

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"lemora did not exit within {timeout:.0f} s")

    def output(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read()

    def ini(self):
        with open(self.ini_path, "rb") as f:
            return f.read()

    def stop(self):
        if self.running():
            self.process.kill()
            self.process.wait()
        self.log.close()


class Session(Closing):
    """A display of its own and the instances started on it; everything ends with it."""

    def __init__(self, tray=False, size=(1024, 768), tray_place=("bottom", "right")):
        """`tray_place` is trayer's (edge, align), e.g. ("top", "left")."""
        self.workdir = tempfile.mkdtemp(prefix="lemora-e2e-")
        self.display = Display(self.workdir, tray=tray, size=size, tray_place=tray_place)
        self.instances = []
        self.namespaces = []
        self.helpers = []

    def close(self):
        for app in self.instances:
            app.stop()
        for helper in self.helpers:
            if helper.poll() is None:
                helper.kill()
                helper.wait()
        self.display.close()
        for namespace in self.namespaces:
            namespace.remove()
        if not os.environ.get("LEMORA_E2E_KEEP"):
            shutil.rmtree(self.workdir, ignore_errors=True)

    def start(self, ini=None, folder=None, namespace=None):
        app = Lemora(self, ini, folder, namespace)
        self.instances.append(app)
        return app

    def peer_namespace(self):
        namespace = PeerNamespace()
        self.namespaces.append(namespace)
        return namespace

    # X11 ---------------------------------------------------------------------------------

    def windows_of(self, pid):
        x = self.display.x
        pid_atom = x.intern_atom("_NET_WM_PID")
        found = []

        def walk(window):
            try:
                children = window.query_tree().children
            except xerror.XError:
                return
            for child in children:
                try:
                    prop = child.get_full_property(pid_atom, Xatom.CARDINAL)
                except xerror.XError:
                    continue
                if prop is not None and prop.value and prop.value[0] == pid:
                    found.append(child)
                walk(child)

        walk(self.display.root)
        return found

    def send_close_request(self, window):
        x = self.display.x
        protocols = x.intern_atom("WM_PROTOCOLS")
        delete = x.intern_atom("WM_DELETE_WINDOW")
        message = xevent.ClientMessage(window=window, client_type=protocols,
                                       data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        x.flush()

    def tray_window(self):
        """The tray host's window (the owner of the tray selection), or None."""
        x = self.display.x
        selection = x.intern_atom(f"_NET_SYSTEM_TRAY_S{x.get_default_screen()}")
        owner = x.get_selection_owner(selection)
        return None if owner == X.NONE else owner

    # Tools -------------------------------------------------------------------------------

    def tool(self, *command, check=True, input=None, timeout=DEFAULT_TIMEOUT):
        return subprocess.run(list(command), env=self.display.env, input=input,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=check,
                              timeout=timeout)

    def xdotool(self, *args):
        return self.tool("xdotool", *[str(a) for a in args]).stdout

    def key(self, *keys):
        """Real key events through XTest, e.g. key("ctrl+shift+c")."""
        self.xdotool("key", *keys)

    def clip_set(self, data, target="UTF8_STRING"):
        """Another program takes the clipboard with these bytes (xclip serves them)."""
        helper = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-quiet", "-t",
                                   target], env=self.display.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        helper.stdin.write(data)
        helper.stdin.close()
        self.helpers.append(helper)
        wait_until(lambda: self.clip_get() == data, what="xclip to own the clipboard")
        return helper

    def clip_get(self, target=None):
        """The clipboard's text as bytes, or None when no program offers text."""
        command = ["xclip", "-selection", "clipboard", "-o"]
        if target:
            command += ["-t", target]
        result = self.tool(*command, check=False, timeout=DEFAULT_TIMEOUT)
        return result.stdout if result.returncode == 0 else None


# Accessibility ---------------------------------------------------------------------------
# Text the program draws itself, such as an error box's message, is read the way a screen
# reader reads it: from the widget tree that Qt exports over AT-SPI on D-Bus.

# A bus with no service files: nothing is started on it behind a test's back.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
_ATSPI_ROOT = "/org/a11y/atspi/accessible/root"


def private_session_bus(session):
    """Starts a session bus of the session's own and makes it the bus of every instance the
    session starts from now on; gives its address."""
    config = os.path.join(session.workdir, "session-bus.conf")
    with open(config, "w") as f:
        f.write(BUS_CONFIG.format(folder=session.workdir))
    daemon = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork",
                               "--print-address=1"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=session.display.env)
    session.helpers.append(daemon)
    address = daemon.stdout.readline().decode().strip()
    daemon.stdout.close()
    if not address:
        raise RuntimeError("dbus-daemon did not start")
    session.display.env["DBUS_SESSION_BUS_ADDRESS"] = address
    return address


class AccessibilityBus(Closing):
    """A private D-Bus bus, the session bus and the accessibility bus of every instance the
    session starts from now on, so that their windows' texts can be read.

        with Session() as s, AccessibilityBus(s) as a11y:
            app = s.start(ini=b"bad")
            app.error_box()
            texts = wait_until(lambda: a11y.window_texts(app, "lemora"))

    The bus has no service files, so nothing is started on it behind the test's back.
    """

    def __init__(self, session):
        import dbus
        import dbus.service
        from dbus.mainloop.glib import DBusGMainLoop
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ImportWarning)
            from gi.repository import GLib

        self._dbus = dbus
        config = os.path.join(session.workdir, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(folder=session.workdir))
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--config-file", config, "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=session.display.env)
        session.helpers.append(self.daemon)
        self.address = self.daemon.stdout.readline().decode().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")

        # Qt asks org.a11y.Bus where the accessibility bus is: this same bus.
        address = self.address

        class Launcher(dbus.service.Object):
            @dbus.service.method("org.a11y.Bus", in_signature="", out_signature="s")
            def GetAddress(self):
                return address

        self._service_bus = dbus.bus.BusConnection(self.address, mainloop=DBusGMainLoop())
        self._service_bus.request_name("org.a11y.Bus")
        self._launcher = Launcher(self._service_bus, "/org/a11y/bus")
        self._loop = GLib.MainLoop()
        self._thread = threading.Thread(target=self._loop.run, daemon=True)
        self._thread.start()
        self.bus = dbus.bus.BusConnection(self.address)

        session.display.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        session.display.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"

    def close(self):
        self._loop.quit()
        self._thread.join(10)
        self.bus.close()
        self._service_bus.close()

    def window_texts(self, app, title):
        """The names of everything inside the instance's window `title` (labels give their
        text, buttons their caption), in tree order; None while it cannot be read yet."""
        dbus = self._dbus
        driver = dbus.Interface(self.bus.get_object("org.freedesktop.DBus",
                                                    "/org/freedesktop/DBus"),
                                "org.freedesktop.DBus")
        try:
            names = [n for n in driver.ListNames() if n.startswith(":")
                     and n != self.bus.get_unique_name()
                     and driver.GetConnectionUnixProcessID(n) == app.pid]
            for name in names:
                try:
                    windows = self._children(name, _ATSPI_ROOT)
                except dbus.DBusException:
                    continue  # the instance's other connection exports nothing
                for window_name, window_path in windows:
                    if self._name_of(window_name, window_path) == title:
                        return self._descendant_names(window_name, window_path)
        except dbus.DBusException:
            return None
        return None

    def _accessible(self, name, path):
        return self._dbus.Interface(self.bus.get_object(name, path, introspect=False),
                                    "org.a11y.atspi.Accessible")

    def _children(self, name, path):
        return [(str(n), str(p)) for n, p in self._accessible(name, path).GetChildren(timeout=10)]

    def _name_of(self, name, path):
        properties = self._dbus.Interface(self.bus.get_object(name, path, introspect=False),
                                          "org.freedesktop.DBus.Properties")
        return str(properties.Get("org.a11y.atspi.Accessible", "Name", timeout=10))

    def _descendant_names(self, name, path):
        found = []
        for child_name, child_path in self._children(name, path):
            found.append(self._name_of(child_name, child_path))
            found.extend(self._descendant_names(child_name, child_path))
        return found


def _window_name(window):
    try:
        name = window.get_wm_name()
    except xerror.XError:
        return None
    if isinstance(name, bytes):
        name = name.decode("utf-8", "replace")
    if not name:
        try:
            prop = window.get_full_property(window.display.get_atom("_NET_WM_NAME"), 0)
        except xerror.XError:
            return None
        if prop is not None:
            value = prop.value
            name = value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
    return name


def _is_viewable(window):
    try:
        return window.get_attributes().map_state == X.IsViewable
    except xerror.XError:
        return False


# Tray --------------------------------------------------------------------------------------
# The instance's icons in the tray and what they show, read back from the screen.

# The body colour of each status picture: the colour that covers most of its figure.
STATUS_BODIES = {"RUN": (0, 0, 255), "GO": (0, 255, 0), "FROM": (255, 0, 0),
                 "FROM2": (255, 0, 255)}


def docked_icons(app):
    """The instance's windows that the tray host has taken in and shows."""
    root = app.session.display.root
    docked = []
    for w in app.windows():
        try:
            if _is_viewable(w) and w.query_tree().parent != root:
                docked.append(w)
        except xerror.XError:
            continue
    return docked


def screen_rect(session, window):
    """(left, top, width, height) of the window on the screen."""
    g = window.get_geometry()
    origin = window.translate_coords(session.display.root, 0, 0)
    return (-origin.x, -origin.y, g.width, g.height)


def screen_colours(session, rect):
    """How many pixels of each (r, g, b) the screen shows in the rectangle."""
    left, top, width, height = rect
    image = session.display.root.get_image(left, top, width, height, X.ZPixmap, 0xFFFFFFFF)
    counts = {}
    data = image.data
    for i in range(0, len(data), 4):
        colour = (data[i + 2], data[i + 1], data[i])
        counts[colour] = counts.get(colour, 0) + 1
    return counts


def icon_status(session, icon):
    """The status picture the docked icon shows ("RUN", "GO", "FROM", "FROM2"), or None."""
    try:
        counts = screen_colours(session, screen_rect(session, icon))
    except xerror.XError:
        return None
    name, body = max(STATUS_BODIES.items(), key=lambda item: counts.get(item[1], 0))
    return name if counts.get(body, 0) >= 20 else None


# A point inside the host field, in the main window's client area.
HOST_FIELD = (76 + 50, 4 + 10)


def click_window(session, window, button, at=None):
    """Moves the pointer over the window (its middle, or `at` inside it) and clicks there with
    real button events; gives the pointer's position on the screen."""
    left, top, width, height = screen_rect(session, window)
    dx, dy = at if at is not None else (width // 2, height // 2)
    x, y = left + dx, top + dy
    # Not --sync: that waits for a motion, and there is none when the pointer is there already.
    session.xdotool("mousemove", x, y)
    wait_until(lambda: pointer_position(session) == (x, y), what="the pointer to arrive")
    session.xdotool("click", button)
    return x, y


def enter_host(session, window, host):
    """Types `host` over the host field's text and leaves the field, which takes it."""
    session.xdotool("windowfocus", "--sync", window.id)
    click_window(session, window, 1, at=HOST_FIELD)
    session.key("ctrl+a")
    session.xdotool("type", "--delay", "20", host)
    session.key("Tab")


_icon_spots = [0]


def click_icon(session, icon, button):
    """Clicks the docked icon, each time at another of two spots well apart, so that two clicks
    in a row are two presses and never one double click. Gives the pointer's position."""
    _, _, width, height = screen_rect(session, icon)
    spots = [(width // 4, height // 4), (width - 1 - width // 4, height - 1 - height // 4)]
    _icon_spots[0] ^= 1
    return click_window(session, icon, button, at=spots[_icon_spots[0]])


def pointer_position(session):
    pointer = session.display.root.query_pointer()
    return pointer.root_x, pointer.root_y


def popup_menus(app):
    """The instance's mapped pop-up menus: override-redirect windows on the root that are not
    tool tips (Qt marks its menus as normal windows)."""
    x = app.session.display.x
    window_type = x.intern_atom("_NET_WM_WINDOW_TYPE")
    tooltip = x.intern_atom("_NET_WM_WINDOW_TYPE_TOOLTIP")
    root = app.session.display.root
    found = []
    for w in app.windows():
        try:
            if not (_is_viewable(w) and w.get_attributes().override_redirect
                    and w.query_tree().parent == root):
                continue
            prop = w.get_full_property(window_type, Xatom.ATOM)
            if prop is None or tooltip not in prop.value:
                found.append(w)
        except xerror.XError:
            continue
    return found


def main():
    if not BINARY or not os.path.exists(BINARY):
        print("LEMORA_BINARY must name the built lemora binary", file=sys.stderr)
        sys.exit(2)
    enter_private_network()
    unittest.main(verbosity=2)
