"""The reporter of mapped windows (lemora-mapwatch) as a helper process of a harness Session."""

import os
import queue
import subprocess
import threading
import time

from Xlib import Xatom
from Xlib import error as xerror

from benchlib.clipwatch import TOOLS


class MapWatch:
    """Tells when a process's first top-level window was mapped, by the tool's clock."""

    def __init__(self, session, timeout=30):
        self.session = session
        self.process = subprocess.Popen([os.path.join(TOOLS, "lemora-mapwatch")],
                                        env=session.display.env, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        session.helpers.append(self.process)
        self.maps = queue.Queue()
        ready = threading.Event()
        threading.Thread(target=self._read, args=(ready,), daemon=True).start()
        if not ready.wait(timeout):
            raise RuntimeError("lemora-mapwatch did not start")

    def _read(self, ready):
        for line in self.process.stdout:
            fields = line.split()
            if fields == ["ready"]:
                ready.set()
            elif len(fields) == 3 and fields[0] == "map":
                self.maps.put((int(fields[1]), int(fields[2])))

    def drain(self):
        while True:
            try:
                self.maps.get_nowait()
            except queue.Empty:
                return

    def _pid_of(self, window_id):
        x = self.session.display.x
        try:
            window = x.create_resource_object("window", window_id)
            prop = window.get_full_property(x.intern_atom("_NET_WM_PID"), Xatom.CARDINAL)
        except xerror.XError:
            return None   # gone again already
        return prop.value[0] if prop is not None and prop.value else None

    def first_map(self, pid, timeout=30):
        """When the first window of process `pid` reported since the last drain was mapped."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                at, window = self.maps.get(timeout=max(deadline - time.monotonic(), 0.001))
            except queue.Empty:
                raise AssertionError(f"no window of process {pid} mapped within {timeout} s") \
                    from None
            if self._pid_of(window) == pid:
                return at
