#pragma once

#include <optional>
#include <span>
#include <vector>

// Modal analysis with the matrix-pencil method: the damped oscillatory modes whose
// sum makes up a sampled signal.
namespace trazzo::analysis {

inline constexpr double kLn2 = 0.6931471805599453;

// Most points of the reduced grid that the analysis hands to the pencil (target).
inline constexpr std::size_t kMaxPencilPoints = 500;

// One entry per mode of positive frequency, all arrays of one length, in the
// order in which the eigenvalue solver produced the poles.
struct PencilResult {
  std::vector<double> freq;     // Hz, > 0
  std::vector<double> damprat;  // damping ratio, percent
  std::vector<double> energy;   // 0.5 * omega^2 * mag^2 * 100
  std::vector<double> mag;      // amplitude, 2 |B|
  std::vector<double> damp;     // sigma, nepers per second
  std::vector<double> phase;    // arg B, radians
};

// zeta = -damp / |damp + j omega| in percent; 0 where both are 0.
double damping_ratio(double damp, double omega);

// ln 2 / -damp for a decaying mode, positive infinity otherwise (NaN included).
double halving_time(double damp);

// The pencil parameter r for N samples: N / 2 - 1, halves to even.
long pencil_parameter(std::size_t N);

// How many singular values (descending) the pencil keeps: up to the first whose
// running share of their sum is strictly above energy_thresh percent (all when the
// sum is 0 or no share is above it), at most mode_limit.
long kept_mode_count(std::span<const double> singular_values, double energy_thresh, int mode_limit);

// The pencil over evenly spaced, mean-removed samples Y with spacing dt. Throws
// std::runtime_error when a decomposition fails to converge or Y is not finite.
PencilResult matrix_pencil(std::span<const double> Y, double dt, double energy_thresh = 99.0,
                           int mode_limit = 100);

struct DampingMode {
  double freq_hz;
  double damping_ratio;   // percent, positive for a decaying mode
  double sigma;           // nepers per second
  double halving_time_s;  // ln 2 / -sigma, infinity when sigma >= 0
  double amplitude;
  double phase;  // radians at t0
  double energy;
};

// Redraw a mode: mean + amplitude * exp(sigma (t - t0)) * cos(2 pi freq_hz (t - t0) + phase).
struct DampingResult {
  double t0;                       // first time of the reduced grid
  double mean;                     // mean of the reduced samples
  std::vector<DampingMode> modes;  // never empty, largest amplitude first
};

// Resamples the signal onto an even grid, thins it to about one point per 0.01 s
// (at most about kMaxPencilPoints), removes the mean and runs the pencil; keeps the
// modes of finite numbers with min_freq <= freq <= max_freq. No value when the
// signal cannot be analysed (the reason goes to the debug log "MATRIX_PENCIL").
std::optional<DampingResult> analyze_damping_modes(std::span<const double> y_values,
                                                   std::span<const double> x_values,
                                                   double energy_thresh = 99.0, int mode_limit = 20,
                                                   double min_freq = 0.0,
                                                   std::optional<double> max_freq = std::nullopt);

struct DominantDamping {
  double damping_ratio;  // percent
  double frequency;      // Hz
};

// The damping ratio and frequency of the strongest mode.
std::optional<DominantDamping> analyze_damping(std::span<const double> y_values,
                                               std::span<const double> x_values,
                                               double energy_thresh = 99.0, int mode_limit = 20);

}  // namespace trazzo::analysis
