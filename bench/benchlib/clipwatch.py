"""The clipboard watcher (lemora-clipwatch) as a helper process of a harness Session."""

import os
import queue
import subprocess
import threading
import time
from collections import namedtuple

from benchlib.peers import crc

TOOLS = os.environ.get("LEMORA_BENCH_TOOLS", "")
# How many bytes of a text's head lemora-clipwatch reports.
HEAD_BYTES = 16

Seen = namedtuple("Seen", "kind seen done size crc head")


class TextInPieces(AssertionError):
    """The clipboard got a piece of a text on its own: the text was cut."""


class ClipWatch:
    """Reports each new owner of the session's clipboard; by default it reads the text too."""

    def __init__(self, session, count_only=False, timeout=30):
        command = [os.path.join(TOOLS, "lemora-clipwatch")] + (["--count"] if count_only else [])
        self.process = subprocess.Popen(command, env=session.display.env, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        session.helpers.append(self.process)
        self.events = queue.Queue()
        # Texts whose part came first, replaced by the whole (see whole(parts=True)).
        self.parts_first = 0
        threading.Thread(target=self._read, daemon=True).start()
        first = self.events.get(timeout=timeout)
        if first.kind != "ready":
            raise RuntimeError("lemora-clipwatch did not start")

    def _read(self):
        for line in self.process.stdout:
            fields = line.split()
            if not fields:
                continue
            kind = fields[0]
            if kind == "ready":
                self.events.put(Seen("ready", 0, 0, 0, "", ""))
            elif kind == "owner":
                self.events.put(Seen("owner", int(fields[1]), int(fields[1]), 0, "", ""))
            elif kind == "text":
                self.events.put(Seen("text", int(fields[1]), int(fields[2]), int(fields[3]),
                                     fields[4], fields[5]))
            elif kind == "fail":
                self.events.put(Seen("fail", int(fields[1]), int(fields[2]), 0, "", ""))
        self.events.put(Seen("gone", 0, 0, 0, "", ""))

    def next(self, timeout=60):
        """The next report; raises when none comes in time."""
        try:
            seen = self.events.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no new clipboard owner within {timeout} s") from None
        if seen.kind == "gone":
            raise AssertionError("lemora-clipwatch ended")
        return seen

    def whole(self, data, pieces=False, parts=False, timeout=60):
        """The time (monotonic ns) at which the clipboard was read holding all of `data`.

        Reports of earlier texts are passed over: texts are told apart by their heads. Unless
        `pieces` is given, the clipboard must get the text in one go: a report that begins or
        ends like `data` but is not all of it raises TextInPieces, and an owner that does not
        hand its text over is a failure. With `pieces` (a receiver that puts every read into
        the clipboard) both are steps on the way. With `parts` (the program, which puts the part
        of a text that came before its sender paused into the clipboard and replaces it by the
        whole as the rest comes) a report of the text's beginning is counted in parts_first and
        waited past; a report of its end alone is still a cut."""
        size, want, head = len(data), crc(data), data[:HEAD_BYTES].hex()
        deadline = time.monotonic() + timeout

        def next_report():
            return self.next(timeout=max(deadline - time.monotonic(), 0.001))

        def ends_text(seen):
            return (seen.kind == "text" and seen.size < size
                    and crc(data[size - seen.size:]) == seen.crc)

        part_seen = False
        while True:
            seen = next_report()
            if seen.kind == "text" and seen.size == size and seen.crc == want:
                return seen.done
            if pieces:
                continue
            if seen.kind == "fail":
                raise AssertionError("the clipboard's owner did not hand its text over")
            if (parts and seen.kind == "text" and 0 < seen.size < size
                    and crc(data[:seen.size]) == seen.crc):
                self.parts_first += not part_seen
                part_seen = True
                continue
            if seen.kind == "text" and seen.head != "-" and head.startswith(seen.head):
                first = seen.size
                # The rest comes in more pieces. Sending the next text before the last of
                # them would only glue the two together: wait for the one that ends the text.
                while not ends_text(seen):
                    seen = next_report()
                raise TextInPieces(f"the clipboard got {first} of the {size} bytes at first")
            if ends_text(seen):
                # The first piece was replaced before it could be read.
                raise TextInPieces(f"the clipboard got the last {seen.size} of the {size} "
                                   "bytes on their own")

    def drain(self):
        while True:
            try:
                self.events.get_nowait()
            except queue.Empty:
                return

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
