"""One module per figure of the benchmark table; each `run(quick)` gives its table rows."""
