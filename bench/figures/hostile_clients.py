"""X clients that ask what would hold the program for long if it served it whole: one
MULTIPLE request with 8,190 pairs on a 16 MiB text, and the first UTF8_STRING read of a
60 MiB text that is no UTF-8. Both texts come from a peer, closed after the text."""

import random

from harness import Session, send_text, wait_until
from test_clipboard_bounds import invalid_text

from benchlib.peers import with_head
from benchlib.rounds import Rounds
from benchlib.stats import compared, median_at_most
from benchlib.xselection import SelectionClient
from figures.common import assert_no_box, ms_since, now_ns, start_receiver
from Xlib import X

import takes

MIB = 1 << 20
MULTIPLE_TEXT = 16 * MIB
PAIRS = 8190
ANSWER_TARGET_MS = 1000
UNREADABLE_TEXT = 60 * MIB
READ_TARGET_MS = 2000
TIMEOUT = 120


def received(session, clipboard, data):
    """Sends `data` as a peer does and waits until the clipboard holds all of it."""
    clipboard.drain()
    send_text(data, timeout=TIMEOUT)
    clipboard.wait(timeout=TIMEOUT)
    wait_until(lambda: session.clip_get(target="text/plain") == data, timeout=TIMEOUT,
               what="the whole text in the clipboard")


class Multiple:
    """Another client's TARGETS request right behind one MULTIPLE request with PAIRS pairs,
    against the same request with nothing before it."""

    def __init__(self, session):
        self.asker = SelectionClient(session)
        self.other = SelectionClient(session)
        utf8 = self.asker.atom("UTF8_STRING")
        self.pairs = []
        for i in range(PAIRS):
            self.pairs += [utf8, self.asker.atom(f"LEMORA_BENCH_P{i}")]
        self.request = self.asker.atom("LEMORA_BENCH_PAIRS")
        self.utf8 = self.other.atom("UTF8_STRING")
        self.converted = []
        self.answered_ms = []

    def targets(self):
        start = now_ns()
        offered = self.other.targets()
        took = ms_since(start, now_ns())
        if self.utf8 not in offered:
            raise AssertionError("the owner's TARGETS lack UTF8_STRING")
        return took

    def behind_multiple(self):
        # A window of its own each time: transfers the program began for it end with it.
        window = self.asker.new_window()
        window.change_property(self.request, self.asker.atom("ATOM_PAIR"), 32, self.pairs)
        start = now_ns()
        self.asker.ask(self.asker.atom("MULTIPLE"), self.request, window)
        try:
            took = self.targets()
            event = self.asker.answer(timeout=TIMEOUT)
            self.answered_ms.append(ms_since(start, now_ns()))
            if event.property == X.NONE:
                raise AssertionError("the owner refused MULTIPLE")
            answered = window.get_full_property(self.request, X.AnyPropertyType).value
            self.converted.append(sum(1 for i in range(1, len(answered), 2)
                                      if answered[i] != X.NONE))
        finally:
            window.destroy()
            self.asker.x.flush()
        return took

    def close(self):
        self.asker.close()
        self.other.close()


def multiple(rounds):
    with Session() as s:
        app = start_receiver(s)
        clipboard = takes.ClipboardTakes(s)
        try:
            received(s, clipboard, b"x" * MULTIPLE_TEXT)
        finally:
            clipboard.close()
        client = Multiple(s)
        try:
            result = Rounds("figure 8 (MULTIPLE)", {"multiple": client.behind_multiple,
                                                    "alone": client.targets},
                            rounds, warmup=1).run()
        finally:
            client.close()
        assert_no_box(app)
    note = "; ".join(filter(None, [
        "MULTIPLE answered after " + ", ".join(f"{ms:.0f}" for ms in client.answered_ms)
        + " ms, converting " + ", ".join(str(n) for n in sorted(set(client.converted)))
        + f" of {PAIRS} pairs" if client.converted else "",
        result.failure_note("multiple"), result.failure_note("alone")]))
    return [compared("8", f"MULTIPLE with {PAIRS} pairs on 16 MiB held: another client's "
                          "TARGETS answered", result.of("multiple"),
                     "TARGETS with nothing before it", result.of("alone"),
                     f"≤ {ANSWER_TARGET_MS / 1000:g} s", median_at_most(ANSWER_TARGET_MS), note)]


class Unreadable:
    """A new 60 MiB Windows-1252 text each time: its first read as UTF8_STRING, against
    reading it once more as text/plain (its bytes as they came), in either order."""

    def __init__(self, session):
        self.session = session
        self.body = invalid_text(UNREADABLE_TEXT)
        self.count = 0
        self.clipboard = takes.ClipboardTakes(session)

    def read_ms(self, target, data):
        start = now_ns()
        got = self.session.clip_get(target=target)
        took = ms_since(start, now_ns())
        if got != data:
            raise AssertionError(f"{target} gave {len(got or b'')} other bytes")
        return took

    def first_reads(self):
        self.count += 1
        data = with_head(self.body, self.count)
        received(self.session, self.clipboard, data)
        order = ["UTF8_STRING", "text/plain"]
        random.shuffle(order)
        return {target: self.read_ms(target, data) for target in order}

    def close(self):
        self.clipboard.close()


def unreadable(rounds):
    with Session() as s:
        app = start_receiver(s)
        texts = Unreadable(s)
        try:
            result = Rounds("figure 8 (60 MiB, no UTF-8)", {"reads": texts.first_reads},
                            rounds, warmup=0).run()
        finally:
            texts.close()
        assert_no_box(app)
    return [compared("8", "60 MiB Windows-1252 from a peer: first UTF8_STRING read (xclip)",
                     result.of("reads", "UTF8_STRING"), "the same read as text/plain",
                     result.of("reads", "text/plain"), f"≤ {READ_TARGET_MS / 1000:g} s",
                     median_at_most(READ_TARGET_MS), result.failure_note("reads"))]
