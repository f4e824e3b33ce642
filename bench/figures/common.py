"""What several figures share: starting the program for a measurement and checking on it."""

import time

from harness import TRANSFER_PORT, _is_viewable, ini, wait_until

from benchlib.procfs import listening
from benchlib.peers import crc


def ms_since(start_ns, end_ns):
    return (end_ns - start_ns) / 1e6


def start_receiver(session, **options):
    """Lemora with 受信時 on and no destination (nothing but the measured traffic), listening."""
    app = session.start(ini=ini(receive=True, host=b"", **options))
    app.window()
    wait_until(lambda: listening(TRANSFER_PORT), what="the program to listen")
    return app


def expect_text(seen, data):
    if seen.kind != "text" or seen.size != len(data) or seen.crc != crc(data):
        raise AssertionError(f"the clipboard did not hold the {len(data)} bytes sent: {seen}")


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


def now_ns():
    return time.monotonic_ns()
