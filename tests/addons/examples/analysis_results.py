"""What each analysis module gives back, read on signals whose answers are known:
every key with its value, the caps on the listed peaks and modes, and the empty
results of a computation that has nothing to show."""
import math

import numpy as np

from api import _adapter

ADDON_NAME = "Analysis results"


def near(value, expected, tol):
    return isinstance(value, float) and math.isclose(value, expected, abs_tol=tol)


def expect_values(results, expected, what):
    for key, (value, tol) in expected.items():
        assert near(results[key], value, tol), f"{what}: {key} is {results[key]!r}, not {value}"


def run(vexo):
    t = np.linspace(0.0, 10.0, 1001)
    w = 2.0 * math.pi
    signals = {
        # 0 until 1 s, a straight rise to 1 at 2 s, then flat.
        "Ramp": np.clip(t - 1.0, 0.0, 1.0),
        # 5 Hz at amplitude 1 and 12 Hz at amplitude 0.5.
        "Tone": np.sin(w * 5.0 * t) + 0.5 * np.sin(w * 12.0 * t),
        # Around 2: 1 Hz decaying at 0.5 Np/s from 1.5, and 3 Hz decaying at 1 Np/s from 0.5.
        "Ring": 2.0 + 1.5 * np.exp(-0.5 * t) * np.cos(w * t) + 0.5 * np.exp(-t) * np.cos(w * 3.0 * t),
        "Flat": np.zeros_like(t),
    }
    f = vexo.create_file("known", signals, t)
    plot = vexo.add_book("Analysis").add_plot("Known signals")
    lines = {name: plot.plot(f.get_series(name)) for name in signals}
    assert plot.analysis_results == {}  # nothing computed yet

    # Rise & Settling on the ramp, window from 0.5 s: the same numbers under either rule.
    plot.configure_analysis(series=lines["Ramp"], start_time=0.5, end_time=10.0)
    plot.add_analysis_module("rise_settling")
    sample = 0.011  # one sample step, for the times
    expected = {
        "Rise Time": (0.8, sample), "Settling Time": (1.4, sample),
        "10% Value": (0.1, 1e-6), "90% Value": (0.9, 1e-6),
        "10% Time": (1.1, sample), "90% Time": (1.9, sample), "Start Time": (0.5, 1e-9),
        "Settling Upper": (1.1, 1e-6), "Settling Lower": (0.9, 1e-6),
    }
    for rule in ("NER 234+", "NER 233"):
        plot.configure_analysis(ner_method=rule)
        results = plot.analysis_results
        assert set(results) == set(expected) | {"Method"}, results
        assert results["Method"] == rule, results
        expect_values(results, expected, rule)

    # FFT on the two tones: strongest first, as many as num_modes asks (at least one).
    plot.add_analysis_module("fft")
    plot.configure_analysis(series=lines["Tone"], start_time=0.0, end_time=10.0, num_modes=2)
    results = plot.analysis_results
    assert list(results) == ["peaks"], results
    peaks = results["peaks"]
    assert [sorted(peak) for peak in peaks] == [["amplitude", "freq_hz"]] * 2, peaks
    expect_values(peaks[0], {"freq_hz": (5.0, 0.02), "amplitude": (1.0, 0.03)}, "first peak")
    expect_values(peaks[1], {"freq_hz": (12.0, 0.02), "amplitude": (0.5, 0.03)}, "second peak")
    plot.configure_analysis(num_modes=0)
    assert len(plot.analysis_results["peaks"]) == 1
    plot.configure_analysis(series=lines["Flat"])  # a spectrum without a peak
    assert plot.analysis_results == {"peaks": []}
    plot.configure_analysis(series=lines["Tone"], end_time=0.025)  # three samples: no spectrum
    assert plot.analysis_results == {}
    plot.configure_analysis(end_time=0.035)  # four samples: a one-bin spectrum, no peak
    assert plot.analysis_results == {"peaks": []}

    # Damping on the ring: both modes, strongest amplitude first, phases at the window start.
    plot.add_analysis_module("damping")
    plot.configure_analysis(series=lines["Ring"], start_time=0.0, end_time=9.5)
    results = plot.analysis_results
    assert list(results) == ["t0", "mean", "modes"], results
    assert near(results["t0"], 0.0, 1e-9) and near(results["mean"], 2.0, 0.01), results
    modes = results["modes"]
    assert 2 <= len(modes) <= 3, modes  # at most damping_num_modes (3 by default)
    keys = ["freq_hz", "damping_ratio", "sigma", "halving_time_s", "amplitude", "phase", "energy"]
    assert all(list(mode) == keys for mode in modes), modes
    for mode, (freq, sigma, amplitude) in zip(modes, [(1.0, -0.5, 1.5), (3.0, -1.0, 0.5)]):
        omega = w * freq
        expect_values(mode, {
            "freq_hz": (freq, 0.01),
            "sigma": (sigma, 0.02),
            "damping_ratio": (100.0 * -sigma / math.hypot(sigma, omega), 0.05),
            "halving_time_s": (math.log(2.0) / -sigma, 0.03),
            "amplitude": (amplitude, 0.02),
            "phase": (0.0, 0.02),
            "energy": (50.0 * omega**2 * amplitude**2, 20.0),  # about 4441 for both modes
        }, f"{freq} Hz mode")
    plot.configure_analysis(damping_num_modes=1)
    assert len(plot.analysis_results["modes"]) == 1
    plot.configure_analysis(end_time=0.085)  # nine samples are too few
    assert plot.analysis_results == {}
    plot.configure_analysis(end_time=9.5)
    last = plot.analysis_results
    assert len(last["modes"]) == 1

    # The settings as stored, the series as a reference to the plotted line.
    config = _adapter.analysis_config(plot._plot_widget)
    assert config["module_type"] == "damping" and config["module_active"] is True, config
    assert config["start_time"] == 0.0 and config["end_time"] == 9.5 and config["damping_num_modes"] == 1
    assert config["ner_method"] == "NER 233" and config["num_modes"] == 0, config
    assert _adapter.plot_line_name(config["selected_series"]) == lines["Ring"].name, config

    # Removing the module keeps its last results, and its settings for the next one.
    plot.remove_analysis_module()
    assert plot.analysis_results == last
    assert _adapter.analysis_config(plot._plot_widget)["module_active"] is False
    plot.add_analysis_module("damping")
    assert plot.analysis_results == last
    plot.configure_analysis(damping_num_modes=2)
    plot.show_stats_table()
