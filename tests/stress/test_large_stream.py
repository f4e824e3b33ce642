"""A peer that streams 1 GiB without a pause: dropped at the cap, memory bounded."""

import time

from stresslib import TRANSFER_PORT, StressCase, main, peer, status_kib

MIB = 1024 * 1024
CAP = 64 * MIB
STREAM = 1024 * MIB
TIME_BOUND = 120


class TestLargeStream(StressCase):
    def test_one_gibibyte_is_dropped_at_the_cap(self):
        chunk = (bytes(range(0x21, 0x7F)) * (MIB // 94 + 1))[:MIB]
        sent = 0
        cut_off = False
        deadline = time.monotonic() + TIME_BOUND
        with peer(timeout=60) as s:
            s.connect(("127.0.0.1", TRANSFER_PORT))
            try:
                while sent < STREAM and time.monotonic() < deadline:
                    s.sendall(chunk)
                    sent += len(chunk)
            except (ConnectionResetError, BrokenPipeError):
                cut_off = True
        self.assertTrue(cut_off, f"the peer was not dropped after {sent // MIB} MiB")
        # What the system buffers on both sides comes on top of what the program read.
        self.assertLess(sent, CAP + 64 * MIB)
        peak = status_kib(self.app.pid, "VmHWM") * 1024
        self.assertLess(peak, CAP + 64 * MIB, f"resident memory peaked at {peak // MIB} MiB")
        self.assertRecovered()


if __name__ == "__main__":
    main()
