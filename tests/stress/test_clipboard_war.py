"""Another program takes the clipboard back as fast as it can while peers' texts arrive."""

import subprocess
import sys

from stresslib import StressCase, main, send_text

TEXTS = 100

# Takes the clipboard again and again, answering nothing, until told to stop; then tells how
# often it lost the clipboard to another program meanwhile.
FIGHTER = """
import signal, sys
from Xlib import X, display
x = display.Display()
window = x.screen().root.create_window(0, 0, 1, 1, 0, x.screen().root_depth)
clipboard = x.intern_atom("CLIPBOARD")
lost = 0
stop = []
signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
print("fighting", flush=True)
while not stop:
    window.set_selection_owner(clipboard, X.CurrentTime)
    x.sync()
    while x.pending_events():
        if x.next_event().type == X.SelectionClear:
            lost += 1
print(lost, flush=True)
"""


class TestClipboardWar(StressCase):
    def test_a_program_that_takes_the_clipboard_back_at_once(self):
        fighter = subprocess.Popen([sys.executable, "-c", FIGHTER], env=self.session.display.env,
                                   stdout=subprocess.PIPE)
        self.addCleanup(fighter.kill)
        self.assertEqual(fighter.stdout.readline(), b"fighting\n")
        for i in range(TEXTS):
            send_text(b"text %d" % i)
        fighter.terminate()
        lost = int(fighter.communicate(timeout=60)[0])
        # The program took the clipboard for the texts, and lost it again each time.
        self.assertGreater(lost, 0)
        # Every take succeeded; another program taking the clipboard afterwards is no failure.
        self.assertRecovered(boxes_allowed=0)


if __name__ == "__main__":
    main()
