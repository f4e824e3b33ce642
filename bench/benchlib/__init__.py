"""Helpers of the side-by-side benchmarks: process figures, the clipboard watcher, peers."""
