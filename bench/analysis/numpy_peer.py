#!/usr/bin/python3
"""Times NumPy on the work of analysis_bench, as the peer for its figures:
    /usr/bin/python3 bench/analysis/numpy_peer.py
The damping analysis is the NumPy version in tests/analysis/make_reference.py."""
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "analysis"))
from make_reference import analyze_damping_modes, compute_fft  # noqa: E402


def signal(n):
    t = np.arange(n) * 1e-3
    y = (50.0 + np.exp(-0.02 * t) * np.cos(2 * np.pi * 0.7 * t)
         + 0.3 * np.exp(-0.05 * t) * np.cos(2 * np.pi * 1.9 * t + 0.5)
         + 0.01 * np.sin(2 * np.pi * 60.0 * t))
    return t, y


def best_of(fn, repeat=5):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times) * 1e3


t, y = signal(1_000_000)
print(f"damping analysis, 1,000,000 samples: {best_of(lambda: analyze_damping_modes(y, t)):.1f} ms")
for n in (1 << 20, 999_983):
    t, y = signal(n)
    print(f"rfft, {n} samples: {best_of(lambda: np.fft.rfft(y)):.1f} ms")
    print(f"dominant frequency (resample, Hann, full fft), {n} samples: {best_of(lambda: compute_fft(t, y)):.1f} ms")
