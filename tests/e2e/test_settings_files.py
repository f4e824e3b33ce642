"""Settings files no one would write: a FIFO of that name must not hold start-up or the
close, and an absurdly long line is reported by a readable head of it, while the file
stays as it was until the close replaces it."""

import os
import stat
import tempfile
import unittest

from harness import AccessibilityBus, Session, ini, main, status_kib, wait_until

# Line 1 of 100 MB of a three-byte character, so that the head cannot end on a whole
# character by chance.
CHARACTER = "あ"
LONG_LINE = CHARACTER.encode() * (100_000_000 // 3)
HEAD_LIMIT = 1024


def box_texts(a11y, app):
    return wait_until(lambda: a11y.window_texts(app, "lemora"), what="the box's texts")


def dismiss(session, box):
    session.xdotool("windowfocus", "--sync", box.id)
    session.key("Return")


class TestSettingsFiles(unittest.TestCase):
    def test_a_fifo_gives_the_open_error_at_once_and_never_blocks(self):
        with Session() as s, AccessibilityBus(s) as a11y:
            folder = tempfile.mkdtemp(prefix="app-", dir=s.workdir)
            path = os.path.join(folder, "lemora.ini")
            os.mkfifo(path)
            app = s.start(folder=folder)
            box = app.error_box()
            self.assertIn(f"ファイル {path} は開けません.", box_texts(a11y, app))
            dismiss(s, box)
            app.window()
            wait_until(lambda: app.mapped_error_box() is None, what="the box to close")

            # Nothing but a regular file is replaced, so the close reports the name as it
            # would a folder of that name, without opening the FIFO.
            app.close()
            wait_until(app.mapped_error_box, what="the box at the close")
            self.assertIn(f"ファイル {path} を作成できません.", box_texts(a11y, app))
            self.assertTrue(app.running())
            self.assertTrue(stat.S_ISFIFO(os.lstat(path).st_mode))

    def test_a_100_mb_line_is_reported_by_its_head(self):
        with Session() as s, AccessibilityBus(s) as a11y:
            # What an instance holds at its peak with a file of the usual size.
            plain = s.start(ini=ini())
            plain.window()
            usual_peak = status_kib(plain.pid, "VmHWM") * 1024
            plain.close()
            self.assertEqual(plain.wait_exit(), 0)

            folder = tempfile.mkdtemp(prefix="app-", dir=s.workdir)
            path = os.path.join(folder, "lemora.ini")
            with open(path, "wb") as f:
                f.write(LONG_LINE + b"\r\n" + ini()[5:])
            size = os.path.getsize(path)
            app = s.start(folder=folder)
            box = app.error_box()
            head = CHARACTER * (HEAD_LIMIT // len(CHARACTER.encode()))
            self.assertIn(f"'{head}…' は整数ではありません.", box_texts(a11y, app))
            # The file's bytes are held once; nothing else of the line's size is made.
            self.assertLess(status_kib(app.pid, "VmHWM") * 1024 - usual_peak, size + 40 * 2**20)
            self.assertEqual(os.path.getsize(path), size)

            dismiss(s, box)
            app.window()
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            self.assertEqual(app.ini(), ini())


    def test_a_3_gib_sparse_file_gives_its_box_in_little_memory(self):
        with Session() as s, AccessibilityBus(s) as a11y:
            folder = tempfile.mkdtemp(prefix="app-", dir=s.workdir)
            path = os.path.join(folder, "lemora.ini")
            with open(path, "wb") as f:
                f.truncate(3 << 30)
            app = s.start(folder=folder)
            box = app.error_box()
            # The file holds no line: a NUL ends the text before the first.
            self.assertIn("リストのインデックスが範囲を超えています (0)", box_texts(a11y, app))
            self.assertLess(status_kib(app.pid, "VmHWM") * 1024, 200 * 2**20)
            dismiss(s, box)
            app.window()
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            self.assertEqual(app.ini(), ini())


if __name__ == "__main__":
    main()
