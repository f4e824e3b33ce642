"""Takes the README's picture of the window (see scripts/screenshot)."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
import harness  # noqa: E402

harness.enter_private_network()
with harness.Session() as session:
    app = session.start(ini=harness.ini(left=8, top=8, receive=True, send=True, trim=True))
    window = app.window()
    left, top, width, height = app.geometry(window)
    # The first paint has happened once the window shows its controls: wait for a pixel of
    # the check mark area to differ from the background.
    def painted():
        image = window.get_image(0, 0, width, height, 2, 0xFFFFFFFF)
        return len(set(image.data)) > 8
    harness.wait_until(painted, what="the window to be painted")
    subprocess.run(["import", "-display", session.display.name, "-window", "root", "-crop",
                    f"{width}x{height}+{left}+{top}", "+repage", sys.argv[1]], check=True)
    app.close()
    app.wait_exit()
print(sys.argv[1])
