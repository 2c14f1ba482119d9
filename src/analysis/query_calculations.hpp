#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

// Calculations behind the query readout and the FFT analysis module, over the
// samples of one series inside one window.
namespace trazzo::analysis {

// ---- window statistics and readout metrics ----

struct WindowStatistics {
  double min = 0.0;
  double max = 0.0;
  double mean = 0.0;
  std::size_t count = 0;
  double std = 0.0;  // population standard deviation; 0.0 for one value or when not finite
  std::optional<double> delta;  // max - min, present when count > 1
};

// No value when y is empty or its minimum, maximum or mean is not finite.
std::optional<WindowStatistics> compute_statistics(std::span<const double> y_subset);

struct WindowMetrics {
  double window_width_s = 0.0;
  std::optional<double> frequency_hz;  // 1 / width, present when the width is positive
};

// No value for fewer than two x values.
std::optional<WindowMetrics> compute_window_metrics(std::span<const double> x_subset);

// End-to-end slope (last y - first y) / (last x - first x); no value for fewer than
// two samples, different lengths or equal first and last x.
std::optional<double> compute_ramp_rate(std::span<const double> x_subset,
                                        std::span<const double> y_subset);

// Root mean square; no value when empty or not finite.
std::optional<double> compute_rms(std::span<const double> y_subset);

// ---- FFT dominant frequency and spectrum ----

// The reading of compute_fft when the window supports a transform.
struct FftReading {
  bool no_dominant = false;  // no bin stands out; the other fields are NaN then
  double dominant_freq_hz =
      std::numeric_limits<double>::quiet_NaN();  // interpolated, of the strongest one-sided bin
  double fft_magnitude =
      std::numeric_limits<double>::quiet_NaN();  // raw magnitude |X_k| of that bin
};

// Dominant frequency of the mean-removed, Hann-windowed samples (resampled onto an
// even grid first). No value when the data cannot support a transform.
std::optional<FftReading> compute_fft(std::span<const double> x_subset,
                                      std::span<const double> y_subset);

struct SpectrumPeak {
  double freq_hz;
  double amplitude;
};

struct FftSpectrum {
  std::vector<double> freqs;        // one-sided bins 1 .. n/2 - 1, ascending
  std::vector<double> amplitudes;   // |X_k| * 4 / n for the same bins
  std::vector<SpectrumPeak> peaks;  // strongest first, at most max_peaks
};

std::optional<FftSpectrum> compute_fft_spectrum(std::span<const double> x_subset,
                                                std::span<const double> y_subset,
                                                int max_peaks = 6);

namespace detail {

// The shared spectrum core: bins 0 .. half - 1 of the full transform.
struct Magnitudes {
  std::vector<double> freqs;  // k / (n dt)
  std::vector<double> mag;    // |X_k|, unscaled
  std::size_t n = 0;          // samples after resampling
  std::size_t half = 0;       // n / 2, at least 2
};

std::optional<Magnitudes> fft_magnitudes(std::span<const double> x_subset,
                                         std::span<const double> y_subset);

struct Peak {
  double freq;
  double mag;
};

// Parabolic interpolation around bin idx; bins 1 and half - 1 are never interpolated.
Peak interpolate_peak(const Magnitudes& spectrum, std::size_t idx);

}  // namespace detail

}  // namespace trazzo::analysis
