"""Medians, spreads and the one table that a run prints."""

import statistics


class Figure:
    """Samples of one quantity, in the unit given (for example "ms")."""

    def __init__(self, samples, unit):
        if not samples:
            raise ValueError("a figure needs at least one sample")
        self.samples = sorted(samples)
        self.unit = unit

    @property
    def median(self):
        return statistics.median(self.samples)

    def quantile(self, q):
        # Linear interpolation between the closest ranks.
        position = (len(self.samples) - 1) * q
        low = int(position)
        high = min(low + 1, len(self.samples) - 1)
        return self.samples[low] + (self.samples[high] - self.samples[low]) * (position - low)

    def spread(self):
        """The interquartile range as text; the whole range when there are under 4 samples."""
        if len(self.samples) < 4:
            return f"{fmt(self.samples[0])}–{fmt(self.samples[-1])}"
        return f"{fmt(self.quantile(0.25))}–{fmt(self.quantile(0.75))}"

    def cell(self):
        return f"{fmt(self.median)} {self.unit}"


def fmt(value):
    if abs(value) >= 100:
        return f"{value:.0f}"
    if abs(value) >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


class Row:
    """One line of the table. `met` is True, False or None (no target for this line)."""

    def __init__(self, figure, case, ours, baseline=None, target="", met=None, note=""):
        self.figure = figure
        self.case = case
        self.ours = ours
        self.baseline = baseline
        self.target = target
        self.met = met
        self.note = note

    def ratio(self):
        if self.baseline is None or not isinstance(self.ours, Figure) or self.baseline.median == 0:
            return ""
        return f"{self.ours.median / self.baseline.median:.2f}"


def _cells(row):
    ours = row.ours.cell() if isinstance(row.ours, Figure) else str(row.ours)
    spread = row.ours.spread() if isinstance(row.ours, Figure) else ""
    base = row.baseline.cell() if row.baseline is not None else ""
    base_spread = row.baseline.spread() if row.baseline is not None else ""
    met = {True: "yes", False: "NO", None: ""}[row.met]
    return [row.figure, row.case, ours, spread, base, base_spread, row.ratio(), row.target, met]


HEADER = ["#", "case", "ours (median)", "ours spread", "baseline (median)", "baseline spread",
          "ratio", "target", "met"]


def table(rows, markdown=False):
    lines = [HEADER] + [_cells(r) for r in rows]
    if markdown:
        out = ["| " + " | ".join(HEADER) + " |", "|" + "---|" * len(HEADER)]
        out += ["| " + " | ".join(cells) + " |" for cells in lines[1:]]
    else:
        widths = [max(len(line[i]) for line in lines) for i in range(len(HEADER))]
        out = ["  ".join(c.ljust(w) for c, w in zip(line, widths)).rstrip() for line in lines]
        out.insert(1, "  ".join("-" * w for w in widths))
    bullet = "- " if markdown else ""
    notes = [f"{bullet}{r.figure} {r.case}: {r.note}" for r in rows if r.note]
    return "\n".join(out + ([""] + notes if notes else []))
