"""A shaped link between two network namespaces: each has a tap device that a vde_switch of its
own serves, and a wirefilter joins the two switches, delaying, thinning and dropping packets
on the way in both directions."""

import errno
import os
import shutil
import socket
import subprocess
import tempfile

from harness import Closing, run, tcp_socket, wait_until


class Namespace:
    """A named network namespace; `wrap(command)` runs a command in it (the harness's way)."""

    def __init__(self, name, address):
        self.name = name
        self.address = address
        run("ip", "netns", "add", name)
        run("ip", "-n", name, "link", "set", "lo", "up")

    def wrap(self, command):
        return ["ip", "netns", "exec", self.name] + list(command)

    def remove(self):
        run("ip", "netns", "del", self.name, check=False)


class ShapedLink(Closing):
    """`program` and `peer`, two namespaces joined by vde_switch — wirefilter — vde_switch.

    delay_ms and jitter_ms: each packet is held delay ± jitter (uniformly spread; packets keep
    their order). bandwidth: bytes a second. loss: percent of packets lost each way."""

    _count = 0

    def __init__(self, delay_ms, jitter_ms, bandwidth, loss=0.0):
        ShapedLink._count += 1
        n = ShapedLink._count
        self.folder = tempfile.mkdtemp(prefix="lemora-vde-")
        self.processes = []
        self.namespaces = []
        try:
            base = f"lemora-bench-{os.getpid()}-{n}"
            self.program = self._namespace(f"{base}-program", f"198.19.{n}.1")
            self.peer = self._namespace(f"{base}-peer", f"198.19.{n}.2")
            switches = [os.path.join(self.folder, name) for name in ("program", "peer")]
            for namespace, switch in zip((self.program, self.peer), switches):
                # The switch and the filter take commands on standard input and end when it
                # closes: it stays open (and unused) for as long as the link lives.
                self._start(namespace.wrap(["vde_switch", "-s", switch, "-t", "tap0"]))
                wait_until(lambda: os.path.exists(os.path.join(switch, "ctl")),
                           what="vde_switch to make its socket")
                wait_until(lambda: run("ip", "-n", namespace.name, "link", "show", "tap0",
                                       check=False).returncode == 0,
                           what="vde_switch to make its tap device")
                run("ip", "-n", namespace.name, "addr", "add", f"{namespace.address}/24",
                    "dev", "tap0")
                run("ip", "-n", namespace.name, "link", "set", "tap0", "up")
            shaping = ["-d", f"{delay_ms:g}+{jitter_ms:g}U", "-b", str(int(bandwidth))]
            if loss:
                shaping += ["-l", f"{loss:g}"]
            self._start(["wirefilter", "-v", ":".join(switches)] + shaping)
            wait_until(self._carries, what="the shaped link to carry packets")
        except BaseException:
            self.close()
            raise

    def _namespace(self, name, address):
        namespace = Namespace(name, address)
        self.namespaces.append(namespace)
        return namespace

    def _start(self, command):
        self.processes.append(subprocess.Popen(command, stdin=subprocess.PIPE,
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))

    def _carries(self):
        """True once a connection request from the peer gets an answer (a refusal will do)."""
        probe = tcp_socket(self.peer)
        probe.settimeout(1)
        try:
            return probe.connect_ex((self.program.address, 9)) == errno.ECONNREFUSED
        except socket.timeout:
            return False
        finally:
            probe.close()

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.kill()
                process.wait()
        for namespace in self.namespaces:
            namespace.remove()
        shutil.rmtree(self.folder, ignore_errors=True)
