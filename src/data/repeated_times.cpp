#include "data/repeated_times.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace trazzo::data {
namespace {

// The value k representable doubles above `value` (as k calls of nextafter towards +inf), in
// one step: doubles ordered as integers, -0 and +0 as one point.
double step_up(double value, std::int64_t k) {
  if (std::isinf(value) && value > 0) return value;
  const auto bits = std::bit_cast<std::int64_t>(value);
  const std::int64_t magnitude = bits & INT64_MAX;
  const std::int64_t ordinal = bits < 0 ? -magnitude : magnitude;
  const std::int64_t infinity =
      std::bit_cast<std::int64_t>(std::numeric_limits<double>::infinity());
  const std::int64_t target = ordinal > infinity - k ? infinity : ordinal + k;
  if (target < 0) return -std::bit_cast<double>(-target);
  if (target == 0) return value < 0 ? -0.0 : 0.0;
  return std::bit_cast<double>(target);
}

}  // namespace

void separate_repeated_times(std::vector<double>& times) {
  const auto shifted = [](double value, int k) {
    return std::max(value + k * 1e-11, step_up(value, k));
  };
  // A time axis that never goes down holds each value's repeats side by side.
  const bool ordered =
      std::is_sorted(times.begin(), times.end()) &&
      std::none_of(times.begin(), times.end(), [](double v) { return std::isnan(v); });
  if (ordered) {
    int k = 0;
    double previous = NAN;
    for (double& value : times) {
      k = value == previous ? k + 1 : 0;
      previous = value;
      if (k) value = shifted(value, k);
    }
    return;
  }
  std::unordered_map<double, int> seen;
  for (double& value : times) {
    if (std::isnan(value)) continue;
    auto [it, inserted] = seen.try_emplace(value, 0);
    if (!inserted) value = shifted(value, ++it->second);
  }
}

}  // namespace trazzo::data
