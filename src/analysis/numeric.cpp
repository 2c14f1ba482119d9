#include "analysis/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trazzo::analysis {

double round_half_even(double value) {
  // nearbyint follows the rounding mode, which is round-to-nearest-even by default.
  return std::nearbyint(value);
}

double floor_mod(double a, double b) {
  double r = std::fmod(a, b);
  if (r != 0.0 && ((r < 0.0) != (b < 0.0))) r += b;
  if (r == 0.0) r = std::copysign(0.0, b);
  return r;
}

std::string format_g(double value, int precision) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
  return buffer;
}

double median(std::vector<double> values) {
  if (values.empty()) return std::nan("");
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + mid, values.end());
  const double upper = values[mid];
  if (values.size() % 2 == 1) return upper;
  const double lower = *std::max_element(values.begin(), values.begin() + mid);
  return (lower + upper) / 2.0;
}

double interp(double x, std::span<const double> xp, std::span<const double> fp) {
  const std::size_t n = xp.size();
  if (x < xp.front()) return fp.front();
  if (x >= xp.back()) return fp.back();
  // j: the last sample at or before x
  const std::size_t j =
      static_cast<std::size_t>(std::upper_bound(xp.begin(), xp.end(), x) - xp.begin()) - 1;
  if (j + 1 >= n || xp[j] == x) return fp[j];
  const double slope = (fp[j + 1] - fp[j]) / (xp[j + 1] - xp[j]);
  double value = slope * (x - xp[j]) + fp[j];
  if (std::isnan(value)) {
    // an infinite slope: try from the other end, as numpy does
    value = slope * (x - xp[j + 1]) + fp[j + 1];
    if (std::isnan(value) && fp[j] == fp[j + 1]) value = fp[j];
  }
  return value;
}

std::vector<double> gradient(std::span<const double> f, std::span<const double> x) {
  const std::size_t n = f.size();
  if (n < 2 || x.size() != n) return {};
  std::vector<double> out(n);
  out.front() = (f[1] - f[0]) / (x[1] - x[0]);
  out.back() = (f[n - 1] - f[n - 2]) / (x[n - 1] - x[n - 2]);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double dx1 = x[i] - x[i - 1];
    const double dx2 = x[i + 1] - x[i];
    const double a = -dx2 / (dx1 * (dx1 + dx2));
    const double b = (dx2 - dx1) / (dx1 * dx2);
    const double c = dx1 / (dx2 * (dx1 + dx2));
    out[i] = a * f[i - 1] + b * f[i] + c * f[i + 1];
  }
  return out;
}

}  // namespace trazzo::analysis
