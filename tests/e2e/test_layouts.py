"""Ctrl+Shift and the key marked C send the clipboard whatever keyboard layout the display has,
a layout without Latin letters included."""

import unittest

from harness import Listener, Session, ini, main, wait_until

# The key that carries C on a US keyboard, as the X server numbers it.
US_C_KEY = 54
# The key that carries C in the Dvorak layout (where a US keyboard has I).
DVORAK_C_KEY = 31

# (setxkbmap arguments, the keycode of the key marked C in that layout)
LAYOUTS = [
    (["-layout", "us"], US_C_KEY),
    (["-layout", "de"], US_C_KEY),
    (["-layout", "fr"], US_C_KEY),
    (["-layout", "jp"], US_C_KEY),
    (["-layout", "us", "-variant", "dvorak"], DVORAK_C_KEY),
    # Cyrillic alone: no key gives a Latin c, and the key marked both С and C is the one.
    (["-layout", "ru"], US_C_KEY),
    (["-layout", "ru,us"], US_C_KEY),
]


class TestLayouts(unittest.TestCase):
    def test_the_key_marked_c_sends_in_every_layout(self):
        for layout, key in LAYOUTS:
            with self.subTest(layout=" ".join(layout)), Session() as s:
                s.tool("setxkbmap", *layout)
                peer = s.peer_namespace()
                listener = Listener(namespace=peer)
                app = s.start(ini=ini(host=peer.address, send=True))
                app.window()
                wait_until(lambda: listener.count() == 1, what="the connection made at start")
                text = " ".join(layout).encode() + b" \xe6\x97\xa5"
                s.clip_set(text)
                if key != US_C_KEY:
                    # Where the layout has its C elsewhere, the US position is an ordinary key.
                    s.key(f"ctrl+shift+{US_C_KEY}")
                s.key(f"ctrl+shift+{key}")
                wait_until(lambda: text in listener.received(), what="the text at the peer")
                expected = text
                if key != US_C_KEY:
                    # A second text sent after the first shows whether the ordinary key sent
                    # as well: its copy of the first would come before this one.
                    s.clip_set(b"second")
                    s.key(f"ctrl+shift+{key}")
                    expected += b"second"
                    wait_until(lambda: listener.received().endswith(b"second"),
                               what="the second text at the peer")
                self.assertEqual(listener.received(), expected)
                app.close()
                self.assertEqual(app.wait_exit(), 0)
                listener.close()


if __name__ == "__main__":
    main()
