// Results on synthetic signals against reference values computed with NumPy and
// SciPy by make_reference.py (tests/data/analysis/reference.json).
#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/matrix_pencil.hpp"
#include "analysis/numeric.hpp"
#include "analysis/power_systems_calcs.hpp"
#include "analysis/query_calculations.hpp"

namespace trazzo::analysis {
namespace {

using nlohmann::json;

const json& reference() {
  static const json ref = [] {
    std::ifstream in(std::string(TRAZZO_TEST_DATA_DIR) + "/analysis/reference.json");
    return json::parse(in);
  }();
  return ref;
}

struct Signal {
  std::vector<double> t, y;
};

// t_i = (i + jitter sin(1.7 i)) / fs, as the script samples.
std::vector<double> sample_times(const json& c) {
  const int n = c["n"];
  const double fs = c["fs"], jitter = c["jitter"];
  std::vector<double> t(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    t[static_cast<std::size_t>(i)] = (i + jitter * std::sin(1.7 * i)) / fs;
  return t;
}

Signal sines(const json& c) {
  Signal s{sample_times(c), {}};
  for (double t : s.t) {
    double y = c["offset"];
    for (const auto& sine : c["sines"])
      y += sine[0].get<double>() *
           std::sin(2 * std::numbers::pi * sine[1].get<double>() * t + sine[2].get<double>());
    s.y.push_back(y);
  }
  return s;
}

Signal damped_cosines(const json& c) {
  Signal s{sample_times(c), {}};
  for (double t : s.t) {
    double y = c["offset"];
    for (const auto& m : c["modes"]) {
      const double zeta = m["zeta"].get<double>() / 100.0, f = m["freq"];
      const double sigma = -zeta * 2 * std::numbers::pi * f / std::sqrt(1 - zeta * zeta);
      y += m["amp"].get<double>() * std::exp(sigma * t) *
           std::cos(2 * std::numbers::pi * f * t + m["phase"].get<double>());
    }
    s.y.push_back(y);
  }
  return s;
}

TEST(Reference, FftDominantFrequencyAndPeaksMatchNumpy) {
  for (const auto& c : reference()["fft"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const Signal s = sines(c);
    const double bin = c["fs"].get<double>() / c["n"].get<double>();

    const auto reading = compute_fft(s.t, s.y);
    ASSERT_TRUE(reading.has_value());
    ASSERT_FALSE(reading->no_dominant);
    EXPECT_NEAR(reading->dominant_freq_hz, c["fft"]["dominant_freq_hz"].get<double>(), 1e-6 * bin);
    EXPECT_NEAR(reading->fft_magnitude, c["fft"]["fft_magnitude"].get<double>(),
                1e-9 * reading->fft_magnitude);

    const auto spectrum = compute_fft_spectrum(s.t, s.y);
    ASSERT_TRUE(spectrum.has_value());
    EXPECT_EQ(spectrum->freqs.size(), c["spectrum"]["bins"].get<std::size_t>());
    const auto& peaks = c["spectrum"]["peaks"];
    ASSERT_EQ(spectrum->peaks.size(), peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      EXPECT_NEAR(spectrum->peaks[i].freq_hz, peaks[i]["freq_hz"].get<double>(), 1e-6 * bin);
      EXPECT_NEAR(spectrum->peaks[i].amplitude, peaks[i]["amplitude"].get<double>(), 1e-9);
    }
    // and the strongest sine reads about its true frequency and amplitude
    EXPECT_NEAR(spectrum->peaks[0].freq_hz, c["sines"][0][1].get<double>(), 0.05 * bin);
    EXPECT_NEAR(spectrum->peaks[0].amplitude, c["sines"][0][0].get<double>(),
                0.1 * c["sines"][0][0].get<double>());
  }
}

TEST(Reference, DampingModesMatchNumpyAndTheTrueModes) {
  for (const auto& c : reference()["damping"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const Signal s = damped_cosines(c);
    const auto result = analyze_damping_modes(s.y, s.t);
    ASSERT_TRUE(result.has_value());
    const auto& expected = c["result"];
    EXPECT_NEAR(result->t0, expected["t0"].get<double>(), 1e-12);
    EXPECT_NEAR(result->mean, expected["mean"].get<double>(), 1e-9);
    ASSERT_EQ(result->modes.size(), expected["modes"].size());
    for (std::size_t i = 0; i < result->modes.size(); ++i) {
      const auto& got = result->modes[i];
      const auto& want = expected["modes"][i];
      EXPECT_NEAR(got.freq_hz, want["freq_hz"].get<double>(), 1e-6);
      EXPECT_NEAR(got.damping_ratio, want["damping_ratio"].get<double>(), 1e-5);
      EXPECT_NEAR(got.sigma, want["sigma"].get<double>(), 1e-6);
      EXPECT_NEAR(got.amplitude, want["amplitude"].get<double>(), 1e-6);
      EXPECT_NEAR(got.phase, want["phase"].get<double>(), 1e-6);
      EXPECT_DOUBLE_EQ(got.halving_time_s, kLn2 / -got.sigma);
    }
    for (std::size_t i = 0; i < c["modes"].size(); ++i) {
      const auto& truth = c["modes"][i];
      EXPECT_NEAR(result->modes[i].freq_hz, truth["freq"].get<double>(), 1e-3);
      EXPECT_NEAR(result->modes[i].damping_ratio, truth["zeta"].get<double>(), 0.01);
      EXPECT_NEAR(result->modes[i].amplitude, truth["amp"].get<double>(), 1e-3);
    }
  }
}

void expect_rule(const RiseSettlingMetrics& m, const json& want, double tolerance) {
  ASSERT_TRUE(m.levels.has_value());
  EXPECT_NEAR(m.rise_time, want["Rise Time"].get<double>(), tolerance);
  EXPECT_NEAR(m.settling_time, want["Settling Time"].get<double>(), tolerance);
  EXPECT_NEAR(m.levels->pct10_value, want["10% Value"].get<double>(), tolerance);
  EXPECT_NEAR(m.levels->pct90_value, want["90% Value"].get<double>(), tolerance);
  EXPECT_NEAR(m.levels->pct10_time, want["10% Time"].get<double>(), tolerance);
  EXPECT_NEAR(m.levels->pct90_time, want["90% Time"].get<double>(), tolerance);
  EXPECT_NEAR(m.levels->settling_upper, want["Settling Upper"].get<double>(), tolerance);
  EXPECT_NEAR(m.levels->settling_lower, want["Settling Lower"].get<double>(), tolerance);
}

TEST(Reference, StepMetricsOfAFirstOrderLagMatchNumpyAndTheAnalyticTimes) {
  const auto& c = reference()["step"]["first_order"];
  const double fs = c["fs"], tau = c["tau"], t_step = c["t_step"], gain = c["gain"],
               offset = c["offset"];
  const auto n = static_cast<std::size_t>(std::llround(c["seconds"].get<double>() * fs));
  std::vector<double> t(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = static_cast<double>(i) * (1.0 / fs);
    y[i] = (t[i] >= t_step ? 1.0 - std::exp(-(t[i] - t_step) / tau) : 0.0) * gain + offset;
  }
  for (auto [rule, key] : {std::pair{NER_233, "ner233"}, std::pair{NER_234_PLUS, "ner234"}}) {
    SCOPED_TRACE(key);
    const auto m =
        std::get<RiseSettlingMetrics>(calculate_power_system_metrics(t, y, "rise_settling", rule));
    expect_rule(m, c[key], 1e-9);
    // the first sample at or past a level lies within one sample after the exact crossing
    EXPECT_GE(m.levels->pct10_time, c["t10"].get<double>());
    EXPECT_LT(m.levels->pct10_time, c["t10"].get<double>() + 1.0 / fs);
    EXPECT_GE(m.levels->pct90_time, c["t90"].get<double>() - 1e-12);
    EXPECT_LT(m.levels->pct90_time, c["t90"].get<double>() + 1.0 / fs);
  }
}

TEST(Reference, StepMetricsOfAnUnderdampedScipyStepMatchNumpy) {
  const auto& c = reference()["step"]["second_order"];
  const auto t = c["t"].get<std::vector<double>>();
  const auto y = c["y"].get<std::vector<double>>();
  expect_rule(
      std::get<RiseSettlingMetrics>(calculate_power_system_metrics(t, y, "rise_settling", NER_233)),
      c["ner233"], 1e-9);
  expect_rule(std::get<RiseSettlingMetrics>(
                  calculate_power_system_metrics(t, y, "rise_settling", NER_234_PLUS)),
              c["ner234"], 1e-9);
  expect_rule(std::get<RiseSettlingMetrics>(
                  calculate_power_system_metrics(t, y, "rise_settling", NER_234_PLUS, 61.0)),
              c["ner234_final_61"], 1e-9);
}

TEST(Reference, NumpyAndPythonHelpersAgree) {
  const auto& ref = reference();
  const auto gx = ref["gradient"]["x"].get<std::vector<double>>();
  const auto gf = ref["gradient"]["f"].get<std::vector<double>>();
  const auto gout = ref["gradient"]["out"].get<std::vector<double>>();
  const auto g = gradient(gf, gx);
  ASSERT_EQ(g.size(), gout.size());
  for (std::size_t i = 0; i < g.size(); ++i) EXPECT_NEAR(g[i], gout[i], 1e-12) << i;

  const auto xp = ref["interp"]["xp"].get<std::vector<double>>();
  const auto fp = ref["interp"]["fp"].get<std::vector<double>>();
  const auto qs = ref["interp"]["x"].get<std::vector<double>>();
  const auto outs = ref["interp"]["out"].get<std::vector<double>>();
  for (std::size_t i = 0; i < qs.size(); ++i)
    EXPECT_DOUBLE_EQ(interp(qs[i], xp, fp), outs[i]) << qs[i];

  for (const auto& c : ref["format_g"]) {
    const std::string text = c["value"];
    const double value = text == "nan"    ? NAN
                         : text == "inf"  ? INFINITY
                         : text == "-inf" ? -INFINITY
                                          : std::stod(text);
    EXPECT_EQ(format_g(value), c["g"].get<std::string>()) << text;
    EXPECT_EQ(format_g(value, 4), c["g4"].get<std::string>()) << text;
  }
  for (const auto& c : ref["round_half_even"])
    EXPECT_EQ(round_half_even(c["value"].get<double>()), c["out"].get<double>()) << c["value"];
  for (const auto& c : ref["floor_mod"]) {
    const double got = floor_mod(c["a"].get<double>(), c["b"].get<double>());
    EXPECT_EQ(got, c["out"].get<double>());
    EXPECT_EQ(std::signbit(got), std::signbit(c["out"].get<double>()));
  }
}

}  // namespace
}  // namespace trazzo::analysis
