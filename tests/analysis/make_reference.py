#!/usr/bin/python3
"""Writes tests/data/analysis/reference.json: reference results of the analysis
calculations on synthetic signals, computed with NumPy and SciPy.

Run once with Debian's interpreter (python3-numpy, python3-scipy):
    /usr/bin/python3 tests/analysis/make_reference.py
The C++ tests rebuild the same signals from the parameters stored here (or read
the stored samples) and compare their results with these values.
"""
import json
import math
import os

import numpy as np
from scipy import signal

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "analysis", "reference.json")


# ---- even time grid -------------------------------------------------------

def to_uniform(x, y, rtol=0.001):
    x = np.asarray(x, dtype=np.float64)
    y = np.asarray(y, dtype=np.float64)
    if x.shape != y.shape:
        return None
    keep = np.isfinite(x) & np.isfinite(y)
    x, y = x[keep], y[keep]
    if x.size < 2:
        return None
    gaps = np.diff(x)
    if np.any(gaps < 0):
        order = np.argsort(x, kind="stable")
        x, y = x[order], y[order]
        gaps = np.diff(x)
    positive = gaps[gaps > 0]
    if positive.size == 0:
        return None
    step = float(np.median(positive))
    if np.all(np.abs(gaps - step) <= rtol * step):
        return x, y
    n = int(np.round((x[-1] - x[0]) / step)) + 1
    grid = x[0] + step * np.arange(n)
    return grid, np.interp(grid, x, y)


# ---- FFT readings ---------------------------------------------------------

def fft_magnitudes(x, y):
    if len(y) < 2 or len(x) != len(y):
        return None
    u = to_uniform(x, y)
    if u is None:
        return None
    t, v = u
    n = v.size
    w = (v - v.mean()) * np.hanning(n)
    spectrum = np.fft.fft(w)
    dt = float(t[1] - t[0])
    if dt <= 0 or n // 2 <= 1:
        return None
    return np.fft.fftfreq(n, dt), np.abs(spectrum), n // 2


def interpolate_peak(freqs, mag, idx, half):
    f, m = abs(freqs[idx]), mag[idx]
    if not (1 < idx < half - 1):
        return float(f), float(m)
    a, b, c = mag[idx - 1], mag[idx], mag[idx + 1]
    denom = a - 2 * b + c
    if abs(denom) > 1e-10:
        d = 0.5 * (a - c) / denom
        f = abs(freqs[idx] + d * (freqs[1] - freqs[0]))
        m = b - 0.25 * (a - c) * d
    return float(f), float(m)


def compute_fft(x, y):
    core = fft_magnitudes(x, y)
    if core is None:
        return {}
    freqs, mag, half = core
    one = mag[1:half]
    idx = int(np.argmax(one)) + 1
    mean_mag = float(one.mean())
    ratio = mag[idx] / mean_mag if mean_mag > 1e-10 else 0.0
    if ratio < 3.0:
        return {"fft_no_dominant": True}
    f, _ = interpolate_peak(freqs, mag, idx, half)
    return {"dominant_freq_hz": f, "fft_magnitude": float(mag[idx])}


def compute_fft_spectrum(x, y, max_peaks=6):
    core = fft_magnitudes(x, y)
    if core is None:
        return {}
    freqs, mag, half = core
    scale = 4.0 / mag.size
    mags = mag[1:half]
    maxima = [i for i in range(mags.size)
              if mags.size > 1
              and (i == 0 or mags[i] > mags[i - 1])
              and (i == mags.size - 1 or mags[i] > mags[i + 1])]
    maxima.sort(key=lambda i: -mags[i])
    peaks = []
    for i in maxima[:max(0, int(max_peaks))]:
        f, m = interpolate_peak(freqs, mag, i + 1, half)
        if math.isfinite(f) and math.isfinite(m) and f > 0:
            peaks.append({"freq_hz": f, "amplitude": m * scale})
    peaks.sort(key=lambda p: -p["amplitude"])
    if peaks:
        floor = 0.001 * peaks[0]["amplitude"]
        peaks = [p for p in peaks if p["amplitude"] > floor]
    return {"bins": int(half - 1), "peaks": peaks}


# ---- matrix pencil --------------------------------------------------------

def matrix_pencil(Y, N, dt, energy_thresh=99.0, mode_limit=100):
    r = int(np.round(N / 2 - 1))
    H0 = np.array([[Y[i + j] for j in range(r)] for i in range(r)])
    _, s0, vh = np.linalg.svd(H0, full_matrices=False)
    v = vh.T
    M = s0.size
    if s0.sum() > 0:
        share = np.cumsum(s0) / s0.sum() * 100.0
        above = np.nonzero(share > energy_thresh)[0]
        if above.size:
            M = int(above[0]) + 1
    M = min(M, mode_limit)
    V1, V2 = v[:-1, :M], v[1:, :M]
    z = np.linalg.eigvals(np.linalg.inv(V1.T @ V1) @ (V2.T @ V1)).astype(complex)
    lam = np.log(z) / dt
    Z = np.power.outer(z, np.arange(N)).T
    B = np.linalg.lstsq(Z, np.asarray(Y, dtype=complex), rcond=None)[0]
    freq = lam.imag / (2 * np.pi)
    omega = 2 * np.pi * freq
    damp = lam.real
    mag = 2 * np.abs(B)
    keep = freq > 0
    return [{"freq_hz": float(freq[k]),
             "damping_ratio": float(-damp[k] / np.hypot(damp[k], omega[k]) * 100.0),
             "sigma": float(damp[k]),
             "amplitude": float(mag[k]),
             "phase": float(np.angle(B[k]))} for k in np.nonzero(keep)[0]]


def analyze_damping_modes(y, x, energy_thresh=99.0, mode_limit=20):
    t, v = to_uniform(x, y)
    total = float(t[-1] - t[0])
    points = min(500, int(total / 0.01 + 1))
    ratio = max(1, int(v.size / points))
    t, v = t[::ratio], v[::ratio]
    mean = float(v.mean())
    modes = matrix_pencil(v - mean, v.size, float(t[1] - t[0]), energy_thresh, mode_limit)
    modes = [m for m in modes if all(math.isfinite(m[k]) for k in m)]
    modes.sort(key=lambda m: -m["amplitude"])
    return {"t0": float(t[0]), "mean": mean, "reduced_points": int(v.size), "modes": modes}


def damped_sum(t, offset, modes):
    y = np.full_like(t, offset)
    for m in modes:
        sigma = -m["zeta"] / 100.0 * 2 * np.pi * m["freq"] / math.sqrt(1 - (m["zeta"] / 100.0) ** 2)
        y += m["amp"] * np.exp(sigma * t) * np.cos(2 * np.pi * m["freq"] * t + m["phase"])
    return y


# ---- step response --------------------------------------------------------

def rise_settling_ner233(t, v):
    vn = v - v[0]
    s0, e = vn[0], vn[-1]
    mx, mn = vn.max(), vn.min()
    pos = abs(mx) > abs(mn)
    M = (mx if pos else mn) - s0
    l10, l90 = s0 + M * 0.1, s0 + M * 0.9
    i10 = np.nonzero(vn >= l10 if pos else vn <= l10)[0]
    i90 = np.nonzero(vn >= l90 if pos else vn <= l90)[0]
    S = e - s0
    T = M if abs(S) < 0.5 * abs(M) else S
    B = abs(T) * 0.1 if T != 0 else 0.01
    out = np.nonzero(np.abs(vn - e) > B)[0]
    return {"Rise Time": float(t[i90[0]] - t[i10[0]]),
            "Settling Time": float(t[out[-1] + 1] - t[0]) if out.size else 0.0,
            "10% Value": float(l10 + v[0]), "90% Value": float(l90 + v[0]),
            "10% Time": float(t[i10[0]]), "90% Time": float(t[i90[0]]),
            "Settling Upper": float(v[-1] + B), "Settling Lower": float(v[-1] - B)}


def rise_settling_ner234(t, v, final=None):
    vn = v - v[0]
    F = v[-1] if final is None else final
    S = float(F - v[0])
    pos = S > 0
    l10, l90 = 0.1 * S, 0.9 * S
    i10 = np.nonzero(vn >= l10 if pos else vn <= l10)[0]
    i90 = np.nonzero(vn >= l90 if pos else vn <= l90)[0]
    B = abs(S) * 0.1
    out = np.nonzero(np.abs(vn - S) > B)[0]
    settling = 0.0
    if out.size:
        k = out[-1]
        settling = float((t[k + 1] if k < v.size - 1 else t[-1]) - t[0])
    return {"Rise Time": float(t[i90[0]] - t[i10[0]]), "Settling Time": settling,
            "10% Value": float(l10 + v[0]), "90% Value": float(l90 + v[0]),
            "10% Time": float(t[i10[0]]), "90% Time": float(t[i90[0]]),
            "Settling Upper": float(F + B), "Settling Lower": float(F - B)}


def main():
    ref = {}

    # FFT: sums of sines on even and uneven grids
    fft_cases = []
    fs, n = 100.0, 1000
    t = np.arange(n) / fs
    y = 1.0 + 2.0 * np.sin(2 * np.pi * 3.0 * t) + 0.5 * np.sin(2 * np.pi * 7.5 * t + 0.4)
    fft_cases.append({"name": "two sines on bins", "kind": "sines", "fs": fs, "n": n, "offset": 1.0,
                      "sines": [[2.0, 3.0, 0.0], [0.5, 7.5, 0.4]], "jitter": 0.0})
    fs, n = 64.0, 640
    fft_cases.append({"name": "sine halfway between bins", "kind": "sines", "fs": fs, "n": n, "offset": -3.0,
                      "sines": [[1.5, 5.05, 1.0]], "jitter": 0.0})
    fft_cases.append({"name": "prime sample count", "kind": "sines", "fs": 200.0, "n": 1009, "offset": 0.0,
                      "sines": [[1.0, 12.3, 0.0], [0.25, 40.0, 2.0], [0.05, 71.7, 0.0]], "jitter": 0.0})
    fft_cases.append({"name": "uneven sampling", "kind": "sines", "fs": 100.0, "n": 800, "offset": 0.0,
                      "sines": [[1.0, 4.2, 0.0]], "jitter": 0.3})
    for case in fft_cases:
        n, fs = case["n"], case["fs"]
        i = np.arange(n)
        t = (i + case["jitter"] * np.sin(1.7 * i)) / fs
        y = np.full(n, case["offset"])
        for amp, f, ph in case["sines"]:
            y = y + amp * np.sin(2 * np.pi * f * t + ph)
        case["fft"] = compute_fft(t, y)
        case["spectrum"] = compute_fft_spectrum(t, y)
    ref["fft"] = fft_cases

    # Damping: damped cosines with known frequency and damping
    damping_cases = []
    for name, fs, seconds, offset, modes, jitter in [
        ("one mode", 100.0, 10.0, 0.0, [{"freq": 1.25, "zeta": 5.0, "amp": 1.0, "phase": 0.3}], 0.0),
        ("two modes with offset", 50.0, 8.0, 5.0,
         [{"freq": 0.8, "zeta": 3.0, "amp": 1.0, "phase": 0.0},
          {"freq": 2.5, "zeta": 8.0, "amp": 0.4, "phase": -1.0}], 0.0),
        ("dense window", 1000.0, 4.0, 0.2, [{"freq": 0.6, "zeta": 10.0, "amp": 2.0, "phase": 1.1}], 0.0),
        ("uneven sampling", 200.0, 6.0, 0.0, [{"freq": 1.6, "zeta": 4.0, "amp": 1.0, "phase": 0.0}], 0.25),
    ]:
        n = int(round(fs * seconds))
        i = np.arange(n)
        t = (i + jitter * np.sin(1.7 * i)) / fs
        y = damped_sum(t, offset, modes)
        result = analyze_damping_modes(y, t)
        damping_cases.append({"name": name, "fs": fs, "n": n, "offset": offset, "modes": modes,
                              "jitter": jitter, "result": result})
    ref["damping"] = damping_cases

    # Step responses: a first-order lag with known 10 % / 90 % times, and a
    # second-order step with overshoot from scipy.signal.step (samples stored).
    tau, t_step, fs = 0.2, 1.0, 1000.0
    t = np.arange(0, 3.0, 1 / fs)
    y = np.where(t >= t_step, 1.0 - np.exp(-(t - t_step) / tau), 0.0) * 10.0 + 2.0
    first_order = {"tau": tau, "t_step": t_step, "fs": fs, "seconds": 3.0, "gain": 10.0, "offset": 2.0,
                   "t10": t_step + tau * math.log(1 / 0.9), "t90": t_step + tau * math.log(10.0),
                   "ner233": rise_settling_ner233(t, y), "ner234": rise_settling_ner234(t, y)}
    wn, zeta = 2 * np.pi * 1.0, 0.3
    ts, ys = signal.step(signal.lti([wn ** 2], [1, 2 * zeta * wn, wn ** 2]), T=np.linspace(0, 4, 401))
    ys = 100.0 - 40.0 * ys  # a falling step from 100 to 60 with undershoot
    second_order = {"t": ts.tolist(), "y": ys.tolist(),
                    "ner233": rise_settling_ner233(ts, ys), "ner234": rise_settling_ner234(ts, ys),
                    "ner234_final_61": rise_settling_ner234(ts, ys, 61.0)}
    ref["step"] = {"first_order": first_order, "second_order": second_order}

    # NumPy helpers
    xs = np.array([0.0, 0.5, 1.5, 1.75, 3.0, 4.5])
    fs_ = np.array([1.0, -2.0, 0.5, 4.0, 4.0, -1.0])
    ref["gradient"] = {"x": xs.tolist(), "f": fs_.tolist(), "out": np.gradient(fs_, xs).tolist()}
    xp = [0.0, 1.0, 1.0, 2.0, 4.0]
    fp = [0.0, 10.0, 20.0, 30.0, -10.0]
    q = [-1.0, 0.0, 0.5, 1.0, 1.5, 3.0, 4.0, 5.0]
    ref["interp"] = {"xp": xp, "fp": fp, "x": q, "out": np.interp(q, xp, fp).tolist()}
    g_values = [0.0, -0.0, 1.0, 0.1, 123456.0, 1234567.0, 1e-5, 0.0001, 1e16, -2.5e-7, 3.14159265, 1e100,
                float("nan"), float("inf"), float("-inf")]
    ref["format_g"] = [{"value": repr(v), "g": "%g" % v, "g4": format(v, ".4g")} for v in g_values]
    ref["round_half_even"] = [{"value": v, "out": float(np.round(v))}
                              for v in [0.5, 1.5, 2.5, -0.5, -1.5, 2.4999, 5.5, 6.5, -2.5]]
    ref["floor_mod"] = [{"a": a, "b": b, "out": a % b}
                        for a, b in [(7.0, 3.0), (-7.0, 3.0), (7.0, -3.0), (-7.0, -3.0), (-1.0, 12.0), (0.0, -3.0)]]

    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        json.dump(ref, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
