#include "equations/functions.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "equations/elementwise.hpp"
#include "equations/error.hpp"

namespace trazzo::equations {
namespace {

using detail::map1;
using detail::map2;
using detail::map3;

constexpr double PI = 3.141592653589793;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A window length, shift, time or number of decimals: one number. A series of a
// single sample counts as that number.
double single_number(const Value& v, std::string_view what) {
  if (!v.is_series()) return v.number();
  if (v.size() == 1) return v.samples()[0];
  throw EquationError(std::string(what) + " must be a single number");
}

template <double (*F)(double)>
Value point(std::span<const double>, std::vector<Value>& args) {
  return map1(std::move(args[0]), [](double x) { return F(x); });
}

double absolute(double x) { return std::fabs(x); }
double square_root(double x) { return std::sqrt(x); }
double exponential(double x) { return std::exp(x); }
double natural_log(double x) { return std::log(x); }
double log_10(double x) { return std::log10(x); }
double sine(double x) { return std::sin(x); }
double cosine(double x) { return std::cos(x); }
double tangent(double x) { return std::tan(x); }
double arcsine(double x) { return std::asin(x); }
double arccosine(double x) { return std::acos(x); }
double arctangent(double x) { return std::atan(x); }
double degrees(double x) { return x * (180.0 / PI); }
double radians(double x) { return x * (PI / 180.0); }
double sign(double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : x == 0 ? 0.0 : x; }
double round_down(double x) { return std::floor(x); }
double round_up(double x) { return std::ceil(x); }

Value atan2_op(std::span<const double>, std::vector<Value>& args) {
  return map2(std::move(args[0]), std::move(args[1]),
              [](double y, double x) { return std::atan2(y, x); });
}

Value hypot_op(std::span<const double>, std::vector<Value>& args) {
  return map2(std::move(args[0]), std::move(args[1]),
              [](double a, double b) { return std::hypot(a, b); });
}

// The double nearest to 10^k, as a decimal literal reads.
double power_of_ten(long long k) {
  std::string text = "1e" + std::to_string(k);
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

Value round_op(std::span<const double>, std::vector<Value>& args) {
  double n_value = args.size() > 1 ? single_number(args[1], "decimals") : 0.0;
  if (!std::isfinite(n_value)) throw std::domain_error("decimals must be a finite number");
  double truncated = std::trunc(n_value);
  if (std::fabs(truncated) > 308) throw std::overflow_error("too many decimals");
  auto n = static_cast<long long>(truncated);
  double scale = power_of_ten(n >= 0 ? n : -n);
  if (n >= 0)
    return map1(std::move(args[0]),
                [scale](double x) { return std::nearbyint(x * scale) / scale; });
  return map1(std::move(args[0]), [scale](double x) { return std::nearbyint(x / scale) * scale; });
}

Value clip_op(std::span<const double>, std::vector<Value>& args) {
  return map3(std::move(args[0]), std::move(args[1]), std::move(args[2]),
              [](double x, double lo, double hi) {
                double m = std::isnan(x) ? x : (x > lo ? x : lo);
                return std::isnan(m) ? m : (m < hi ? m : hi);
              });
}

Value where_op(std::span<const double>, std::vector<Value>& args) {
  return map3(std::move(args[0]), std::move(args[1]), std::move(args[2]),
              [](double cond, double a, double b) { return cond != 0.0 ? a : b; });
}

// The variadic reductions: every column of the stacked arguments reduced in
// argument order.
enum class Reduction { Min, Max, Mean, Sum };

template <Reduction R>
double reduce_column(const std::vector<Value>& args, std::size_t i) {
  double acc = NaN;
  std::size_t count = 0;
  for (std::size_t k = 0; k < args.size(); ++k) {
    double v = args[k].at(i);
    if constexpr (R == Reduction::Min) acc = std::isnan(acc) || v < acc ? v : acc;
    if constexpr (R == Reduction::Max) acc = std::isnan(acc) || v > acc ? v : acc;
    if constexpr (R == Reduction::Sum || R == Reduction::Mean) {
      // Gaps count as 0 in the sum, which starts from the first argument.
      double term = std::isnan(v) ? 0.0 : v;
      acc = k == 0 ? term : acc + term;
      count += std::isnan(v) ? 0 : 1;
    }
  }
  if constexpr (R == Reduction::Mean) return acc / static_cast<double>(count);
  return acc;
}

template <Reduction R>
Value reduce(std::span<const double>, std::vector<Value>& args) {
  if (args.empty()) throw EquationError("needs at least one argument");
  auto series =
      std::find_if(args.begin(), args.end(), [](const Value& v) { return v.is_series(); });
  if (series == args.end()) return Value::number(reduce_column<R>(args, 0));
  std::vector<double> out(series->size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = reduce_column<R>(args, i);
  return Value::owned(std::move(out));
}

Value ddt_op(std::span<const double> t, std::vector<Value>& args) {
  std::span<const double> y = args[0].samples();
  std::size_t n = y.size();
  std::vector<double> out(n, NaN);
  if (n < 2) return Value::owned(std::move(out));
  double dx0 = t[1] - t[0];
  bool uniform = true;
  for (std::size_t i = 1; i + 1 < n && uniform; ++i) uniform = (t[i + 1] - t[i]) == dx0;
  if (uniform) {
    for (std::size_t i = 1; i + 1 < n; ++i) out[i] = (y[i + 1] - y[i - 1]) / (2.0 * dx0);
  } else {
    for (std::size_t i = 1; i + 1 < n; ++i) {
      double hl = t[i] - t[i - 1];
      double hr = t[i + 1] - t[i];
      double a = -hr / (hl * (hl + hr));
      double b = (hr - hl) / (hl * hr);
      double c = hl / (hr * (hl + hr));
      out[i] = a * y[i - 1] + b * y[i] + c * y[i + 1];
    }
  }
  out[0] = (y[1] - y[0]) / dx0;
  out[n - 1] = (y[n - 1] - y[n - 2]) / (t[n - 1] - t[n - 2]);
  return Value::owned(std::move(out));
}

double finite_or_limit(double v) {
  if (std::isnan(v)) return 0.0;
  if (std::isinf(v))
    return v > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
  return v;
}

Value integ_op(std::span<const double> t, std::vector<Value>& args) {
  std::span<const double> y = args[0].samples();
  std::vector<double> out(y.size(), 0.0);
  double acc = 0.0;
  for (std::size_t j = 1; j < y.size(); ++j) {
    double step = 0.5 * (finite_or_limit(y[j]) + finite_or_limit(y[j - 1])) * (t[j] - t[j - 1]);
    acc = j == 1 ? step : acc + step;
    out[j] = acc;
  }
  return Value::owned(std::move(out));
}

// Sorted order with not-a-number last, as the time axis is searched.
bool sorts_before(double a, double b) { return a < b || (b != b && a == a); }

// For each sample, the index of the first sample inside its trailing window.
std::vector<std::size_t> window_index(std::span<const double> t, double seconds) {
  if (seconds <= 0 || std::isnan(seconds)) throw EquationError("window must be > 0 seconds");
  std::vector<std::size_t> start(t.size());
  const double reach = seconds * 1.000000001;
  for (std::size_t i = 0; i < t.size(); ++i) {
    double bound = t[i] - reach - 1e-12;
    start[i] = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), bound, sorts_before) -
                                        t.begin());
  }
  return start;
}

// Trailing mean of the finite samples; squares first when rms is set.
Value moving_mean(std::span<const double> t, std::span<const double> y, double seconds, bool rms) {
  std::size_t n = y.size();
  std::vector<double> sums(n + 1, 0.0);
  std::vector<std::size_t> counts(n + 1, 0);
  for (std::size_t j = 0; j < n; ++j) {
    double v = rms ? y[j] * y[j] : y[j];
    bool valid = std::isfinite(v);
    double term = valid ? v : 0.0;
    sums[j + 1] = j == 0 ? term : sums[j] + term;
    counts[j + 1] = counts[j] + (valid ? 1 : 0);
  }
  std::vector<std::size_t> start = window_index(t, seconds);
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // An axis out of order can put the window's start after the sample itself.
    std::size_t count = start[i] <= i ? counts[i + 1] - counts[start[i]] : 0;
    double mean = count > 0 ? (sums[i + 1] - sums[start[i]]) / static_cast<double>(count) : NaN;
    out[i] = rms ? std::sqrt(mean) : mean;
  }
  return Value::owned(std::move(out));
}

Value movavg_op(std::span<const double> t, std::vector<Value>& args) {
  return moving_mean(t, args[0].samples(), single_number(args[1], "window"), false);
}

Value movrms_op(std::span<const double> t, std::vector<Value>& args) {
  return moving_mean(t, args[0].samples(), single_number(args[1], "window"), true);
}

// Piecewise-linear interpolation of (t, y) at x, with left and right outside.
double interpolate(double x, std::span<const double> t, std::span<const double> y, double left,
                   double right) {
  std::size_t n = t.size();
  if (n == 1) return x < t[0] ? left : x > t[0] ? right : y[0];
  if (std::isnan(x)) return x;
  if (x > t[n - 1]) return right;
  if (x < t[0]) return left;
  std::size_t j = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), x) - t.begin()) - 1;
  if (j == n - 1 || t[j] == x) return y[j];
  double slope = (y[j + 1] - y[j]) / (t[j + 1] - t[j]);
  double v = slope * (x - t[j]) + y[j];
  if (std::isnan(v)) {
    v = slope * (x - t[j + 1]) + y[j + 1];
    if (std::isnan(v) && y[j] == y[j + 1]) v = y[j];
  }
  return v;
}

Value delay_op(std::span<const double> t, std::vector<Value>& args) {
  std::span<const double> y = args[0].samples();
  double shift = single_number(args[1], "shift");
  std::vector<double> out(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) out[i] = interpolate(t[i] - shift, t, y, NaN, NaN);
  return Value::owned(std::move(out));
}

Value initial_op(std::span<const double>, std::vector<Value>& args) {
  std::span<const double> y = args[0].samples();
  auto first = std::find_if(y.begin(), y.end(), [](double v) { return std::isfinite(v); });
  return Value::owned(std::vector<double>(y.size(), first == y.end() ? NaN : *first));
}

Value at_op(std::span<const double> t, std::vector<Value>& args) {
  std::span<const double> y = args[0].samples();
  double when = single_number(args[1], "time");
  if (t.empty()) return Value::owned({});
  double v = interpolate(when, t, y, y.front(), y.back());
  return Value::owned(std::vector<double>(t.size(), v));
}

constexpr int ANY = -1;

const std::array<ExpressionFunction, 33> TABLE{{
    {"abs", point<absolute>, false, "abs(x) - absolute value", 1, 1},
    {"sqrt", point<square_root>, false, "sqrt(x) - square root", 1, 1},
    {"exp", point<exponential>, false, "exp(x) - e to the power x", 1, 1},
    {"ln", point<natural_log>, false, "ln(x) - natural log", 1, 1},
    {"log", point<natural_log>, false, "log(x) - natural log", 1, 1},
    {"log10", point<log_10>, false, "log10(x) - base-10 log", 1, 1},
    {"sin", point<sine>, false, "sin(x) - sine (radians)", 1, 1},
    {"cos", point<cosine>, false, "cos(x) - cosine (radians)", 1, 1},
    {"tan", point<tangent>, false, "tan(x) - tangent (radians)", 1, 1},
    {"asin", point<arcsine>, false, "asin(x) - inverse sine", 1, 1},
    {"acos", point<arccosine>, false, "acos(x) - inverse cosine", 1, 1},
    {"atan", point<arctangent>, false, "atan(x) - inverse tangent", 1, 1},
    {"atan2", atan2_op, false, "atan2(y, x) - angle of (x, y)", 2, 2},
    {"hypot", hypot_op, false, "hypot(a, b) - sqrt(a^2 + b^2)", 2, 2},
    {"deg", point<degrees>, false, "deg(x) - radians to degrees", 1, 1},
    {"rad", point<radians>, false, "rad(x) - degrees to radians", 1, 1},
    {"sign", point<sign>, false, "sign(x) - -1, 0 or 1", 1, 1},
    {"floor", point<round_down>, false, "floor(x)", 1, 1},
    {"ceil", point<round_up>, false, "ceil(x)", 1, 1},
    {"round", round_op, false, "round(x, n) - round to n decimals", 1, 2},
    {"clip", clip_op, false, "clip(x, lo, hi) - limit x to [lo, hi]", 3, 3},
    {"min", reduce<Reduction::Min>, false, "min(a, b, ...) - point-by-point minimum", 0, ANY},
    {"max", reduce<Reduction::Max>, false, "max(a, b, ...) - point-by-point maximum", 0, ANY},
    {"mean", reduce<Reduction::Mean>, false,
     "mean(a, b, ...) - point-by-point average (ignores gaps)", 0, ANY},
    {"sum", reduce<Reduction::Sum>, false, "sum(a, b, ...) - point-by-point sum", 0, ANY},
    {"where", where_op, false, "where(cond, a, b) - a where cond is true, else b", 3, 3},
    {"ddt", ddt_op, true, "ddt(x) - derivative with respect to time (per second)", 1, 1},
    {"integ", integ_op, true, "integ(x) - running integral over time", 1, 1},
    {"movavg", movavg_op, true, "movavg(x, s) - trailing moving average over s seconds", 2, 2},
    {"movrms", movrms_op, true, "movrms(x, s) - trailing moving RMS over s seconds", 2, 2},
    {"delay", delay_op, true, "delay(x, s) - shift x later by s seconds", 2, 2},
    {"initial", initial_op, true, "initial(x) - first value of x (e.g. pre-fault)", 1, 1},
    {"at", at_op, true, "at(x, s) - value of x at time s", 2, 2},
}};

}  // namespace

const std::array<ExpressionFunction, 33>& FUNCTIONS() { return TABLE; }

const ExpressionFunction* find_function(std::string_view name) {
  for (const ExpressionFunction& f : TABLE) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace trazzo::equations
