#include "analysis/matrix_pencil.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/pencil_linalg.hpp"
#include "support/log_capture.hpp"

// The decompositions built at the build's own optimisation level (tests/analysis/CMakeLists.txt).
namespace trazzo::analysis_o3 {
std::vector<std::complex<double>> pencil_poles(std::span<const double> Y, long r,
                                               double energy_thresh, int mode_limit);
std::vector<std::complex<double>> pencil_amplitudes(std::span<const double> Y,
                                                    std::span<const std::complex<double>> z);
// The copy's one call into the rest of the library.
long kept_mode_count(std::span<const double> s, double energy_thresh, int mode_limit) {
  return analysis::kept_mode_count(s, energy_thresh, mode_limit);
}
}  // namespace trazzo::analysis_o3

namespace trazzo::analysis {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using trazzo::test::LogCapture;

using Values = std::vector<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A * exp(sigma t) * cos(2 pi f t + phase) at t = i * dt.
Values damped_cosine(std::size_t n, double dt, double amplitude, double sigma, double f,
                     double phase) {
  Values y(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * dt;
    y[i] = amplitude * std::exp(sigma * t) * std::cos(2 * std::numbers::pi * f * t + phase);
  }
  return y;
}

// `modes` decaying cosines of rising frequency plus uniform noise of width `noise` from a
// fixed generator, so that every run gets the same samples.
Values ringdown(std::size_t n, double dt, int modes, double noise) {
  std::uint64_t state = 12345;
  Values y(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * dt;
    for (int m = 0; m < modes; ++m)
      y[i] += (1.0 + m) * std::exp(-0.1 * (m + 1) * t) *
              std::cos(2 * std::numbers::pi * (0.7 + 0.45 * m) * t + 0.3 * m);
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    y[i] += noise * (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5);
  }
  return y;
}

Values times(std::size_t n, double dt) {
  Values t(n);
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) * dt;
  return t;
}

TEST(MatrixPencil, HankelCornerAndPencilParameter) {
  const Values y{1, 2, 3, 4, 5};
  Eigen::MatrixXd expected(3, 3);
  expected << 1, 2, 3, 2, 3, 4, 3, 4, 5;
  EXPECT_EQ(hankel_sub(y, 3), expected);

  const std::vector<std::pair<std::size_t, long>> table{
      {10, 4}, {11, 4},    {12, 5},    {13, 6},    {14, 6},
      {15, 6}, {223, 110}, {500, 249}, {501, 250}, {999, 498}};
  for (auto [n, r] : table) EXPECT_EQ(pencil_parameter(n), r) << n;
}

TEST(MatrixPencil, KeptCountFollowsTheEnergyShareAndTheLimit) {
  const Values s{8, 1, 0.5, 0.5};  // shares 80, 90, 95, 100
  struct Case {
    double thresh;
    int limit;
    long kept;
  };
  for (const auto& c : std::vector<Case>{{90, 100, 3},
                                         {89.9, 100, 2},
                                         {100, 100, 4},
                                         {90, 2, 2},
                                         {89.9, 2, 2},
                                         {100, 2, 2},
                                         {79.9, 100, 1},
                                         {0, 100, 1}})
    EXPECT_EQ(kept_mode_count(s, c.thresh, c.limit), c.kept) << c.thresh << " " << c.limit;
  EXPECT_EQ(kept_mode_count(Values{0, 0, 0}, 99, 2), 2);
  EXPECT_EQ(kept_mode_count(Values{0, 0, 0}, 99, 20), 3);
}

TEST(MatrixPencil, DampingRatioAndHalvingTime) {
  EXPECT_DOUBLE_EQ(damping_ratio(-3, 4), 60.0);
  EXPECT_DOUBLE_EQ(damping_ratio(3, 4), -60.0);
  EXPECT_DOUBLE_EQ(damping_ratio(-2, 0), 100.0);
  EXPECT_DOUBLE_EQ(damping_ratio(0, 0), 0.0);
  EXPECT_TRUE(std::isnan(damping_ratio(NAN, 1.0)));

  EXPECT_DOUBLE_EQ(halving_time(-0.6931471805599453), 1.0);
  EXPECT_DOUBLE_EQ(halving_time(-0.5), 1.3862943611198906);
  for (double sigma : {0.0, 0.2, static_cast<double>(NAN)})
    EXPECT_EQ(halving_time(sigma), kInf) << sigma;
}

TEST(MatrixPencil, NoiseFreeDecayingCosineGivesOneExactMode) {
  const double dt = 0.02, amplitude = 1.7, sigma = -0.4, f = 1.3, phase = 0.6;
  const auto result =
      matrix_pencil(damped_cosine(200, dt, amplitude, sigma, f, phase), dt, 99.0, 20);
  ASSERT_EQ(result.freq.size(), 1u);
  EXPECT_NEAR(result.freq[0], f, 1e-9);
  EXPECT_NEAR(result.damp[0], sigma, 1e-9);
  EXPECT_NEAR(result.mag[0], amplitude, 1e-9);
  EXPECT_NEAR(result.phase[0], phase, 1e-9);
  const double omega = 2 * std::numbers::pi * f;
  EXPECT_NEAR(result.damprat[0], 100 * -sigma / std::hypot(sigma, omega), 1e-7);
  EXPECT_NEAR(result.energy[0], 50 * omega * omega * amplitude * amplitude, 1e-6);
}

// The decompositions of noisy ring-downs give the same figures to the last bit from the -O2
// copy the library is built with as from the copy built at the build's own level: a change of
// optimisation level or of the order of operations that moves a single bit shows here, where
// the tolerances above would hide it. Both copies run on this machine with its maths library,
// so the comparison holds on any processor. The first modes are those of the noise, the most
// sensitive to rounding.
TEST(MatrixPencil, DecompositionsOfNoisyRingdownsKeepEveryBitAtEitherOptimisationLevel) {
  struct Case {
    std::size_t n;
    double dt;
    int modes;
    double noise;
    std::size_t kept;
  };
  for (const auto& c : std::vector<Case>{
           {500, 0.01, 2, 0.01, 10}, {1000, 0.005, 3, 0.05, 10}, {223, 0.009, 5, 0.02, 9}}) {
    SCOPED_TRACE(c.n);
    const Values y = ringdown(c.n, c.dt, c.modes, c.noise);
    const long r = pencil_parameter(y.size());
    ASSERT_EQ(matrix_pencil(y, c.dt, 99.9, 20).freq.size(), c.kept);
    const auto poles = pencil_poles(y, r, 99.9, 20);
    EXPECT_EQ(analysis_o3::pencil_poles(y, r, 99.9, 20), poles);
    EXPECT_EQ(analysis_o3::pencil_amplitudes(y, poles), pencil_amplitudes(y, poles));
  }
}

TEST(MatrixPencil, SignalsWithoutOscillationGiveNoMode) {
  Values decay(60), zeros(60, 0.0);
  for (std::size_t i = 0; i < decay.size(); ++i)
    decay[i] = std::exp(-0.1 * static_cast<double>(i)) - 0.3;
  EXPECT_THAT(matrix_pencil(decay, 0.01).freq, IsEmpty());
  EXPECT_THAT(matrix_pencil(zeros, 0.01).freq, IsEmpty());
}

TEST(MatrixPencil, KeepingEverySingularValueDoesNotInvertASingularMatrix) {
  // N = 12 gives r = 5; a threshold of 100 keeps all five singular values, which
  // makes V1' V1 singular: the pencil answers with finite numbers, not an error.
  const double dt = 0.05;
  const auto y = damped_cosine(12, dt, 1.0, -0.2, 2.0, 0.0);
  PencilResult result;
  ASSERT_NO_THROW(result = matrix_pencil(y, dt, 100.0, 20));
  ASSERT_FALSE(result.freq.empty());
  for (std::size_t k = 0; k < result.freq.size(); ++k) {
    EXPECT_TRUE(std::isfinite(result.freq[k]));
    EXPECT_TRUE(std::isfinite(result.damp[k]));
    EXPECT_TRUE(std::isfinite(result.mag[k]));
  }
}

TEST(DampingAnalysis, ReductionOfEvenlySpacedInput) {
  struct Case {
    std::size_t n;
    double spacing;
    std::size_t reduced;  // 0: too few
    double dt;
  };
  const std::vector<Case> cases{{51, 0.001, 0, 0},       {90, 0.001, 0, 0},
                                {91, 0.001, 11, 0.009},  {2001, 0.001, 223, 0.009},
                                {1000, 0.01, 500, 0.02}, {10000, 0.01, 500, 0.2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const auto t = times(c.n, c.spacing);
    const auto y = damped_cosine(c.n, c.spacing, 1.0, -0.5, 3.0, 0.0);
    LogCapture log("MATRIX_PENCIL");
    analyze_damping_modes(y, t);
    const auto lines = log.lines();
    if (c.reduced == 0) {
      EXPECT_THAT(lines,
                  Contains(::testing::StartsWith("debug too few points after downsample (")));
    } else {
      EXPECT_THAT(lines, Contains(::testing::StartsWith(
                             "debug after downsample: " + std::to_string(c.reduced) + " points")));
      EXPECT_THAT(lines, Contains(fmt::format("debug dt={:.6f}s", c.dt)));
    }
  }
}

TEST(DampingAnalysis, RefusalsWriteTheirReason) {
  struct Case {
    const char* name;
    Values y, x;
    const char* line;
  };
  const auto t15 = times(15, 0.1);
  Values y15 = damped_cosine(15, 0.1, 1.0, 0.0, 1.0, 0.0);
  std::fill(y15.begin() + 9, y15.end(), NAN);
  const std::vector<Case> cases{
      {"nine values", Values(9, 1.0), times(9, 0.1), "debug too few points (9 < 10)"},
      {"twelve values, eleven times", Values(12, 1.0), times(11, 0.1), "debug no usable time span"},
      {"all times equal", Values(12, 1.0), Values(12, 3.0), "debug no usable time span"},
      {"six values not finite", y15, t15, "debug too few points after resampling (9 < 10)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log("MATRIX_PENCIL");
    EXPECT_FALSE(analyze_damping_modes(c.y, c.x).has_value());
    EXPECT_EQ(log.lines().back(), c.line);
  }
}

TEST(DampingAnalysis, DescendingTimesGiveTheSameModesAndTheEarliestT0) {
  const auto t = times(400, 0.01);
  Values y = damped_cosine(400, 0.01, 1.0, -0.3, 2.0, 0.4);
  Values shifted_t = t;
  for (double& v : shifted_t) v += 5.0;
  const auto forward = analyze_damping_modes(y, shifted_t);
  std::reverse(shifted_t.begin(), shifted_t.end());
  std::reverse(y.begin(), y.end());
  const auto backward = analyze_damping_modes(y, shifted_t);
  ASSERT_TRUE(forward && backward);
  EXPECT_EQ(backward->t0, 5.0);
  ASSERT_EQ(forward->modes.size(), backward->modes.size());
  EXPECT_NEAR(forward->modes[0].freq_hz, backward->modes[0].freq_hz, 1e-12);
  EXPECT_NEAR(forward->modes[0].phase, 0.4, 1e-3);  // the removed mean costs a little accuracy
}

TEST(DampingAnalysis, FrequencyBandIsInclusiveAndModesSortByAmplitude) {
  const auto t = times(800, 0.01);
  Values y(800);
  const auto a = damped_cosine(800, 0.01, 0.5, -0.1, 1.0, 0.0);
  const auto b = damped_cosine(800, 0.01, 2.0, -0.2, 4.0, 0.0);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = a[i] + b[i] + 3.0;

  const auto both = analyze_damping_modes(y, t);
  ASSERT_TRUE(both.has_value());
  ASSERT_EQ(both->modes.size(), 2u);
  EXPECT_NEAR(both->modes[0].freq_hz, 4.0, 1e-4);  // larger amplitude first
  EXPECT_NEAR(both->modes[1].freq_hz, 1.0, 1e-4);
  EXPECT_NEAR(both->mean, 3.0, 0.05);

  const double low = both->modes[1].freq_hz, high = both->modes[0].freq_hz;
  auto only = analyze_damping_modes(y, t, 99.0, 20, low, low);
  ASSERT_TRUE(only.has_value());
  ASSERT_EQ(only->modes.size(), 1u);
  EXPECT_EQ(only->modes[0].freq_hz, low);
  only = analyze_damping_modes(y, t, 99.0, 20, high);
  ASSERT_EQ(only->modes.size(), 1u);

  LogCapture log("MATRIX_PENCIL");
  EXPECT_FALSE(analyze_damping_modes(y, t, 99.0, 20, 5.0, 2.0).has_value());
  EXPECT_EQ(log.lines().back(), "debug no oscillatory modes within the frequency range");
}

TEST(DampingAnalysis, GrowingModeNeverHalves) {
  const auto t = times(300, 0.01);
  const auto y = damped_cosine(300, 0.01, 1.0, 0.3, 2.0, 0.0);
  const auto result = analyze_damping_modes(y, t);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->modes[0].halving_time_s, kInf);
  EXPECT_LT(result->modes[0].damping_ratio, 0.0);
}

TEST(DampingAnalysis, DominantModeReadout) {
  // 5 % damping at 1.25 Hz
  const double f = 1.25, zeta = 0.05;
  const double sigma = -zeta * 2 * std::numbers::pi * f / std::sqrt(1 - zeta * zeta);
  const auto t = times(1000, 0.01);
  const auto y = damped_cosine(1000, 0.01, 1.0, sigma, f, 0.0);
  LogCapture log("MATRIX_PENCIL");
  const auto readout = analyze_damping(y, t);
  ASSERT_TRUE(readout.has_value());
  EXPECT_NEAR(readout->damping_ratio, 5.0, 0.01);
  EXPECT_NEAR(readout->frequency, 1.25, 1e-4);
  EXPECT_EQ(log.lines().back(), fmt::format("debug dominant mode damping={:.3f}%, freq={:.3f}Hz",
                                            readout->damping_ratio, readout->frequency));
  EXPECT_FALSE(analyze_damping(Values(9, 0.0), times(9, 0.1)).has_value());
}

}  // namespace
}  // namespace trazzo::analysis
