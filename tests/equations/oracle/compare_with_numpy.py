#!/usr/bin/python3
"""Evaluates random expressions with the engine and with NumPy and compares.

Each random expression is built as a tree; its text goes to the engine and the
same tree is evaluated here with NumPy, following the numerics of every operator
and function. The results must be identical. Runs on a short uneven axis and on one long enough to span several
evaluation blocks. Usage: compare_with_numpy.py EVALUATE_LINES_TOOL [COUNT]
"""
import random
import subprocess
import sys
import warnings

import numpy as np

nan = np.nan


def stacked(args):
    return np.vstack(np.broadcast_arrays(*[np.asarray(a, float) for a in args]))


def reduce(fn, args):
    out = fn(stacked(args), axis=0)
    return out if any(np.ndim(a) for a in args) else np.float64(out[0])


def movavg(t, y, s):
    valid = np.isfinite(y)
    sums = np.concatenate(([0.0], np.cumsum(np.where(valid, y, 0.0))))
    counts = np.concatenate(([0], np.cumsum(valid)))
    start = np.searchsorted(t, t - s * 1.000000001 - 1e-12, side="left")
    end = np.arange(1, y.size + 1)
    count = counts[end] - counts[start]
    return np.where(count > 0, (sums[end] - sums[start]) / np.where(count > 0, count, 1), nan)


def integ(t, y):
    y = np.nan_to_num(y)
    return np.concatenate(([0.0], np.cumsum(0.5 * (y[1:] + y[:-1]) * np.diff(t))))


def initial(t, y):
    finite = y[np.isfinite(y)]
    return np.full(t.shape, finite[0] if finite.size else nan)


# Functions whose results are exactly defined. The transcendental ones may differ
# by an ulp between math libraries, which a random expression can blow up (through
# %, a power or a condition); the fixed reference table covers them one by one.
POINT = {
    "abs": np.abs, "sqrt": np.sqrt, "deg": np.degrees, "rad": np.radians, "sign": np.sign, "floor": np.floor,
    "ceil": np.ceil,
}
BINARY = {"+": np.add, "-": np.subtract, "*": np.multiply, "/": np.divide, "%": np.mod}
COMPARE = {"<": np.less, "<=": np.less_equal, ">": np.greater, ">=": np.greater_equal, "==": np.equal,
           "!=": np.not_equal}


class Generator:
    def __init__(self, rng, t, x, y):
        self.rng, self.t, self.env = rng, t, {"x": x, "y": y, "t": t}

    def leaf(self):
        r = self.rng.random()
        if r < 0.6:
            name = self.rng.choice(["x", "y", "t"])
            return name, self.env[name]
        value = self.rng.choice([0.0, 1.0, 2.0, 0.5, 3.25, 10.0, 0.1])
        if value == int(value) and self.rng.random() < 0.5:
            return str(int(value)), np.float64(value)
        return repr(value), np.float64(value)

    def node(self, depth):
        if depth == 0:
            return self.leaf()
        kind = self.rng.choice(["binary", "binary", "square", "unary", "compare", "point", "reduce", "where",
                                "clip", "round", "time", "leaf"])
        sub = lambda: self.node(depth - 1)
        if kind == "leaf":
            return self.leaf()
        if kind == "binary":
            (a, av), (b, bv), op = sub(), sub(), self.rng.choice(list(BINARY))
            return f"({a} {op} {b})", BINARY[op](av, bv)
        if kind == "square":
            (a, av), op = sub(), self.rng.choice(["**", "^"])
            return f"({a} {op} 2)", np.square(av)
        if kind == "unary":
            a, av = sub()
            return f"(-{a})", np.negative(av)
        if kind == "compare":
            operands = [sub() for _ in range(self.rng.choice([2, 3]))]
            ops = [self.rng.choice(list(COMPARE)) for _ in operands[1:]]
            text = operands[0][0] + "".join(f" {op} {o[0]}" for op, o in zip(ops, operands[1:]))
            truth = np.bool_(True)
            for op, left, right in zip(ops, operands, operands[1:]):
                truth = np.logical_and(truth, COMPARE[op](left[1], right[1]))
            return f"({text})", np.float64(truth) if np.ndim(truth) == 0 else truth.astype(float)
        if kind == "point":
            (a, av), fn = sub(), self.rng.choice(list(POINT))
            return f"{fn}({a})", POINT[fn](av)
        if kind == "reduce":
            args = [sub() for _ in range(self.rng.randint(1, 3))]
            fn = self.rng.choice(["min", "max", "mean", "sum"])
            numpy_fn = {"min": np.nanmin, "max": np.nanmax, "mean": np.nanmean, "sum": np.nansum}[fn]
            return f"{fn}({', '.join(a for a, _ in args)})", reduce(numpy_fn, [v for _, v in args])
        if kind == "where":
            (c, cv), (a, av), (b, bv) = sub(), sub(), sub()
            value = np.where(np.asarray(cv) != 0, av, bv)
            return f"where({c}, {a}, {b})", value if np.ndim(value) else np.float64(value)
        if kind == "clip":
            (a, av), lo, hi = sub(), self.rng.choice([-1.0, 0.0, 0.5]), self.rng.choice([1.0, 2.0, -0.5])
            m = np.where(np.isnan(av), av, np.where(av > lo, av, lo))
            value = np.where(np.isnan(m), m, np.where(m < hi, m, hi))
            return f"clip({a}, {lo!r}, {hi!r})", value if np.ndim(value) else np.float64(value)
        if kind == "round":
            (a, av), n = sub(), self.rng.choice([0, 1, 2, -1])
            value = np.rint(av * 10**n) / 10**n if n >= 0 else np.rint(av / 10**(-n)) * 10**(-n)
            return f"round({a}, {n})", value
        (a, av) = sub()
        series = np.broadcast_to(np.asarray(av, float), self.t.shape).copy()
        fn = self.rng.choice(["ddt", "integ", "movavg", "movrms", "delay", "initial", "at"])
        s = self.rng.choice([0.05, 0.3, 1.0])
        if fn == "ddt":
            value = np.gradient(series, self.t, edge_order=1)
        elif fn == "integ":
            value = integ(self.t, series)
        elif fn == "movavg":
            value = movavg(self.t, series, s)
        elif fn == "movrms":
            value = np.sqrt(movavg(self.t, series * series, s))
        elif fn == "delay":
            value = np.interp(self.t - s, self.t, series, left=nan, right=nan)
        elif fn == "initial":
            value = initial(self.t, series)
        else:
            value = np.full(self.t.shape, np.interp(s, self.t, series))
        if fn in ("ddt", "integ", "initial"):
            return f"{fn}({a})", value
        return f"{fn}({a}, {s!r})", value


def close(got, want):
    """Equal sample for sample (two gaps count as equal)."""
    return bool(np.all((got == want) | (np.isnan(got) & np.isnan(want))))


def run(tool, n, count, seed):
    rng = random.Random(seed)
    steps = np.array([rng.choice([0.01, 0.02, 0.025, 0.05]) for _ in range(n)])
    t = np.concatenate(([0.0], np.cumsum(steps[1:])))
    x = np.array([rng.choice([nan, np.inf]) if rng.random() < 0.03 else rng.uniform(-3, 3) for _ in range(n)])
    y = np.array([nan if rng.random() < 0.03 else rng.uniform(-1, 4) for _ in range(n)])
    generator = Generator(rng, t, x, y)
    cases = []
    with np.errstate(all="ignore"):
        for _ in range(count):
            text, value = generator.node(rng.randint(1, 4))
            cases.append((text, np.broadcast_to(np.asarray(value, float), t.shape)))
    lines = [str(n)] + [" ".join(repr(float(v)) for v in s) for s in (t, x, y)] + [c[0] for c in cases]
    output = subprocess.run([tool], input="\n".join(lines) + "\n", capture_output=True, text=True,
                            check=True).stdout.splitlines()
    failures = 0
    for (text, want), got_line in zip(cases, output):
        if got_line.startswith("error:"):
            ok = False
        else:
            got = np.array([float(v) for v in got_line.split()])
            ok = got.shape == want.shape and close(got, want)
        if not ok:
            failures += 1
            if failures <= 10:
                print(f"N={n}: {text}")
                if got_line.startswith("error:") or got.shape != want.shape:
                    print(f"  engine: {got_line[:200]}")
                else:
                    i = int(np.argmax(~np.array([close(got[k:k + 1], want[k:k + 1]) for k in range(n)])))
                    print(f"  sample {i}: engine {got[i]!r}, numpy {want[i]!r}")
    return failures, len(cases)


def main():
    warnings.simplefilter("ignore", RuntimeWarning)  # all-gap columns and the like, as expected
    np.seterr(all="ignore")
    tool = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    failures = 0
    for n, cases, seed in ((23, count, 1), (9001, max(count // 10, 1), 2)):
        bad, total = run(tool, n, cases, seed)
        print(f"N={n}: {total - bad} of {total} expressions agree with NumPy")
        failures += bad
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
