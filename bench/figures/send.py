"""Figure 2: Ctrl+Shift+C pressed with xdotool → the clipboard's bytes at a plain listener in a
second namespace, against xclip | nc bound to the same key by xbindkeys; each on a display of
its own, measured in interleaved rounds."""

import os
import subprocess

from Xlib import X, XK
from Xlib import error as xerror

from harness import TRANSFER_PORT, Session, ini, wait_until

from benchlib.peers import TimedListener, text
from benchlib.rounds import Rounds
from benchlib.stats import Figure, compared, ratio_below
from figures.common import assert_no_box, ms_since, now_ns

SIZE = 1024
ROUNDS, QUICK_ROUNDS = 100, 5
BINDER_ATTEMPTS = 3


def hot_key_taken(display):
    """True once another client holds Ctrl+Shift+C: our own grab of it is then refused."""
    x = display.x
    keycode = x.keysym_to_keycode(XK.string_to_keysym("c"))
    modifiers = X.ControlMask | X.ShiftMask
    refusal = xerror.CatchError(xerror.BadAccess)
    display.root.grab_key(keycode, modifiers, False, X.GrabModeAsync, X.GrabModeAsync,
                          onerror=refusal)
    x.sync()
    if refusal.get_error() is not None:
        return True
    display.root.ungrab_key(keycode, modifiers)
    x.sync()
    return False


class Presses:
    """Ctrl+Shift+C pressed on one display, the bytes counted at that display's listener."""

    def __init__(self, session, listener, app=None):
        self.session = session
        self.listener = listener
        self.app = app
        self.expected = listener.received()

    def press(self):
        """The time from starting xdotool to the bytes at the listener, and xdotool's own run."""
        if self.app is not None and not self.app.running():
            raise AssertionError("lemora ended during the measurement")
        start = now_ns()
        # No pause between the key events: what is measured is the program, not xdotool.
        self.session.xdotool("key", "--delay", "0", "ctrl+shift+c")
        pressed = now_ns()
        self.expected += SIZE
        arrived = self.listener.wait_total(self.expected, timeout=10)
        return {"latency": ms_since(start, arrived), "tool": ms_since(start, pressed)}


def ours(s):
    peer = s.peer_namespace()
    listener = TimedListener(namespace=peer)
    app = s.start(ini=ini(host=peer.address, send=True))
    app.window()
    wait_until(lambda: listener.connections == 1, what="the program to connect")
    wait_until(lambda: hot_key_taken(s.display), what="the program to take the hot key")
    s.clip_set(text(0, SIZE))
    return Presses(s, listener, app)


def baseline(s):
    peer = s.peer_namespace()
    listener = TimedListener(namespace=peer)
    config = os.path.join(s.workdir, "xbindkeysrc")
    with open(config, "w") as f:
        f.write(f'"xclip -o -selection clipboard | nc -N {peer.address} {TRANSFER_PORT}"\n'
                "    control+shift + c\n")
    # Our probe holds the key for a moment: an xbindkeys that tries to grab it just then is
    # refused and never tries again, so it is started anew.
    for attempt in range(BINDER_ATTEMPTS):
        binder = subprocess.Popen(["xbindkeys", "-n", "-f", config], env=s.display.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        s.helpers.append(binder)
        try:
            wait_until(lambda: hot_key_taken(s.display), timeout=5,
                       what="xbindkeys to take the hot key", interval=0.2)
            break
        except AssertionError:
            binder.kill()
            binder.wait()
            if attempt + 1 == BINDER_ATTEMPTS:
                raise
    s.clip_set(text(0, SIZE))
    return Presses(s, listener)


def run(quick):
    with Session() as ours_session, Session() as base_session:
        mine, theirs = ours(ours_session), baseline(base_session)
        result = Rounds("figure 2", {"ours": mine.press, "baseline": theirs.press},
                        QUICK_ROUNDS if quick else ROUNDS, warmup=5).run()
        assert_no_box(mine.app)
        mine.listener.close()
        theirs.listener.close()
    tool = Figure(result.of("ours", "tool") + result.of("baseline", "tool"), "ms")
    return [compared("2", "Ctrl+Shift+C → 1 KiB at a listener", result.of("ours", "latency"),
                     "xbindkeys + xclip + nc", result.of("baseline", "latency"),
                     "< 1× the baseline", ratio_below(1.0),
                     "; ".join(filter(None, [
                         f"both include xdotool's own run, start to exit: median "
                         f"{tool.median:.2f} ms",
                         result.failure_note("ours"), result.failure_note("baseline")])))]
