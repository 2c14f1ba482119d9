#include "analysis/matrix_pencil.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/numeric.hpp"
#include "analysis/pencil_linalg.hpp"
#include "analysis/uniform_sampling.hpp"
#include "core/logging.hpp"

namespace trazzo::analysis {

namespace {

constexpr std::size_t kMinPoints = 10;
constexpr double kReducedSpacing = 0.01;  // seconds per point of the reduced grid

core::Logger logger() { return core::get_logger("MATRIX_PENCIL"); }

}  // namespace

long pencil_parameter(std::size_t N) {
  return static_cast<long>(round_half_even(static_cast<double>(N) / 2.0 - 1.0));
}

long kept_mode_count(std::span<const double> s, double energy_thresh, int mode_limit) {
  long kept = static_cast<long>(s.size());
  double total = 0.0;
  for (double v : s) total += v;
  if (total > 0.0) {
    double running = 0.0;
    for (std::size_t j = 0; j < s.size(); ++j) {
      running += s[j];
      if (running / total * 100.0 > energy_thresh) {
        kept = static_cast<long>(j) + 1;
        break;
      }
    }
  }
  return std::min<long>(kept, mode_limit);
}

double damping_ratio(double damp, double omega) {
  const double denom = std::sqrt(damp * damp + omega * omega);
  return (denom != 0.0 ? -damp / denom : 0.0) * 100.0;
}

double halving_time(double damp) {
  return damp < 0.0 ? kLn2 / -damp : std::numeric_limits<double>::infinity();
}

PencilResult matrix_pencil(std::span<const double> Y, double dt, double energy_thresh,
                           int mode_limit) {
  using Complex = std::complex<double>;
  const long r = pencil_parameter(Y.size());
  PencilResult result;
  if (r < 1) return result;
  if (!std::all_of(Y.begin(), Y.end(), [](double v) { return std::isfinite(v); }))
    throw std::runtime_error("SVD did not converge: the samples are not finite");

  std::vector<Complex> z = pencil_poles(Y, r, energy_thresh, mode_limit);
  if (z.empty()) return result;
  if (std::all_of(z.begin(), z.end(), [](const Complex& pole) { return pole.imag() == 0.0; })) {
    logger().debug("all freqs: no oscillatory pole");
    return result;
  }
  for (auto& pole : z)
    if (pole.imag() == 0.0) pole = {pole.real(), 0.0};  // a negative real pole lies at +pi
  const std::vector<Complex> B = pencil_amplitudes(Y, z);

  std::vector<double> all_freqs;
  for (std::size_t k = 0; k < z.size(); ++k) {
    const Complex lam = std::log(z[k]) / dt;
    const double freq = lam.imag() / (2.0 * std::numbers::pi);
    all_freqs.push_back(round_half_even(freq * 1000.0) / 1000.0);
    if (!(freq > 0.0)) continue;
    const double omega = 2.0 * std::numbers::pi * freq;
    const double mag = 2.0 * std::abs(B[k]);
    result.freq.push_back(freq);
    result.damprat.push_back(damping_ratio(lam.real(), omega));
    result.energy.push_back(0.5 * (omega * omega) * (mag * mag) * 100.0);
    result.mag.push_back(mag);
    result.damp.push_back(lam.real());
    result.phase.push_back(std::arg(B[k]));
  }
  logger().debug("all freqs: {}", all_freqs);
  return result;
}

std::optional<DampingResult> analyze_damping_modes(std::span<const double> y_values,
                                                   std::span<const double> x_values,
                                                   double energy_thresh, int mode_limit,
                                                   double min_freq,
                                                   std::optional<double> max_freq) {
  const auto log = logger();
  log.debug("y_values len={}, x_values len={}", y_values.size(), x_values.size());
  if (y_values.size() < kMinPoints) {
    log.debug("too few points ({} < 10)", y_values.size());
    return std::nullopt;
  }
  const auto uniform = to_uniform(x_values, y_values);
  if (!uniform) {
    log.debug("no usable time span");
    return std::nullopt;
  }
  const auto& t = uniform->x;
  const auto& y = uniform->y;
  if (y.size() < kMinPoints) {
    log.debug("too few points after resampling ({} < 10)", y.size());
    return std::nullopt;
  }
  const double total_time = t.back() - t.front();
  log.debug("total_time={:.3f}s", total_time);
  if (total_time <= 0.0) {
    log.debug("total_time <= 0");
    return std::nullopt;
  }

  // Reduce to about one point per 0.01 s: every ratio-th sample, no averaging.
  const double points = std::min(static_cast<double>(kMaxPencilPoints),
                                 std::floor(total_time / kReducedSpacing + 1.0));
  const auto ratio =
      static_cast<std::size_t>(std::max(1.0, std::floor(static_cast<double>(y.size()) / points)));
  std::vector<double> reduced_t, reduced_y;
  for (std::size_t i = 0; i < y.size(); i += ratio) {
    reduced_t.push_back(t[i]);
    reduced_y.push_back(y[i]);
  }
  log.debug("after downsample: {} points (ratio={})", reduced_y.size(), ratio);
  if (reduced_y.size() < kMinPoints) {
    log.debug("too few points after downsample ({} < 10)", reduced_y.size());
    return std::nullopt;
  }

  double mean = 0.0;
  for (double v : reduced_y) mean += v;
  mean /= static_cast<double>(reduced_y.size());
  for (double& v : reduced_y) v -= mean;
  const double dt = reduced_t[1] - reduced_t[0];
  log.debug("dt={:.6f}s", dt);
  if (dt <= 0.0) {
    log.debug("dt <= 0");
    return std::nullopt;
  }

  const PencilResult pencil = matrix_pencil(reduced_y, dt, energy_thresh, mode_limit);
  log.debug("found {} positive-freq modes", pencil.freq.size());

  DampingResult result{reduced_t.front(), mean, {}};
  for (std::size_t k = 0; k < pencil.freq.size(); ++k) {
    const double f = pencil.freq[k];
    const bool in_band = f >= min_freq && (!max_freq || f <= *max_freq);
    const bool finite = std::isfinite(f) && std::isfinite(pencil.damprat[k]) &&
                        std::isfinite(pencil.mag[k]) && std::isfinite(pencil.damp[k]) &&
                        std::isfinite(pencil.phase[k]);
    if (!in_band || !finite) continue;
    result.modes.push_back(DampingMode{f, pencil.damprat[k], pencil.damp[k],
                                       halving_time(pencil.damp[k]), pencil.mag[k], pencil.phase[k],
                                       pencil.energy[k]});
  }
  if (result.modes.empty()) {
    log.debug("no oscillatory modes within the frequency range");
    return std::nullopt;
  }
  std::stable_sort(
      result.modes.begin(), result.modes.end(),
      [](const DampingMode& a, const DampingMode& b) { return a.amplitude > b.amplitude; });
  return result;
}

std::optional<DominantDamping> analyze_damping(std::span<const double> y_values,
                                               std::span<const double> x_values,
                                               double energy_thresh, int mode_limit) {
  const auto result = analyze_damping_modes(y_values, x_values, energy_thresh, mode_limit);
  if (!result) return std::nullopt;
  const DampingMode& dominant = result->modes.front();
  logger().debug("dominant mode damping={:.3f}%, freq={:.3f}Hz", dominant.damping_ratio,
                 dominant.freq_hz);
  return DominantDamping{dominant.damping_ratio, dominant.freq_hz};
}

}  // namespace trazzo::analysis
