"""What several figures share: starting the program and the baselines, and checking on them."""

import os
import subprocess
import time

from harness import TRANSFER_PORT, _is_viewable, ini, wait_until

from benchlib.clipwatch import TOOLS
from benchlib.procfs import listening, socket_count


def ms_since(start_ns, end_ns):
    return (end_ns - start_ns) / 1e6


def now_ns():
    return time.monotonic_ns()


def tool(name):
    return os.path.join(TOOLS, name)


def start_receiver(session, namespace=None, **options):
    """Lemora with 受信時 on and no destination (nothing but the measured traffic), listening."""
    app = session.start(ini=ini(receive=True, host=b"", **options), namespace=namespace)
    app.window()
    wait_until(lambda: listening(TRANSFER_PORT, app.pid), what="the program to listen")
    return app


class Floor:
    """lemora-floor on a display of its own, listening on `port`."""

    def __init__(self, session, port, namespace=None):
        command = [tool("lemora-floor"), "--port", str(port)]
        if namespace is not None:
            command = namespace.wrap(command)
        self.process = subprocess.Popen(command, env=session.display.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        session.helpers.append(self.process)
        wait_until(lambda: listening(port, self.process.pid), what="the floor to listen")
        self.idle_sockets = socket_count(self.process.pid)

    def settled(self):
        """Waits until the floor holds no connection but its listener."""
        wait_until(lambda: socket_count(self.process.pid) == self.idle_sockets,
                   what="the floor to let its last peer go", interval=0.0005)

    def accepted(self):
        """Waits until the floor has taken the one connection made since settled()."""
        wait_until(lambda: socket_count(self.process.pid) > self.idle_sockets,
                   what="the floor to accept", interval=0.0002)

    def check(self):
        if self.process.poll() is not None:
            raise AssertionError("lemora-floor ended")


def error_boxes(app):
    """The program's mapped top-level windows captioned with its title: its error boxes. The
    tray icon's window bears the same title but lives inside the tray host, not on the root."""
    root = app.session.display.root
    return [w for w in app.windows("lemora")
            if _is_viewable(w) and w.query_tree().parent == root]


def in_tray(app):
    """True while the main window is hidden and a window of the program sits in the tray host."""
    tray = app.session.tray_window()
    if tray is None or app.main_window_mapped():
        return False
    return any(_is_viewable(w) and w.query_tree().parent != app.session.display.root
               for w in app.windows())


def assert_no_box(app):
    if not app.running():
        raise AssertionError("lemora ended during the measurement")
    if error_boxes(app):
        raise AssertionError("lemora showed an error box during the measurement")


def check_running(app):
    if not app.running():
        raise AssertionError("lemora ended during the measurement")


def window_mapped(session, pid):
    """True once a top-level window of process `pid` is mapped."""
    return any(_is_viewable(w) and w.query_tree().parent == session.display.root
               for w in session.windows_of(pid))
