#!/usr/bin/python3
"""Writes reference.json: expected results of expressions, computed with NumPy.

Run once with Debian's /usr/bin/python3 (python3-numpy) from this folder:
    /usr/bin/python3 make_reference.py
Each case pairs the expression text given to the engine with a NumPy formula for
its result; the engine's results must match these values.
"""
import json

import numpy as np

nan, inf = np.nan, np.inf

DATASETS = {
    # Uneven steps, gaps and infinities in the inputs.
    "uneven": {
        "t": [0.0, 0.1, 0.25, 0.3, 0.5, 0.55, 0.9, 1.0, 1.4, 1.5, 2.2, 2.3],
        "x": [1.5, -2.0, nan, 4.0, inf, 0.0, -0.5, 3.0, 2.0, -inf, 7.0, 0.25],
        "y": [0.5, 2.0, 3.0, nan, -1.0, 2.5, 0.75, -3.0, nan, 1.0, -2.0, 6.0],
    },
    # Equal steps of 0.125 s (exact in binary).
    "uniform": {
        "t": [i * 0.125 for i in range(12)],
        "x": [0.0, 0.5, 1.5, 2.0, nan, 3.0, 2.5, 2.0, 1.0, 0.5, -0.5, -1.0],
        "y": [1.0, 1.2, 0.9, 1.1, 1.3, 0.7, 1.0, 1.05, 0.95, 1.0, 1.1, 0.8],
    },
}


def ddt(t, y):
    if y.size < 2:
        return np.full(y.shape, nan)
    return np.gradient(y, t, edge_order=1)


def integ(t, y):
    y = np.nan_to_num(y)
    if y.size <= 1:
        return np.zeros(y.size)
    return np.concatenate(([0.0], np.cumsum(0.5 * (y[1:] + y[:-1]) * np.diff(t))))


def movavg(t, y, s):
    valid = np.isfinite(y)
    sums = np.concatenate(([0.0], np.cumsum(np.where(valid, y, 0.0))))
    counts = np.concatenate(([0], np.cumsum(valid)))
    start = np.searchsorted(t, t - s * 1.000000001 - 1e-12, side="left")
    end = np.arange(1, y.size + 1)
    count = counts[end] - counts[start]
    return np.where(count > 0, (sums[end] - sums[start]) / np.where(count > 0, count, 1), nan)


def movrms(t, y, s):
    return np.sqrt(movavg(t, y * y, s))


def delay(t, y, s):
    return np.interp(t - s, t, y, left=nan, right=nan)


def initial(t, y):
    finite = y[np.isfinite(y)]
    return np.full(t.shape, finite[0] if finite.size else nan)


def value_at(t, y, s):
    return np.full(t.shape, np.interp(s, t, y))


def stacked(*args):
    return np.vstack(np.broadcast_arrays(*[np.asarray(a, float) for a in args]))


def clip(x, lo, hi):
    m = np.where(np.isnan(x), x, np.where(x > lo, x, lo))
    return np.where(np.isnan(m), m, np.where(m < hi, m, hi))


def rnd(x, n=0):
    n = int(n)
    return np.rint(x * 10**n) / 10**n if n >= 0 else np.rint(x / 10**(-n)) * 10**(-n)


def mod(a, b):
    return np.mod(a, b)


# (dataset, expression, NumPy formula over t, x, y, allowed ulps)
CASES = [
    ("uneven", "1", lambda t, x, y: 1.0, 0),
    ("uneven", "pi", lambda t, x, y: np.pi, 0),
    ("uneven", "e * 2", lambda t, x, y: np.e * 2, 0),
    ("uneven", "t", lambda t, x, y: t, 0),
    ("uneven", "x", lambda t, x, y: x, 0),
    ("uneven", "x + y * 2 - x / y", lambda t, x, y: x + y * 2 - x / y, 0),
    ("uneven", "x / 0", lambda t, x, y: x / 0.0, 0),
    ("uneven", "0/0 + 1/0 - -1/0", lambda t, x, y: np.float64(0) / 0.0 + np.float64(1) / 0.0 - np.float64(-1) / 0.0, 0),
    ("uneven", "x ^ 2 + x ** 3", lambda t, x, y: x ** 2 + x ** 3, 0),
    ("uneven", "-x^2", lambda t, x, y: -(x ** 2), 0),
    ("uneven", "2^10 + 2^3^2 + 2^-1", lambda t, x, y: 2.0 ** 10 + 2.0 ** 9 + 2.0 ** -1, 0),
    ("uneven", "-2^2 + (-2)^2", lambda t, x, y: -4.0 + 4.0, 0),
    ("uneven", "(-8)^(1/3)", lambda t, x, y: np.power(-8.0, 1 / 3), 0),
    ("uneven", "10^400", lambda t, x, y: np.power(10.0, 400.0), 0),
    ("uneven", "y ^ x", lambda t, x, y: np.power(y, x), 0),
    ("uneven", "x % 3", lambda t, x, y: mod(x, 3.0), 0),
    ("uneven", "-7 % 3 + 7 % -3 * 10 + 5.5 % 2 * 100", lambda t, x, y: mod(-7.0, 3.0) + mod(7.0, -3.0) * 10 + mod(5.5, 2.0) * 100, 0),
    ("uneven", "x % y", lambda t, x, y: mod(x, y), 0),
    ("uneven", "5 % 0", lambda t, x, y: mod(5.0, 0.0), 0),
    ("uneven", "x > 0", lambda t, x, y: (x > 0).astype(float), 0),
    ("uneven", "x != x", lambda t, x, y: (x != x).astype(float), 0),
    ("uneven", "0 < x < 4", lambda t, x, y: ((0 < x) & (x < 4)).astype(float), 0),
    ("uneven", "(x > 0) * x", lambda t, x, y: (x > 0) * x, 0),
    ("uneven", "x <= y == 1", lambda t, x, y: ((x <= y) & (y == 1)).astype(float), 0),
    ("uneven", "x >= 2", lambda t, x, y: (x >= 2).astype(float), 0),
    ("uneven", "3 < 4", lambda t, x, y: 1.0, 0),
    ("uneven", "0x1F + 0o17 + 0b101 + 1_000 + .5 + 5.", lambda t, x, y: 31 + 15 + 5 + 1000 + 0.5 + 5.0, 0),
    ("uneven", "1e400", lambda t, x, y: inf, 0),
    ("uneven", "- -x + +-y", lambda t, x, y: x + -y, 0),
    ("uneven", "abs(x)", lambda t, x, y: np.abs(x), 0),
    ("uneven", "sqrt(y)", lambda t, x, y: np.sqrt(y), 0),
    ("uneven", "sqrt(-1)", lambda t, x, y: np.sqrt(-1.0), 0),
    ("uneven", "exp(x)", lambda t, x, y: np.exp(x), 2),
    ("uneven", "ln(y) + log(y) * 10", lambda t, x, y: np.log(y) + np.log(y) * 10, 4),
    ("uneven", "log10(abs(x))", lambda t, x, y: np.log10(np.abs(x)), 2),
    ("uneven", "sin(x) + cos(y)", lambda t, x, y: np.sin(x) + np.cos(y), 4),
    ("uneven", "tan(y)", lambda t, x, y: np.tan(y), 2),
    ("uneven", "asin(y / 4) + acos(y / 4)", lambda t, x, y: np.arcsin(y / 4) + np.arccos(y / 4), 4),
    ("uneven", "atan(x)", lambda t, x, y: np.arctan(x), 2),
    ("uneven", "atan2(y, x)", lambda t, x, y: np.arctan2(y, x), 2),
    ("uneven", "hypot(x, 3)", lambda t, x, y: np.hypot(x, 3.0), 2),
    ("uneven", "deg(x) + rad(y)", lambda t, x, y: np.degrees(x) + np.radians(y), 0),
    ("uneven", "sign(x)", lambda t, x, y: np.sign(x), 0),
    ("uneven", "floor(y) + ceil(x)", lambda t, x, y: np.floor(y) + np.ceil(x), 0),
    ("uneven", "round(x * 1.37, 1)", lambda t, x, y: rnd(x * 1.37, 1), 0),
    ("uneven", "round(2.5) + round(3.5) * 10", lambda t, x, y: rnd(2.5) + rnd(3.5) * 10, 0),
    ("uneven", "round(1234.5, -2)", lambda t, x, y: rnd(1234.5, -2), 0),
    ("uneven", "round(2.675, 2)", lambda t, x, y: rnd(2.675, 2), 0),
    ("uneven", "round(y * 3.33, 1.9)", lambda t, x, y: rnd(y * 3.33, 1), 0),
    ("uneven", "clip(x, -1, 2)", lambda t, x, y: clip(x, -1.0, 2.0), 0),
    ("uneven", "clip(x, 5, 1)", lambda t, x, y: clip(x, 5.0, 1.0), 0),
    ("uneven", "clip(x, y, 3)", lambda t, x, y: clip(x, y, 3.0), 0),
    ("uneven", "min(x, y)", lambda t, x, y: np.nanmin(stacked(x, y), axis=0), 0),
    ("uneven", "max(x, y, 1)", lambda t, x, y: np.nanmax(stacked(x, y, 1.0), axis=0), 0),
    ("uneven", "mean(x, y)", lambda t, x, y: np.nanmean(stacked(x, y), axis=0), 0),
    ("uneven", "sum(x, y, 0.5)", lambda t, x, y: np.nansum(stacked(x, y, 0.5), axis=0), 0),
    ("uneven", "min(3) + max(2, 7) + mean(1, 2) + sum(4)", lambda t, x, y: 3 + 7 + 1.5 + 4.0, 0),
    ("uneven", "where(x, 1, 2)", lambda t, x, y: np.where(x != 0, 1.0, 2.0), 0),
    ("uneven", "where(x > y, x, y)", lambda t, x, y: np.where(x > y, x, y), 0),
    ("uneven", "ddt(x)", lambda t, x, y: ddt(t, x), 0),
    ("uneven", "ddt(t^2)", lambda t, x, y: ddt(t, t ** 2), 0),
    ("uneven", "ddt(5)", lambda t, x, y: ddt(t, np.full(t.shape, 5.0)), 0),
    ("uniform", "ddt(x)", lambda t, x, y: ddt(t, x), 0),
    ("uniform", "ddt(y * t)", lambda t, x, y: ddt(t, y * t), 0),
    ("uneven", "integ(x)", lambda t, x, y: integ(t, x), 0),
    ("uneven", "integ(1)", lambda t, x, y: integ(t, np.ones(t.shape)), 0),
    ("uniform", "integ(y)", lambda t, x, y: integ(t, y), 0),
    ("uneven", "movavg(x, 0.25)", lambda t, x, y: movavg(t, x, 0.25), 0),
    ("uneven", "movavg(y, 1)", lambda t, x, y: movavg(t, y, 1.0), 0),
    ("uniform", "movavg(y, 0.5)", lambda t, x, y: movavg(t, y, 0.5), 0),
    ("uneven", "movrms(y, 0.4)", lambda t, x, y: movrms(t, y, 0.4), 0),
    ("uniform", "movrms(x - 1, 0.375)", lambda t, x, y: movrms(t, x - 1, 0.375), 0),
    ("uneven", "delay(y, 0.2)", lambda t, x, y: delay(t, y, 0.2), 0),
    ("uneven", "delay(y, -0.35)", lambda t, x, y: delay(t, y, -0.35), 0),
    ("uneven", "delay(y, 0)", lambda t, x, y: delay(t, y, 0.0), 0),
    ("uniform", "delay(y, 0.3)", lambda t, x, y: delay(t, y, 0.3), 0),
    ("uneven", "initial(x) + initial(y)", lambda t, x, y: initial(t, x) + initial(t, y), 0),
    ("uneven", "initial(x / 0 - 1/0)", lambda t, x, y: initial(t, x / 0.0 - inf), 0),
    ("uneven", "at(y, 0.4)", lambda t, x, y: value_at(t, y, 0.4), 0),
    ("uneven", "at(y, -5) + at(y, 99) * 10", lambda t, x, y: value_at(t, y, -5.0) + value_at(t, y, 99.0) * 10, 0),
    ("uneven", "at(x, 2.25)", lambda t, x, y: value_at(t, x, 2.25), 0),
    ("uneven", "(Q / V - initial(Q / V)) / (initial(V) - V)".replace("Q", "x").replace("V", "y"),
     lambda t, x, y: (x / y - initial(t, x / y)) / (initial(t, y) - y), 0),
]


def encode(values):
    return [repr(float(v)) for v in values]


def main():
    cases = []
    with np.errstate(all="ignore"):
        for name, expression, formula, ulps in CASES:
            data = DATASETS[name]
            t, x, y = (np.array(data[k], dtype=float) for k in ("t", "x", "y"))
            result = np.broadcast_to(np.asarray(formula(t, x, y), dtype=float), t.shape)
            cases.append({"dataset": name, "expression": expression, "ulps": ulps, "result": encode(result)})
    datasets = {name: {k: encode(v) for k, v in data.items()} for name, data in DATASETS.items()}
    with open("reference.json", "w", encoding="utf-8") as f:
        json.dump({"numpy": np.__version__, "datasets": datasets, "cases": cases}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
