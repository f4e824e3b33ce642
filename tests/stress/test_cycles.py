"""Ten thousand peers one after another: connect, send a text, close."""

import socket
import threading
import time

from stresslib import TRANSFER_PORT, StressCase, main, peer, read_to_end, wait_until

CYCLES = 10_000
# Fewer at a time than any listen backlog, so that no request is dropped and retried.
WORKERS = 4
TIME_BOUND = 300


class TestCycles(StressCase):
    def test_ten_thousand_connect_send_close_cycles(self):
        deadline = time.monotonic() + TIME_BOUND
        lock = threading.Lock()
        outcome = {"done": 0, "resets": 0, "errors": []}
        last_texts = set()

        def work(worker):
            text = b""
            for n in range(worker, CYCLES, WORKERS):
                if time.monotonic() > deadline:
                    with lock:
                        outcome["errors"].append("time bound reached")
                    return
                text = b"cycle %05d from worker %d" % (n, worker)
                try:
                    with peer() as s:
                        s.connect(("127.0.0.1", TRANSFER_PORT))
                        s.sendall(text)
                        s.shutdown(socket.SHUT_WR)
                        orderly = read_to_end(s)
                except OSError as error:
                    with lock:
                        outcome["errors"].append(f"cycle {n}: {error}")
                    return
                with lock:
                    outcome["done"] += 1
                    outcome["resets"] += 0 if orderly else 1
            with lock:
                last_texts.add(text)

        workers = [threading.Thread(target=work, args=(w,)) for w in range(WORKERS)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()

        self.assertEqual(outcome["errors"], [])
        self.assertEqual(outcome["done"], CYCLES)
        self.assertEqual(outcome["resets"], 0, "the program reset connections it had read")
        # Each worker waited for the program's close before its next text, so the text last
        # put into the clipboard is one worker's last, whole.
        wait_until(lambda: self.session.clip_get() in last_texts,
                   what="a worker's last text in the clipboard")
        self.assertRecovered()


if __name__ == "__main__":
    main()
