"""Clipboard requests that would hold the program for long if it served them whole: a huge
text that is no UTF-8, and one MULTIPLE request for thousands of copies of a large text. How
long they take is a benchmark figure (bench/figures)."""

import unittest

from Xlib import X
from Xlib import display as xdisplay

from harness import Session, ini, main, send_text, wait_until

SETTINGS = ini(receive=True, host=b"")
MIB = 1 << 20


def invalid_text(size):
    """Bytes that are neither UTF-8 nor clean CP932: a Windows-1252 text."""
    piece = b"caf\xe9 cr\xe8me br\xfbl\xe9e, "
    return (piece * (size // len(piece) + 1))[:size]


class TestClipboardBounds(unittest.TestCase):
    def test_a_60_mib_text_that_is_no_utf8_is_offered_as_its_bytes(self):
        with Session() as s:
            app = s.start(ini=SETTINGS)
            app.window()
            text = invalid_text(60 * MIB)
            send_text(text)
            wait_until(lambda: s.clip_get(target="text/plain") == text, timeout=60,
                       what="the text in the clipboard")
            # Past the size the program decodes, the UTF-8 types give the bytes as they came.
            self.assertEqual(s.clip_get(target="UTF8_STRING"), text)

    def test_multiple_with_thousands_of_pairs_leaves_the_window_answering(self):
        with Session() as s:
            app = s.start(ini=SETTINGS)
            app.window()
            text = b"x" * (16 * MIB)
            send_text(text)
            wait_until(lambda: s.clip_get(target="text/plain") == text, timeout=60,
                       what="the text in the clipboard")
            x = xdisplay.Display(s.display.name)
            try:
                window = x.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
                utf8 = x.intern_atom("UTF8_STRING")
                pairs = []
                for i in range(8190):
                    pairs += [utf8, x.intern_atom(f"P{i}")]
                request = x.intern_atom("PAIRS")
                window.change_property(request, x.intern_atom("ATOM_PAIR"), 32, pairs)
                window.convert_selection(x.intern_atom("CLIPBOARD"), x.intern_atom("MULTIPLE"),
                                         request, X.CurrentTime)
                x.flush()
                # The program answers another program while that request is pending.
                self.assertIn(b"UTF8_STRING", s.clip_get(target="TARGETS"))
                while True:
                    event = x.next_event()
                    if event.type == X.SelectionNotify:
                        break
                self.assertEqual(event.property, request)
                answered = window.get_full_property(request, X.AnyPropertyType).value
                converted = [answered[i + 1] for i in range(0, len(answered), 2)
                             if answered[i + 1] != X.NONE]
                # Four copies of the 16 MiB text fill what one request may cost.
                self.assertEqual(len(converted), 4)
            finally:
                x.close()
            self.assertTrue(app.running())


if __name__ == "__main__":
    main()
