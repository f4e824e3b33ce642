"""What /proc tells about a process and about the sockets of a network namespace."""

import os

from harness import socket_count, status_kib  # noqa: F401  (shared with the tests)

TCP_LISTEN = "0A"


def thread_cpu_ns(pid):
    """{thread id: CPU time so far in nanoseconds} of the process's live threads."""
    times = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                times[int(task)] = int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass   # a thread that ended meanwhile
    return times


class CpuMeter:
    """CPU time that a process uses from now on, threads that end on the way included.

    The scheduler's per-thread figures are exact but vanish with their thread, so they are
    sampled often; a thread that ends loses only what it used after its last sample."""

    def __init__(self, pid):
        self.pid = pid
        self.first = thread_cpu_ns(pid)
        self.last = dict(self.first)

    def sample(self):
        for tid, value in thread_cpu_ns(self.pid).items():
            self.first.setdefault(tid, 0)
            self.last[tid] = value

    def used_ns(self):
        return sum(self.last[tid] - self.first[tid] for tid in self.last)


def rss_kib(pid):
    return status_kib(pid, "VmRSS")


def tcp_sockets(pid=None):
    """(local port, remote port, state, rx queue) of every TCP/IPv4 socket of this network
    namespace, or of the namespace that process `pid` lives in. A listening socket's rx queue
    is the number of connections waiting to be accepted."""
    found = []
    with open(f"/proc/{pid}/net/tcp" if pid else "/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            local_port = int(fields[1].split(":")[1], 16)
            remote_port = int(fields[2].split(":")[1], 16)
            rx_queue = int(fields[4].split(":")[1], 16)
            found.append((local_port, remote_port, fields[3], rx_queue))
    return found


def listening(port, pid=None):
    """True while a socket listens on the port (without connecting to it)."""
    return any(p == port and state == TCP_LISTEN for p, _, state, _ in tcp_sockets(pid))


def waiting_to_be_accepted(port, pid=None):
    return sum(rx for p, _, state, rx in tcp_sockets(pid) if p == port and state == TCP_LISTEN)


def unread_bytes(port, pid=None):
    """Bytes that have arrived on accepted connections of the port and wait to be read."""
    return sum(rx for p, _, state, rx in tcp_sockets(pid)
               if p == port and state != TCP_LISTEN)


def tcp_counters():
    """The TCP counters of this network namespace (/proc/net/snmp), e.g. "ActiveOpens", the
    connections this side began, and "CurrEstab", those established or closing now."""
    with open("/proc/net/snmp") as f:
        rows = [line.split() for line in f if line.startswith("Tcp:")]
    return {name: int(value) for name, value in zip(rows[0][1:], rows[1][1:])}
