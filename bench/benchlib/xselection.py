"""An X client of the benchmark's own that asks the clipboard's owner for targets directly,
without a tool's start-up in the clock."""

import select
import time

from Xlib import X
from Xlib import display as xdisplay


class SelectionClient:
    """A connection and a window of its own on the session's display."""

    def __init__(self, session):
        self.x = xdisplay.Display(session.display.name)
        self.clipboard = self.x.intern_atom("CLIPBOARD")
        self.window = self.new_window()

    def atom(self, name):
        return self.x.intern_atom(name)

    def new_window(self):
        return self.x.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)

    def ask(self, target, property, window=None):
        """Sends the request and returns at once; answer() waits for its reply."""
        (window or self.window).convert_selection(self.clipboard, target, property,
                                                  X.CurrentTime)
        self.x.flush()

    def answer(self, timeout=60):
        """The next SelectionNotify on this connection."""
        deadline = time.monotonic() + timeout
        while True:
            while self.x.pending_events():
                event = self.x.next_event()
                if event.type == X.SelectionNotify:
                    return event
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"the clipboard's owner did not answer within {timeout} s")
            select.select([self.x.fileno()], [], [], left)

    def targets(self):
        """The atoms the owner offers, read from a TARGETS request of this client's."""
        property = self.atom("LEMORA_BENCH_TARGETS")
        self.ask(self.atom("TARGETS"), property)
        event = self.answer()
        if event.property == X.NONE:
            raise AssertionError("the clipboard's owner refused TARGETS")
        offered = self.window.get_full_property(property, X.AnyPropertyType)
        self.window.delete_property(property)
        self.x.flush()
        return list(offered.value) if offered is not None else []

    def close(self):
        self.x.close()
