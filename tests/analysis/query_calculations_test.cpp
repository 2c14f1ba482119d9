#include "analysis/query_calculations.hpp"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/dft.hpp"

namespace trazzo::analysis {
namespace {

using ::testing::IsEmpty;
using Values = std::vector<double>;

Values times(std::size_t n, double dt) {
  Values t(n);
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) * dt;
  return t;
}

Values sine(const Values& t, double amplitude, double f, double offset = 0.0) {
  Values y;
  for (double v : t) y.push_back(offset + amplitude * std::sin(2 * std::numbers::pi * f * v));
  return y;
}

TEST(WindowStatistics, PopulationStatisticsAndDelta) {
  const auto s = compute_statistics(Values{1, 2, 3, 4});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->min, 1.0);
  EXPECT_EQ(s->max, 4.0);
  EXPECT_EQ(s->mean, 2.5);
  EXPECT_EQ(s->count, 4u);
  EXPECT_DOUBLE_EQ(s->std, 1.118033988749895);
  EXPECT_EQ(s->delta, 3.0);

  const auto one = compute_statistics(Values{5.0});
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->std, 0.0);
  EXPECT_FALSE(one->delta.has_value());

  EXPECT_FALSE(compute_statistics(Values{}).has_value());
  EXPECT_FALSE(compute_statistics(Values{1, NAN, 3}).has_value());
  EXPECT_FALSE(compute_statistics(Values{1, INFINITY}).has_value());

  const auto huge = compute_statistics(Values{1e200, -1e200});  // squared deviations overflow
  ASSERT_TRUE(huge.has_value());
  EXPECT_EQ(huge->std, 0.0);
  EXPECT_EQ(huge->max, 1e200);
}

TEST(WindowStatistics, WindowRampAndRms) {
  EXPECT_FALSE(compute_window_metrics(Values{1.0}).has_value());
  auto w = compute_window_metrics(Values{0.0, 0.5});
  EXPECT_EQ(w->window_width_s, 0.5);
  EXPECT_EQ(w->frequency_hz, 2.0);
  w = compute_window_metrics(Values{2, 2, 2});
  EXPECT_EQ(w->window_width_s, 0.0);
  EXPECT_FALSE(w->frequency_hz.has_value());

  EXPECT_EQ(compute_ramp_rate(Values{0, 2}, Values{1, 5}), 2.0);
  EXPECT_EQ(compute_ramp_rate(Values{0, 1, 2}, Values{0, 100, 0}), 0.0);
  EXPECT_FALSE(compute_ramp_rate(Values{0, 1, 0}, Values{1, 2, 3}).has_value());
  EXPECT_EQ(compute_ramp_rate(Values{2, 0}, Values{0, 4}), -2.0);
  EXPECT_FALSE(compute_ramp_rate(Values{0, 1, 2}, Values{0, 1}).has_value());

  EXPECT_DOUBLE_EQ(*compute_rms(Values{3, -4}), 3.5355339059327378);
  EXPECT_FALSE(compute_rms(Values{}).has_value());
  EXPECT_FALSE(compute_rms(Values{1e200, 1e200}).has_value());
}

TEST(Rfft, MatchesTheDefinitionForAnyLength) {
  // 211 and 1009 are primes above the direct transform's factors; 1000 and 512 are smooth
  for (std::size_t n : {1u, 2u, 7u, 211u, 512u, 1000u, 1009u}) {
    SCOPED_TRACE(n);
    Values x(n);
    for (std::size_t i = 0; i < n; ++i)
      x[i] = std::sin(0.37 * static_cast<double>(i * i % 97)) + 0.1 * static_cast<double>(i % 5);
    const auto X = rfft(x);
    ASSERT_EQ(X.size(), n / 2 + 1);
    for (std::size_t k = 0; k < X.size(); ++k) {
      std::complex<double> expected{};
      for (std::size_t i = 0; i < n; ++i)
        expected += x[i] * std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(i * k % n) /
                                               static_cast<double>(n));
      EXPECT_NEAR(std::abs(X[k] - expected), 0.0, 1e-9 * static_cast<double>(n)) << k;
    }
  }
}

TEST(Fft, TooLittleDataGivesNoReading) {
  for (std::size_t n : {0u, 1u, 2u, 3u}) {
    const auto t = times(n, 0.1);
    const Values y(n, 1.0);
    EXPECT_FALSE(compute_fft(t, y).has_value()) << n;
    EXPECT_FALSE(compute_fft_spectrum(t, y).has_value()) << n;
  }
  EXPECT_FALSE(compute_fft(times(5, 0.1), Values(4, 1.0)).has_value());
}

TEST(Fft, FourSamplesGiveOneBinAndNoDominant) {
  const auto t = times(4, 0.1);
  const Values y{0, 1, 0, -1};
  const auto reading = compute_fft(t, y);
  ASSERT_TRUE(reading.has_value());
  EXPECT_TRUE(reading->no_dominant);
  const auto spectrum = compute_fft_spectrum(t, y);
  ASSERT_TRUE(spectrum.has_value());
  EXPECT_EQ(spectrum->freqs.size(), 1u);
  EXPECT_EQ(spectrum->amplitudes.size(), 1u);
  EXPECT_THAT(spectrum->peaks, IsEmpty());
}

TEST(Fft, ZerosGiveNoDominantAndNoPeak) {
  const auto t = times(64, 0.01);
  const Values y(64, 0.0);
  EXPECT_TRUE(compute_fft(t, y)->no_dominant);
  const auto spectrum = compute_fft_spectrum(t, y);
  EXPECT_THAT(spectrum->peaks, IsEmpty());
  for (double a : spectrum->amplitudes) EXPECT_EQ(a, 0.0);
}

TEST(Fft, SineOnABinReadsItsFrequencyAndAmplitude) {
  const std::size_t n = 200;
  const double dt = 0.01, f = 10.0 / (static_cast<double>(n) * dt);  // bin 10
  const auto t = times(n, dt);
  const auto y = sine(t, 2.0, f, 7.0);
  const auto reading = compute_fft(t, y);
  ASSERT_FALSE(reading->no_dominant);
  EXPECT_NEAR(reading->dominant_freq_hz, f, 1e-3);
  EXPECT_NEAR(reading->fft_magnitude, 2.0 * (n - 1) / 4.0, 0.02 * 2.0 * (n - 1) / 4.0);
  const auto spectrum = compute_fft_spectrum(t, y);
  ASSERT_FALSE(spectrum->peaks.empty());
  EXPECT_NEAR(spectrum->peaks[0].freq_hz, f, 1e-3);
  EXPECT_NEAR(spectrum->peaks[0].amplitude, 2.0 * (n - 1) / n, 0.02);
}

TEST(Fft, ShuffledAndUnevenSamplesReadTheSameFrequency) {
  const std::size_t n = 400;
  const double dt = 0.01, f = 7.3;
  const auto t = times(n, dt);
  const auto y = sine(t, 1.0, f);
  const double reference = compute_fft(t, y)->dominant_freq_hz;

  Values rt(t.rbegin(), t.rend()), ry(y.rbegin(), y.rend());
  EXPECT_EQ(compute_fft(rt, ry)->dominant_freq_hz, reference);

  // drop every seventh sample and add non-finite ones: resampled onto the grid
  Values ut, uy;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 7 == 3) continue;
    ut.push_back(t[i]);
    uy.push_back(y[i]);
  }
  ut.push_back(NAN);
  uy.push_back(1.0);
  EXPECT_NEAR(compute_fft(ut, uy)->dominant_freq_hz, reference, 0.1 / (n * dt));
}

TEST(Fft, StrongestBinAtTheEdgeIsNotInterpolated) {
  const std::size_t n = 100;
  const double dt = 0.01;
  const auto t = times(n, dt);
  const auto y = sine(t, 1.0, 1.0 / (n * dt));  // bin 1
  const auto reading = compute_fft(t, y);
  ASSERT_FALSE(reading->no_dominant);
  EXPECT_DOUBLE_EQ(reading->dominant_freq_hz, 1.0 / (n * dt));
}

TEST(Fft, PeakLimitAndFloor) {
  const std::size_t n = 500;
  const double dt = 0.01;
  const auto t = times(n, dt);
  Values y(n, 0.0);
  for (double f : {5.0, 11.0, 17.0, 23.0}) {
    const auto s = sine(t, f / 5.0, f);
    for (std::size_t i = 0; i < n; ++i) y[i] += s[i];
  }
  EXPECT_THAT(compute_fft_spectrum(t, y, 0)->peaks, IsEmpty());
  EXPECT_THAT(compute_fft_spectrum(t, y, -3)->peaks, IsEmpty());
  const auto two = compute_fft_spectrum(t, y, 2);
  ASSERT_EQ(two->peaks.size(), 2u);
  EXPECT_NEAR(two->peaks[0].freq_hz, 23.0, 0.01);
  EXPECT_NEAR(two->peaks[1].freq_hz, 17.0, 0.01);
  const auto all = compute_fft_spectrum(t, y);
  EXPECT_LE(all->peaks.size(), 6u);
  for (const auto& p : all->peaks) EXPECT_GT(p.amplitude, 0.001 * all->peaks[0].amplitude);
}

}  // namespace
}  // namespace trazzo::analysis
