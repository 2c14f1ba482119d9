#include "analysis/query_calculations.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

#include "analysis/dft.hpp"
#include "analysis/uniform_sampling.hpp"

namespace trazzo::analysis {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double mean_of(std::span<const double> values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// numpy's min and max: NaN as soon as one value is NaN.
std::pair<double, double> min_max(std::span<const double> values) {
  double lo = values.front(), hi = values.front();
  for (double v : values) {
    if (std::isnan(v)) return {kNaN, kNaN};
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return {lo, hi};
}

}  // namespace

std::optional<WindowStatistics> compute_statistics(std::span<const double> y) {
  if (y.empty()) return std::nullopt;
  WindowStatistics stats;
  std::tie(stats.min, stats.max) = min_max(y);
  stats.mean = mean_of(y);
  stats.count = y.size();
  if (!std::isfinite(stats.min) || !std::isfinite(stats.max) || !std::isfinite(stats.mean))
    return std::nullopt;
  if (stats.count > 1) {
    double squares = 0.0;
    for (double v : y) squares += (v - stats.mean) * (v - stats.mean);
    const double raw_std = std::sqrt(squares / static_cast<double>(stats.count));
    if (std::isfinite(raw_std)) stats.std = raw_std;
    stats.delta = stats.max - stats.min;
  }
  return stats;
}

std::optional<WindowMetrics> compute_window_metrics(std::span<const double> x) {
  if (x.size() <= 1) return std::nullopt;
  const auto [lo, hi] = min_max(x);
  WindowMetrics metrics{hi - lo, std::nullopt};
  if (metrics.window_width_s > 0.0) metrics.frequency_hz = 1.0 / metrics.window_width_s;
  return metrics;
}

std::optional<double> compute_ramp_rate(std::span<const double> x, std::span<const double> y) {
  if (x.size() < 2 || y.size() < 2 || x.size() != y.size()) return std::nullopt;
  const double dx = x.back() - x.front();
  if (dx == 0.0) return std::nullopt;
  return (y.back() - y.front()) / dx;
}

std::optional<double> compute_rms(std::span<const double> y) {
  if (y.empty()) return std::nullopt;
  double squares = 0.0;
  for (double v : y) squares += v * v;
  const double rms = std::sqrt(squares / static_cast<double>(y.size()));
  if (!std::isfinite(rms)) return std::nullopt;
  return rms;
}

namespace detail {

std::optional<Magnitudes> fft_magnitudes(std::span<const double> x_subset,
                                         std::span<const double> y_subset) {
  if (y_subset.size() < 2 || x_subset.size() != y_subset.size()) return std::nullopt;
  auto uniform = to_uniform(x_subset, y_subset);
  if (!uniform) return std::nullopt;
  const std::size_t n = uniform->y.size();
  const double dt = uniform->x[1] - uniform->x[0];
  if (!(dt > 0.0) || n / 2 <= 1) return std::nullopt;

  std::vector<double>& v = uniform->y;
  const double m = mean_of(v);
  const double denom = static_cast<double>(n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / denom);
    v[i] = (v[i] - m) * w;
  }
  const auto spectrum = rfft(v);

  Magnitudes result;
  result.n = n;
  result.half = n / 2;
  result.freqs.resize(result.half);
  result.mag.resize(result.half);
  const double bin = 1.0 / (static_cast<double>(n) * dt);
  for (std::size_t k = 0; k < result.half; ++k) {
    result.freqs[k] = static_cast<double>(k) * bin;
    result.mag[k] = std::abs(spectrum[k]);
  }
  return result;
}

Peak interpolate_peak(const Magnitudes& s, std::size_t idx) {
  Peak peak{std::abs(s.freqs[idx]), s.mag[idx]};
  if (!(idx > 1 && idx + 1 < s.half)) return peak;
  const double alpha = s.mag[idx - 1], beta = s.mag[idx], gamma = s.mag[idx + 1];
  const double denom = alpha - 2.0 * beta + gamma;
  if (std::abs(denom) > 1e-10) {
    const double delta = 0.5 * (alpha - gamma) / denom;
    peak.freq = std::abs(s.freqs[idx] + delta * (s.freqs[1] - s.freqs[0]));
    peak.mag = beta - 0.25 * (alpha - gamma) * delta;
  }
  return peak;
}

}  // namespace detail

std::optional<FftReading> compute_fft(std::span<const double> x_subset,
                                      std::span<const double> y_subset) {
  const auto spectrum = detail::fft_magnitudes(x_subset, y_subset);
  if (!spectrum) return std::nullopt;
  const auto& mag = spectrum->mag;
  std::size_t idx = 1;
  double sum = 0.0;
  for (std::size_t k = 1; k < spectrum->half; ++k) {
    if (mag[k] > mag[idx]) idx = k;
    sum += mag[k];
  }
  const double mean_mag = sum / static_cast<double>(spectrum->half - 1);
  const double peak_mag = mag[idx];
  const double peak_to_mean = mean_mag > 1e-10 ? peak_mag / mean_mag : 0.0;
  if (peak_to_mean < 3.0) return FftReading{true, kNaN, kNaN};
  const double freq = detail::interpolate_peak(*spectrum, idx).freq;
  if (!std::isfinite(freq)) return std::nullopt;
  return FftReading{false, freq, peak_mag};
}

std::optional<FftSpectrum> compute_fft_spectrum(std::span<const double> x_subset,
                                                std::span<const double> y_subset, int max_peaks) {
  const auto spectrum = detail::fft_magnitudes(x_subset, y_subset);
  if (!spectrum) return std::nullopt;
  const double scale = 4.0 / static_cast<double>(spectrum->n);
  const std::span<const double> mags(spectrum->mag.data() + 1, spectrum->half - 1);
  const std::size_t count = mags.size();

  std::vector<std::size_t> maxima;
  for (std::size_t i = 0; i < count && count > 1; ++i) {
    const bool above_left = i == 0 || mags[i] > mags[i - 1];
    const bool above_right = i + 1 == count || mags[i] > mags[i + 1];
    if (above_left && above_right) maxima.push_back(i);
  }
  std::stable_sort(maxima.begin(), maxima.end(),
                   [&](std::size_t a, std::size_t b) { return mags[a] > mags[b]; });
  maxima.resize(std::min(maxima.size(), static_cast<std::size_t>(std::max(0, max_peaks))));

  FftSpectrum result;
  for (std::size_t i : maxima) {
    const auto peak = detail::interpolate_peak(*spectrum, i + 1);
    if (std::isfinite(peak.freq) && std::isfinite(peak.mag) && peak.freq > 0.0)
      result.peaks.push_back({peak.freq, peak.mag * scale});
  }
  std::stable_sort(
      result.peaks.begin(), result.peaks.end(),
      [](const SpectrumPeak& a, const SpectrumPeak& b) { return a.amplitude > b.amplitude; });
  if (!result.peaks.empty()) {
    const double floor = 0.001 * result.peaks.front().amplitude;
    std::erase_if(result.peaks, [&](const SpectrumPeak& p) { return !(p.amplitude > floor); });
  }
  result.freqs.assign(spectrum->freqs.begin() + 1, spectrum->freqs.end());
  result.amplitudes.reserve(count);
  for (double m : mags) result.amplitudes.push_back(m * scale);
  return result;
}

}  // namespace trazzo::analysis
