"""Medians, spreads, per-round ratios and the one table that a run prints."""

import statistics


class Figure:
    """Samples of one quantity, in the unit given (for example "ms")."""

    def __init__(self, samples, unit):
        samples = [s for s in samples if s is not None]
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
        return f"{fmt(self.median)} {self.unit}".rstrip()


def fmt(value):
    if abs(value) >= 100:
        return f"{value:.0f}"
    if abs(value) >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def per_round_ratios(ours, baseline):
    """ours[r] / baseline[r] for every round in which both cases gave a sample."""
    return [o / b for o, b in zip(ours, baseline) if o is not None and b is not None and b > 0]


class Row:
    """One line of the table. `ours` is a Figure or a text; `baseline` names the baseline and
    `base` is its Figure; `ratio` is a Figure of per-round ratios (ours / baseline) or None.
    `met` is True, False or None (no target for this line)."""

    def __init__(self, figure, case, ours, baseline="", base=None, ratio=None, target="",
                 met=None, note=""):
        self.figure = figure
        self.case = case
        self.ours = ours
        self.baseline = baseline
        self.base = base
        self.ratio = ratio
        self.target = target
        self.met = met
        self.note = note


def compared(figure, case, ours, baseline, base, target="", check=None, note="", unit="ms"):
    """A row of our samples against a baseline's, round by round (lists of equal length, None
    where a case gave no sample). `check(ours_figure, ratio_figure or None)` tells whether
    the target is met (see median_at_most, ratio_at_most, ratio_below)."""
    ours_figure = Figure(ours, unit) if any(s is not None for s in ours) else None
    base_figure = Figure(base, unit) if any(s is not None for s in base) else None
    ratios = per_round_ratios(ours, base)
    ratio = Figure(ratios, "") if ratios else None
    missing = sum(1 for s in ours if s is None)
    if missing:
        note = "; ".join(filter(None, [note, f"{missing} of {len(ours)} rounds gave no sample"]))
    met = None
    if check is not None:
        met = ours_figure is not None and bool(check(ours_figure, ratio))
    return Row(figure, case, ours_figure if ours_figure else "not measured", baseline,
               base_figure, ratio, target, met, note)


def median_at_most(limit, ratio_limit=None):
    """A check: our median is at most `limit` (and, given `ratio_limit`, the ratio too)."""
    return lambda ours, ratio: ours.median <= limit and (
        ratio_limit is None or ratio is not None and ratio.median <= ratio_limit)


def ratio_at_most(limit):
    return lambda ours, ratio: ratio is not None and ratio.median <= limit


def ratio_below(limit):
    return lambda ours, ratio: ratio is not None and ratio.median < limit


def _cells(row):
    ours = row.ours.cell() if isinstance(row.ours, Figure) else str(row.ours)
    spread = row.ours.spread() if isinstance(row.ours, Figure) else ""
    base = row.base.cell() if row.base is not None else ""
    base_spread = row.base.spread() if row.base is not None else ""
    ratio = f"{row.ratio.median:.2f}" if row.ratio is not None else ""
    ratio_spread = (f"{row.ratio.quantile(0.25):.2f}–{row.ratio.quantile(0.75):.2f}"
                    if row.ratio is not None else "")
    met = {True: "yes", False: "NO", None: ""}[row.met]
    return [row.figure, row.case, ours, spread, row.baseline, base, base_spread, ratio,
            ratio_spread, row.target, met]


HEADER = ["#", "case", "ours (median)", "ours spread", "baseline", "baseline (median)",
          "baseline spread", "ratio (median of rounds)", "ratio spread", "target", "met"]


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
