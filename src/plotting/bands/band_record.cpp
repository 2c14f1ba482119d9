#include "plotting/bands/band_record.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

namespace trazzo::plotting {
namespace {

std::string printf_g(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

double number_of(const std::string& key, const BandValue& value) {
  if (const auto* d = std::get_if<double>(&value)) return *d;
  throw std::invalid_argument("'" + key + "' must be a number");
}

// Index of the X nearest `t` (the lowest index among equally near ones); none when every X
// is NaN. A nearest pair is compared by distance, then index.
struct Nearest {
  double distance = std::numeric_limits<double>::infinity();
  std::size_t index = std::numeric_limits<std::size_t>::max();
  void offer(double d, std::size_t i) {
    if (d < distance || (d == distance && i < index)) {
      distance = d;
      index = i;
    }
  }
};

constexpr std::size_t kParallelFrom = 1u << 20;

// Both ends in one scan of X in any order, in parallel for long series.
std::pair<Nearest, Nearest> nearest_scan(std::span<const double> x, double a, double b) {
  using Pair = std::pair<Nearest, Nearest>;
  const auto scan = [&](std::size_t first, std::size_t last, Pair acc) {
    for (std::size_t i = first; i < last; ++i) {
      acc.first.offer(std::abs(x[i] - a), i);
      acc.second.offer(std::abs(x[i] - b), i);
    }
    return acc;
  };
  if (x.size() < kParallelFrom) return scan(0, x.size(), Pair{});
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, x.size(), 1u << 16), Pair{},
      [&](const tbb::blocked_range<std::size_t>& r, Pair acc) {
        return scan(r.begin(), r.end(), acc);
      },
      [](Pair l, const Pair& r) {
        l.first.offer(r.first.distance, r.first.index);
        l.second.offer(r.second.distance, r.second.index);
        return l;
      });
}

// The same on ascending X: the nearer of the two neighbours of `t`, then the first sample
// holding that X.
std::size_t nearest_sorted(std::span<const double> x, double t) {
  const auto at = std::lower_bound(x.begin(), x.end(), t);
  auto best = at;
  if (at == x.end()) {
    best = std::prev(at);
  } else if (at != x.begin() && t - *std::prev(at) <= *at - t) {
    best = std::prev(at);
  }
  return static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), *best) - x.begin());
}

// The six parameters a band's params and its document record share: the one list of them,
// for both directions.
template <class To, class From>
void copy_band_parameters(To& to, const From& from) {
  to.start_time = from.start_time;
  to.end_time = from.end_time;
  to.mode = from.mode;
  to.percentage = from.percentage;
  to.absolute = from.absolute;
  to.mask_enabled = from.mask_enabled;
}

}  // namespace

BandValues band_values(const BandParams& p) {
  return {{"start_time", p.start_time},
          {"end_time", p.end_time},
          {"mode", p.mode},
          {"percentage", p.percentage},
          {"absolute", p.absolute ? BandValue(*p.absolute) : BandValue()},
          {"mask_enabled", p.mask_enabled}};
}

void store_band_values(BandParams& params, const BandValues& values) {
  BandParams next = params;
  for (const auto& [key, value] : values) {
    if (key == "start_time" || key == "end_time") {
      // None stands for the whole series, as 0 does.
      const double v = std::holds_alternative<std::monostate>(value) ? 0.0 : number_of(key, value);
      (key == "start_time" ? next.start_time : next.end_time) = v;
    } else if (key == "mode") {
      const auto* text = std::get_if<std::string>(&value);
      if (!text) throw std::invalid_argument("'mode' must be a text");
      next.mode = *text;
    } else if (key == "percentage") {
      next.percentage = number_of(key, value);
    } else if (key == "absolute") {
      next.absolute = std::holds_alternative<std::monostate>(value)
                          ? std::nullopt
                          : std::optional<double>(number_of(key, value));
    } else if (key == "mask_enabled") {
      if (const auto* b = std::get_if<bool>(&value))
        next.mask_enabled = *b;
      else
        next.mask_enabled = number_of(key, value) != 0.0;
    } else {
      throw std::invalid_argument("'" + key + "' is no confidence band field");
    }
  }
  params = std::move(next);
}

double band_width(const BandParams& params, double total_change) {
  if (params.mode == kAbsoluteMode) return std::abs(params.absolute.value_or(0.0));
  return total_change * (params.percentage / 100.0);
}

std::string band_label(std::string_view series_label, const BandParams& params) {
  std::string label(series_label);
  label += " \u00b1";
  if (params.mode == kAbsoluteMode)
    return label + printf_g("%.6g", std::abs(params.absolute.value_or(0.0)));
  return label + printf_g("%.4g", params.percentage) + "%";
}

WindowChange window_change(std::span<const double> x, std::span<const float> y, double start_time,
                           double end_time, bool x_ascending) {
  if (x.empty() || y.empty()) throw std::invalid_argument("the base series has no samples");
  std::size_t start = 0, end = 0;
  if (x_ascending) {
    start = nearest_sorted(x, start_time);
    end = nearest_sorted(x, end_time);
  } else {
    const auto [a, b] = nearest_scan(x, start_time, end_time);
    // Every X is NaN: no sample is nearer than another, and the first one stands.
    start = std::min(a.index, x.size() - 1);
    end = std::min(b.index, x.size() - 1);
  }
  if (end < start) std::swap(start, end);
  start = std::min(start, y.size() - 1);
  end = std::clamp(end, start, y.size() - 1);
  return {start, end, std::abs(static_cast<double>(y[end]) - static_cast<double>(y[start]))};
}

BandParams params_of(const document::Band& record) {
  BandParams params;
  copy_band_parameters(params, record);
  return params;
}

document::Band band_record_of(document::Id base_series, const BandParams& params) {
  document::Band record;
  record.base_series = base_series;
  copy_band_parameters(record, params);
  return record;
}

document::Band with_params(document::Band record, const BandParams& params) {
  copy_band_parameters(record, params);
  record.as_read = nullptr;
  record.unreadable.reset();
  return record;
}

BandRecordPtr band_record(const gui::Item& item) {
  const auto* record = std::any_cast<BandRecordPtr>(&item.user_data);
  return record && *record && (*record)->is_confidence_band ? *record : nullptr;
}

}  // namespace trazzo::plotting
