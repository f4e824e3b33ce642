"""The clipboard as other programs see it: an owner that never answers, or never ends, holds up
nothing but the read it was asked for, texts from Windows peers paste as the characters they
were, and a clipboard manager keeps the received text after the program ends."""

import select
import subprocess
import threading
import time
import unittest

from Xlib import X, Xatom
from Xlib import display as xdisplay
from Xlib import error as xerror
from Xlib.protocol import event as xevent

from harness import Listener, Session, ini, main, send_text, wait_until


class SilentOwner:
    """An X client of the test's own that takes the clipboard and never answers a request."""

    def __init__(self, session):
        self.x = xdisplay.Display(session.display.name)
        screen = self.x.screen()
        self.window = screen.root.create_window(0, 0, 1, 1, 0, screen.root_depth)
        self.clipboard = self.x.intern_atom("CLIPBOARD")
        self.window.set_selection_owner(self.clipboard, X.CurrentTime)
        self.x.sync()
        self.requests = 0

    def owns(self):
        return self.x.get_selection_owner(self.clipboard) == self.window

    def requests_heard(self):
        while self.x.pending_events():
            if self.x.next_event().type == X.SelectionRequest:
                self.requests += 1
        return self.requests

    def close(self):
        try:
            self.x.close()
        except xerror.ConnectionClosedError:
            pass  # the display has ended already


class TricklingOwner:
    """An X client of the test's own that takes the clipboard, answers UTF8_STRING by INCR and
    then writes a piece of 1 KiB each time a second has passed since the reader took the one
    before: never silent for long, and never at the end."""

    def __init__(self, session):
        self.x = xdisplay.Display(session.display.name)
        screen = self.x.screen()
        self.window = screen.root.create_window(0, 0, 1, 1, 0, screen.root_depth)
        self.atoms = {name: self.x.intern_atom(name)
                      for name in ("CLIPBOARD", "UTF8_STRING", "INCR")}
        self.window.set_selection_owner(self.atoms["CLIPBOARD"], X.CurrentTime)
        self.x.sync()
        self.reader = None
        self.taken = False
        self.last_piece = 0.0
        self.pieces = 0
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            while self.running:
                while self.x.pending_events():
                    event = self.x.next_event()
                    if event.type == X.SelectionRequest:
                        self._requested(event)
                    elif (event.type == X.PropertyNotify and self.reader is not None
                          and event.window == self.reader[0] and event.atom == self.reader[1]
                          and event.state == X.PropertyDelete):
                        self.taken = True
                if self.taken and time.monotonic() - self.last_piece >= 1.0:
                    requestor, prop = self.reader
                    requestor.change_property(prop, self.atoms["UTF8_STRING"], 8, b"p" * 1024)
                    self.x.flush()
                    self.taken = False
                    self.last_piece = time.monotonic()
                    self.pieces += 1
                select.select([self.x.fileno()], [], [], 0.05)
        except xerror.ConnectionClosedError:
            pass  # the display has ended

    def _requested(self, request):
        served = X.NONE
        if request.target == self.atoms["UTF8_STRING"]:
            request.requestor.change_attributes(event_mask=X.PropertyChangeMask)
            request.requestor.change_property(request.property, self.atoms["INCR"], 32,
                                              [1024 * 1024])
            self.reader = (request.requestor, request.property)
            self.taken = False
            self.last_piece = time.monotonic()
            served = request.property
        answer = xevent.SelectionNotify(time=request.time, requestor=request.requestor,
                                        selection=request.selection, target=request.target,
                                        property=served)
        request.requestor.send_event(answer, event_mask=X.NoEventMask)
        self.x.flush()

    def close(self):
        self.running = False
        self.thread.join()
        try:
            self.x.close()
        except xerror.ConnectionClosedError:
            pass  # the display has ended already


class ClipboardManager:
    """A clipboard manager of the test's own, as the freedesktop protocol has it: it owns
    CLIPBOARD_MANAGER, and asked for SAVE_TARGETS it reads the clipboard's UTF8_STRING, answers
    the asker and then owns the clipboard itself with what it saved."""

    def __init__(self, session):
        self.x = xdisplay.Display(session.display.name)
        screen = self.x.screen()
        self.window = screen.root.create_window(0, 0, 1, 1, 0, screen.root_depth)
        self.atoms = {name: self.x.intern_atom(name) for name in (
            "CLIPBOARD", "CLIPBOARD_MANAGER", "SAVE_TARGETS", "TARGETS", "UTF8_STRING",
            "SAVED")}
        self.window.set_selection_owner(self.atoms["CLIPBOARD_MANAGER"], X.CurrentTime)
        self.x.sync()
        self.saved = None
        self.save_asked = None
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            while self.running:
                if not self.x.pending_events():
                    select.select([self.x.fileno()], [], [], 0.05)
                    continue
                event = self.x.next_event()
                if event.type == X.SelectionRequest:
                    self._requested(event)
                elif (event.type == X.SelectionNotify
                      and event.selection == self.atoms["CLIPBOARD"]):
                    self._read(event)
        except xerror.ConnectionClosedError:
            pass  # the display has ended

    def _requested(self, request):
        a = self.atoms
        if request.selection == a["CLIPBOARD_MANAGER"] and request.target == a["SAVE_TARGETS"]:
            self.save_asked = request
            self.window.convert_selection(a["CLIPBOARD"], a["UTF8_STRING"], a["SAVED"],
                                          X.CurrentTime)
            self.x.flush()
            return
        served = X.NONE
        if request.selection == a["CLIPBOARD"] and self.saved is not None:
            if request.target == a["TARGETS"]:
                request.requestor.change_property(request.property, Xatom.ATOM, 32,
                                                  [a["TARGETS"], a["UTF8_STRING"]])
                served = request.property
            elif request.target == a["UTF8_STRING"]:
                request.requestor.change_property(request.property, a["UTF8_STRING"], 8,
                                                  self.saved)
                served = request.property
        self._notify(request, served)

    def _read(self, notify):
        if notify.property != X.NONE:
            reply = self.window.get_full_property(self.atoms["SAVED"], X.AnyPropertyType)
            if reply is not None:
                self.saved = bytes(reply.value)
                self.window.set_selection_owner(self.atoms["CLIPBOARD"], X.CurrentTime)
        asked = self.save_asked
        self._notify(asked, asked.property if self.saved is not None else X.NONE)

    def _notify(self, request, prop):
        answer = xevent.SelectionNotify(time=request.time, requestor=request.requestor,
                                        selection=request.selection, target=request.target,
                                        property=prop)
        request.requestor.send_event(answer, event_mask=X.NoEventMask)
        self.x.flush()

    def close(self):
        self.running = False
        self.thread.join()
        try:
            self.x.close()
        except xerror.ConnectionClosedError:
            pass  # the display has ended already


class TestClipboardManager(unittest.TestCase):
    def test_the_received_text_is_pasteable_after_the_program_ends(self):
        with Session() as s:
            manager = ClipboardManager(s)
            self.addCleanup(manager.close)
            app = s.start(ini=ini(receive=True))
            app.window()
            text = "kept after the end, 日本語".encode() * 1000
            send_text(text)
            wait_until(lambda: s.clip_get() == text, what="the peer's text in the clipboard")
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            self.assertIsNotNone(manager.save_asked, "the manager was never asked to save")
            self.assertEqual(manager.saved, text)
            self.assertEqual(s.clip_get(), text)


class TestSilentOwner(unittest.TestCase):
    def test_presses_wait_for_the_owner_and_nothing_else_does(self):
        with Session() as s:
            peer = s.peer_namespace()
            listener = Listener(namespace=peer)
            self.addCleanup(listener.close)
            app = s.start(ini=ini(host=peer.address, receive=True, send=True))
            app.window()
            wait_until(lambda: listener.count() == 1, what="the connection made at start")
            owner = SilentOwner(s)
            self.addCleanup(owner.close)
            # Waited for one after the other, five presses kept the program deaf for longer
            # than the wait below allows.
            for _ in range(5):
                s.key("ctrl+shift+c")
            wait_until(lambda: owner.requests_heard() == 1, what="the owner to be asked")
            send_text(b"from a peer")
            wait_until(lambda: s.clip_get() == b"from a peer",
                       what="the peer's text in the clipboard")
            self.assertFalse(owner.owns())

            # Once the read is given up, a press sends the clipboard, now the program's own.
            pressed = [0.0]

            def press_now_and_then():
                if time.monotonic() - pressed[0] > 0.5:
                    s.key("ctrl+shift+c")
                    pressed[0] = time.monotonic()
                return listener.received()

            wait_until(press_now_and_then, what="a press to send the clipboard")
            self.assertEqual(listener.received().replace(b"from a peer", b""), b"")
            # The presses while the owner kept silent asked it nothing more.
            self.assertEqual(owner.requests_heard(), 1)
            app.close()
            self.assertEqual(app.wait_exit(), 0)


def take_clipboard_quietly(session, data):
    """Another program takes the clipboard with these bytes (xclip serves them), known by the
    owner's change: asking for the text, as Session.clip_set() does, may reach the owner before
    xclip, one that never ends."""
    probe = xdisplay.Display(session.display.name)
    clipboard = probe.intern_atom("CLIPBOARD")

    def owner():
        window = probe.get_selection_owner(clipboard)
        return window if isinstance(window, int) else window.id

    before = owner()
    helper = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-quiet", "-t",
                               "UTF8_STRING"], env=session.display.env, stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    helper.stdin.write(data)
    helper.stdin.close()
    session.helpers.append(helper)
    wait_until(lambda: owner() not in (before, X.NONE), what="xclip to own the clipboard")
    probe.close()


class TestTricklingOwner(unittest.TestCase):
    def test_a_later_copy_is_sent_while_the_owner_trickles(self):
        with Session() as s:
            peer = s.peer_namespace()
            listener = Listener(namespace=peer)
            self.addCleanup(listener.close)
            app = s.start(ini=ini(host=peer.address, send=True))
            app.window()
            wait_until(lambda: listener.count() == 1, what="the connection made at start")
            owner = TricklingOwner(s)
            self.addCleanup(owner.close)
            s.key("ctrl+shift+c")
            wait_until(lambda: owner.pieces >= 2, what="the owner to trickle its text")
            # Another program's copy: the next press sends it, whatever the owner before does.
            take_clipboard_quietly(s, b"copied later")
            s.key("ctrl+shift+c")
            wait_until(lambda: listener.received() == b"copied later", what="the later copy")
            app.close()
            self.assertEqual(app.wait_exit(), 0)


# (what a peer sends, what a program that pastes UTF-8 gets)
PEER_TEXTS = [
    ("CP932", "日本語".encode("cp932"), "日本語"),
    ("CP932 with NEC extensions", "①～髙".encode("cp932"), "①～髙"),
    ("Windows-1252", "café “quoted” €".encode("cp1252"), "café “quoted” €"),
    ("UTF-8", "日本語 café".encode(), "日本語 café"),
    ("UTF-8 within Latin-1", "café".encode(), "café"),
    # These bytes also decode as CP932, to other characters.
    ("UTF-8 that is also CP932", "日本".encode(), "日本"),
]


class TestWindowsPeers(unittest.TestCase):
    def test_texts_in_a_windows_code_page_paste_as_their_characters(self):
        with Session() as s:
            app = s.start(ini=ini(receive=True))
            app.window()
            for name, sent, pasted in PEER_TEXTS:
                with self.subTest(name):
                    send_text(sent)
                    wait_until(lambda: s.clip_get("UTF8_STRING") == pasted.encode(),
                               what="the text decoded in UTF8_STRING")
                    self.assertEqual(s.clip_get("text/plain;charset=utf-8"), pasted.encode())
                    # text/plain keeps the peer's bytes; STRING is Latin-1, as X defines it.
                    self.assertEqual(s.clip_get("text/plain"), sent)
                    self.assertEqual(s.clip_get("STRING"), pasted.encode("latin-1", "replace"))
            app.close()
            self.assertEqual(app.wait_exit(), 0)


if __name__ == "__main__":
    main()
