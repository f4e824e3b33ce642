"""Figure 2: Ctrl+Shift+C pressed with xdotool → the clipboard's bytes at a plain listener."""

import os
import subprocess

from Xlib import X, XK
from Xlib import error as xerror

from harness import TRANSFER_PORT, Session, ini, wait_until

from benchlib.peers import TimedListener, text
from benchlib.stats import Figure, Row
from figures.common import assert_no_box, ms_since, now_ns

SIZE = 1024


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


def presses(session, listener, samples, warmup=5):
    """Latencies from starting xdotool to the bytes at the listener, and xdotool's own run."""
    latencies, tool = [], []
    expected = listener.received()
    for i in range(warmup + samples):
        start = now_ns()
        # No pause between the key events: what is measured is the program, not xdotool.
        session.xdotool("key", "--delay", "0", "ctrl+shift+c")
        pressed = now_ns()
        expected += SIZE
        arrived = listener.wait_total(expected, timeout=10)
        if i >= warmup:
            latencies.append(ms_since(start, arrived))
            tool.append(ms_since(start, pressed))
    return latencies, tool


def measure_ours(samples):
    with Session() as s:
        peer = s.peer_namespace()
        listener = TimedListener(namespace=peer)
        app = s.start(ini=ini(host=peer.address, send=True))
        app.window()
        wait_until(lambda: listener.connections == 1, what="the program to connect")
        wait_until(lambda: hot_key_taken(s.display), what="the program to take the hot key")
        s.clip_set(text(0, SIZE))
        result, tool = presses(s, listener, samples)
        assert_no_box(app)
        listener.close()
    return Figure(result, "ms"), Figure(tool, "ms")


def measure_baseline(samples):
    with Session() as s:
        peer = s.peer_namespace()
        listener = TimedListener(namespace=peer)
        config = os.path.join(s.workdir, "xbindkeysrc")
        with open(config, "w") as f:
            f.write(f'"xclip -o -selection clipboard | nc -N {peer.address} {TRANSFER_PORT}"\n'
                    "    control+shift + c\n")
        binder = subprocess.Popen(["xbindkeys", "-n", "-f", config], env=s.display.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        s.helpers.append(binder)
        wait_until(lambda: hot_key_taken(s.display), what="xbindkeys to take the hot key")
        s.clip_set(text(0, SIZE))
        result, _ = presses(s, listener, samples)
        listener.close()
    return Figure(result, "ms")


def run(quick):
    samples = 10 if quick else 40
    ours, tool = measure_ours(samples)
    baseline = measure_baseline(samples)
    return [Row("2", "Ctrl+Shift+C → 1 KiB at a listener", ours, baseline, "< baseline",
                ours.median < baseline.median,
                note=f"both include xdotool's own run, start to exit: median {tool.median:.2f} ms")]
