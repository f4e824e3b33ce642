"""When the program takes the clipboard: each take is a text received (受信時 on), seen through
XFixes the moment it happens, without polling the clipboard's content."""

import select
import time

from Xlib import display as xdisplay
from Xlib.ext import xfixes


class ClipboardTakes:
    def __init__(self, session):
        self.x = xdisplay.Display(session.display.name)
        self.x.xfixes_query_version()
        self.x.xfixes_select_selection_input(self.x.screen().root,
                                             self.x.intern_atom("CLIPBOARD"),
                                             xfixes.XFixesSetSelectionOwnerNotifyMask)
        self.x.sync()

    def close(self):
        self.x.close()

    def drain(self):
        while self.x.pending_events():
            self.x.next_event()

    def wait(self, timeout=30):
        """Waits for the next take (the only events this connection asked for)."""
        deadline = time.monotonic() + timeout
        while not self.x.pending_events():
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"the program took no clipboard within {timeout} s")
            select.select([self.x.fileno()], [], [], left)
        self.x.next_event()

    def wait_for_silence(self, seconds, timeout=60):
        """Waits until the program has taken no clipboard for `seconds`."""
        deadline = time.monotonic() + timeout
        self.drain()
        while True:
            if time.monotonic() > deadline:
                raise AssertionError(f"the program kept taking the clipboard for {timeout} s")
            quiet_until = time.monotonic() + seconds
            while not self.x.pending_events():
                left = quiet_until - time.monotonic()
                if left <= 0:
                    return
                select.select([self.x.fileno()], [], [], left)
            self.drain()


def latency_ms(takes, peer, text):
    """From writing the text on the peer's open connection to the program's take for it."""
    takes.drain()
    start = time.monotonic()
    peer.sendall(text)
    takes.wait()
    return (time.monotonic() - start) * 1000
