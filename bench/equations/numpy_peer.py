#!/usr/bin/python3
"""NumPy peer of evaluate_bench: the same five-operator expression over the same
10 million rows, best of five runs. Run with Debian's /usr/bin/python3."""
import time

import numpy as np

ROWS = 10_000_000
i = np.arange(ROWS)
a = np.sin(i * 1e-3)
b = 1.0 + (i % 97) * 0.01
c = (i % 13) - 6.0
best = float("inf")
for _ in range(5):
    start = time.perf_counter()
    result = (a + b) * c - a / 2 + b
    best = min(best, time.perf_counter() - start)
print(f"numpy {np.__version__}: (a + b) * c - a / 2 + b over {ROWS:,} rows: {best * 1e3:.1f} ms")
