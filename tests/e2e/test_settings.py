"""The settings file beside the executable: created at the first close, applied at start in
the forgiving syntax a person may type, and a damaged one reported before the window shows,
with the rest of start-up skipped for the run."""

import os
import subprocess
import unittest

from harness import AccessibilityBus, Session, ini, main, wait_until

# The design values (211, 119, "localhost", all options off) as the program writes them.
DESIGN_BYTES = bytes.fromhex("3231310D0A3131390D0A6C6F63616C686F73740D0A300D0A300D0A300D0A300D0A")


def listening(port=9999):
    out = subprocess.run(["ss", "-Hltn", f"( sport = :{port} )"], stdout=subprocess.PIPE,
                         check=True).stdout
    return out.strip() != b""


def host_field_text(session, window):
    """The host field's text, as Ctrl+A, Ctrl+C typed into the window puts it in the clipboard."""
    placeholder = b"(nothing copied yet)"
    session.clip_set(placeholder)
    session.xdotool("windowfocus", "--sync", window.id)

    def copy():
        session.key("ctrl+a", "ctrl+c")
        text = session.clip_get()
        return text if text != placeholder else None

    return wait_until(copy, what="the host field's text in the clipboard", interval=0.2)


class TestSettings(unittest.TestCase):
    def test_without_a_file_the_first_close_writes_the_design_values(self):
        with Session() as s:
            app = s.start()
            app.window()
            wait_until(listening, what="start-up to open the listener")
            self.assertIsNone(app.mapped_error_box())
            self.assertFalse(os.path.exists(app.ini_path))
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            self.assertEqual(app.ini(), DESIGN_BYTES)
            self.assertFalse(os.path.exists(os.path.join(s.workdir, "lemora.ini")),
                             "the file was written to the current directory")

    def test_a_typed_file_is_applied_at_start_and_rewritten_at_close(self):
        typed = b" 300\n+0xFA\n  127.0.0.1 \nTRUE\n0\n0\n1"
        with Session() as s:
            app = s.start(ini=typed)
            window = app.window()
            self.assertEqual(app.geometry(window)[:2], (300, 250))
            self.assertEqual(host_field_text(s, window), b"  127.0.0.1 ")
            self.assertIsNone(app.mapped_error_box())
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            self.assertEqual(app.ini(), ini(300, 250, b"  127.0.0.1 ", receive=True, trim=True))

    def test_a_damaged_file_is_reported_and_leaves_the_listener_closed(self):
        damaged = b"300\r\n12x\r\nelsewhere\r\n-1\r\n-1\r\n0\r\n0\r\n"
        with Session() as s, AccessibilityBus(s) as a11y:
            app = s.start(ini=damaged)
            box = app.error_box()
            self.assertFalse(app.main_window_mapped(), "the window was shown before the box")
            texts = wait_until(lambda: a11y.window_texts(app, "lemora"), what="the box's texts")
            self.assertIn("'12x' は整数ではありません.", texts)
            self.assertFalse(listening())

            s.xdotool("windowfocus", "--sync", box.id)
            s.key("Return")
            window = app.window()
            wait_until(lambda: app.mapped_error_box() is None, what="the box to close")
            # Line 1 was applied before the bad line; nothing after it was.
            self.assertEqual(app.geometry(window)[:2], (300, 119))
            self.assertEqual(host_field_text(s, window), b"localhost")
            self.assertFalse(listening(), "the listener was opened after a failed start-up")

            app.close()
            self.assertEqual(app.wait_exit(), 0)
            self.assertEqual(app.ini(), ini(left=300))


if __name__ == "__main__":
    main()
