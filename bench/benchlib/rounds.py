"""Interleaved rounds: each round runs every case once, ours and the baselines, in an order
shuffled anew, so that what the machine does meanwhile (other builds, a slow moment) falls on
all cases alike and a ratio can be taken within each round."""

import random
import sys


class Rounds:
    """`cases` maps a name to a function that measures once and gives a sample (a number, or
    a dict of numbers for a case that measures several events). A case that raises
    AssertionError or OSError gives no sample in that round; the message is kept."""

    def __init__(self, title, cases, rounds, warmup=1):
        self.title = title
        self.cases = dict(cases)
        self.rounds = rounds
        self.warmup = warmup
        self.samples = {name: [] for name in self.cases}
        self.failures = {name: [] for name in self.cases}

    def run(self):
        seed = random.randrange(1 << 32)
        order = list(self.cases)
        shuffle = random.Random(seed)
        print(f"{self.title}: {self.warmup} + {self.rounds} rounds of {len(order)} cases, "
              f"order seed {seed}", file=sys.stderr, flush=True)
        for number in range(self.warmup + self.rounds):
            shuffle.shuffle(order)
            for name in order:
                try:
                    value = self.cases[name]()
                except (AssertionError, OSError) as error:
                    value = None
                    self.failures[name].append(str(error))
                if number >= self.warmup:
                    self.samples[name].append(value)
            done = number + 1 - self.warmup
            if done > 0 and (done % 10 == 0 or done == self.rounds):
                print(f"{self.title}: {done} of {self.rounds} rounds", file=sys.stderr,
                      flush=True)
        return self

    def of(self, name, key=None):
        """The samples of one case, one a round (None where it gave none); `key` picks one
        event of a case that measures several."""
        values = self.samples[name]
        if key is None:
            return values
        return [None if v is None else v[key] for v in values]

    def failure_note(self, name):
        """What went wrong in a case, as a short text, or an empty one."""
        failed = self.failures[name]
        if not failed:
            return ""
        kinds = sorted(set(failed), key=failed.index)
        return f"{len(failed)} failed runs ({'; '.join(kinds[:3])})"
