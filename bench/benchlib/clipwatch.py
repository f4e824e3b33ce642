"""The clipboard watcher (lemora-clipwatch) as a helper process of a harness Session."""

import os
import queue
import subprocess
import threading
from collections import namedtuple

TOOLS = os.environ.get("LEMORA_BENCH_TOOLS", "")

Seen = namedtuple("Seen", "kind seen done size crc head")


class ClipWatch:
    """Reports each new owner of the session's clipboard; by default it reads the text too."""

    def __init__(self, session, count_only=False, timeout=30):
        command = [os.path.join(TOOLS, "lemora-clipwatch")] + (["--count"] if count_only else [])
        self.process = subprocess.Popen(command, env=session.display.env, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        session.helpers.append(self.process)
        self.events = queue.Queue()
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
