"""A close that cannot save the settings file, on a full disk: the program goes on working
behind its box, with its port open, and the next close ends it."""

import contextlib
import os
import subprocess
import tempfile
import unittest

from harness import BINARY, Session, ini, main, send_text, wait_until

SETTINGS = ini(receive=True, host=b"")


def fill(folder):
    """Takes every block left on the file system that holds the folder."""
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 65536)
        except OSError:
            pass


@contextlib.contextmanager
def small_disk(folder, size):
    """A file system of `size` bytes on the folder, unmounted before the session removes its
    own folder (which it could not remove while something is mounted in it)."""
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder], check=True)
    try:
        yield
    finally:
        subprocess.run(["umount", "--lazy", folder], check=False)


class TestCloseUnsaved(unittest.TestCase):
    def test_a_close_on_a_full_disk_keeps_the_program_working_and_the_next_one_ends_it(self):
        with Session() as s:
            folder = tempfile.mkdtemp(prefix="app-", dir=s.workdir)
            # Room for the executable and a little more, all taken once it is there.
            size = os.path.getsize(BINARY) + 16 * 2**20
            with small_disk(folder, size):
                self.close_on_a_full_disk(s, folder)

    def close_on_a_full_disk(self, s, folder):
        app = s.start(ini=SETTINGS, folder=folder)
        fill(folder)
        app.window()

        app.close()
        box = app.error_box()
        self.assertTrue(app.running())
        # Behind the box the port takes peers again, and their texts land.
        text = b"a text after the close that failed"
        send_text(text)
        wait_until(lambda: s.clip_get() == text, what="the peer's text in the clipboard")

        s.xdotool("windowfocus", "--sync", box.id)
        s.key("Return")
        wait_until(lambda: app.mapped_error_box() is None, what="the box to close")
        app.close()
        self.assertEqual(app.wait_exit(), 0)
        # The file that could not be replaced is the one there was.
        self.assertEqual(app.ini(), SETTINGS)


if __name__ == "__main__":
    main()
