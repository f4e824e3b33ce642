"""Helpers of the side-by-side benchmarks: interleaved rounds and the table, /proc, the
clipboard and window watchers, peers and texts, and the shaped link."""
