#include "analysis/power_systems_calcs.hpp"

#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "core/logging.hpp"

namespace trazzo::analysis {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

void log_failure(std::string_view routine, const std::exception& error) {
  core::get_logger("CALCS").error("Error in {}: {}", routine, error.what());
}

double at(std::span<const double> values, std::size_t i, std::string_view what) {
  if (i >= values.size())
    throw std::out_of_range(
        fmt::format("index {} is out of range for {} {}", i, values.size(), what));
  return values[i];
}

// The larger of 0.0 and a duration; a duration that could not be measured stays so.
double non_negative(double duration) {
  return std::isnan(duration) ? duration : std::max(0.0, duration);
}

template <class Pred>
std::size_t first_index(std::size_t n, Pred pred) {
  for (std::size_t i = 0; i < n; ++i)
    if (pred(i)) return i;
  return kNone;
}

template <class Pred>
std::size_t last_index(std::size_t n, Pred pred) {
  for (std::size_t i = n; i-- > 0;)
    if (pred(i)) return i;
  return kNone;
}

// First sample at or beyond a level: >= for a rising step, <= for a falling one.
std::size_t first_crossing(const std::vector<double>& vn, double level, bool rising) {
  return first_index(vn.size(),
                     [&](std::size_t i) { return rising ? vn[i] >= level : vn[i] <= level; });
}

std::vector<double> relative_to_first(std::span<const double> values) {
  const double first = at(values, 0, "values");
  std::vector<double> vn(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) vn[i] = values[i] - first;
  return vn;
}

// numpy's max and min over the first `count` values: NaN as soon as one is NaN.
std::pair<double, double> extremes(const std::vector<double>& vn, std::size_t count) {
  double lo = vn[0], hi = vn[0];
  for (std::size_t i = 0; i < count; ++i) {
    if (std::isnan(vn[i])) return {std::nan(""), std::nan("")};
    lo = std::min(lo, vn[i]);
    hi = std::max(hi, vn[i]);
  }
  return {hi, lo};
}

struct Crossings {
  double rise_time;
  double time_10;
  double time_90;
};

Crossings level_crossings(std::span<const double> time_series, const std::vector<double>& vn,
                          double level_10, double level_90, bool rising, double start_time) {
  const std::size_t i10 = first_crossing(vn, level_10, rising);
  const std::size_t i90 = first_crossing(vn, level_90, rising);
  const double t10 = i10 == kNone ? start_time : at(time_series, i10, "times");
  const double t90 = i90 == kNone ? start_time : at(time_series, i90, "times");
  const double rise = (i10 == kNone || i90 == kNone) ? kNotMeasured : t90 - t10;
  return {rise, t10, t90};
}

}  // namespace

std::vector<std::pair<std::string, double>> metric_entries(const PowerSystemMetrics& metrics) {
  if (const auto* rs = std::get_if<RiseSettlingMetrics>(&metrics)) {
    std::vector<std::pair<std::string, double>> out{{"Rise Time", rs->rise_time},
                                                    {"Settling Time", rs->settling_time}};
    if (const auto& l = rs->levels) {
      out.insert(out.end(), {{"10% Value", l->pct10_value},
                             {"90% Value", l->pct90_value},
                             {"10% Time", l->pct10_time},
                             {"90% Time", l->pct90_time},
                             {"Start Time", l->start_time},
                             {"Settling Upper", l->settling_upper},
                             {"Settling Lower", l->settling_lower}});
    }
    return out;
  }
  if (const auto* rec = std::get_if<RecoveryMetrics>(&metrics))
    return {{"Recovery Time", rec->recovery_time}};
  return {{"Rise Time", kNotMeasured},
          {"Settling Time", kNotMeasured},
          {"Recovery Time", kNotMeasured}};
}

std::string format_metric(double value, int decimals, std::string_view unit) {
  if (!std::isfinite(value)) return "N/A";
  std::string text = fmt::format("{:.{}f}", value, decimals);
  if (!unit.empty()) fmt::format_to(std::back_inserter(text), " {}", unit);
  return text;
}

PowerSystemMetrics calculate_power_system_metrics(std::span<const double> time_series,
                                                  std::span<const double> values,
                                                  std::string_view metric_type,
                                                  std::string_view ner_method,
                                                  std::optional<double> final_value) {
  try {
    const double start_time = time_series.empty() ? 0.0 : time_series.front();
    const double end_time = time_series.empty() ? 10.0 : time_series.back();
    if (metric_type == "rise_settling") {
      if (ner_method == NER_233)
        return rise_settling_calc_simple(time_series, values, start_time, end_time);
      return rise_settling_calc_ner234(time_series, values, start_time, end_time, final_value);
    }
    if (metric_type == "recovery") {
      const bool pos_step = values.size() > 1 ? values.back() > values.front() : true;
      return P_recovery_time_simple(time_series, values, start_time, end_time, pos_step);
    }
    throw std::invalid_argument(fmt::format("Unknown metric type: {}", metric_type));
  } catch (const std::exception& error) {
    log_failure("calculate_power_system_metrics", error);
    return MetricsFailure{};
  }
}

RecoveryMetrics P_recovery_time_simple(std::span<const double> time_series,
                                       std::span<const double> values, double start_time,
                                       double /*end_time*/, bool pos_step) {
  try {
    const double target = at(values, values.size() - 1, "values") * 0.95;
    const std::size_t first = first_index(values.size(), [&](std::size_t i) {
      return pos_step ? values[i] >= target : values[i] <= target;
    });
    if (first == kNone) return RecoveryMetrics{kNotMeasured};
    return RecoveryMetrics{non_negative(at(time_series, first, "times") - start_time)};
  } catch (const std::exception& error) {
    log_failure("P_recovery_time_simple", error);
    return RecoveryMetrics{};
  }
}

RiseSettlingMetrics rise_settling_calc_simple(std::span<const double> time_series,
                                              std::span<const double> values, double start_time,
                                              double /*end_time*/) {
  try {
    const auto vn = relative_to_first(values);
    const std::size_t n = vn.size();
    const double s0 = vn[0];
    const double e = vn[n - 1];
    const auto [max_value, min_value] = extremes(vn, n);
    const bool rising = std::abs(max_value) > std::abs(min_value);
    const double max_change = (rising ? max_value : min_value) - s0;
    const double level_10 = s0 + max_change * 0.1;
    const double level_90 = s0 + max_change * 0.9;
    const auto crossing = level_crossings(time_series, vn, level_10, level_90, rising, start_time);

    const double sustained = e - s0;
    const double target = std::abs(sustained) < 0.5 * std::abs(max_change) ? max_change : sustained;
    const double band = target != 0.0 ? std::abs(target) * 0.1 : 0.01;
    const std::size_t k = last_index(n, [&](std::size_t i) { return std::abs(vn[i] - e) > band; });
    double settling = 0.0;
    if (std::isnan(band))
      settling = kNotMeasured;  // a NaN first or last sample leaves no band to settle in
    else if (k != kNone)
      settling = at(time_series, k + 1, "times") - at(time_series, 0, "times");

    const double first = values[0], last = values[n - 1];
    return RiseSettlingMetrics{
        non_negative(crossing.rise_time), non_negative(settling),
        RiseSettlingLevels{level_10 + first, level_90 + first, crossing.time_10, crossing.time_90,
                           start_time, last + band, last - band},
        std::string(NER_233)};
  } catch (const std::exception& error) {
    log_failure("rise_settling_calc_simple", error);
    return RiseSettlingMetrics{kNotMeasured, kNotMeasured, std::nullopt, std::string(NER_233)};
  }
}

RiseSettlingMetrics rise_settling_calc_ner234(std::span<const double> time_series,
                                              std::span<const double> values, double start_time,
                                              double /*end_time*/,
                                              std::optional<double> final_value) {
  try {
    const auto vn = relative_to_first(values);
    const std::size_t n = vn.size();
    const double first = values[0];
    const double final_level = final_value.value_or(values[n - 1]);
    const double sustained = final_level - first;

    if (std::abs(sustained) < 1e-10) {
      return RiseSettlingMetrics{0.0, 0.0,
                                 RiseSettlingLevels{first, first, start_time, start_time,
                                                    start_time, final_level, final_level},
                                 std::string(NER_234_PLUS)};
    }

    const bool rising = sustained > 0.0;
    const double level_10 = 0.1 * sustained;
    const double level_90 = 0.9 * sustained;
    const auto crossing = level_crossings(time_series, vn, level_10, level_90, rising, start_time);

    const double band = std::abs(sustained) * 0.1;
    const std::size_t k =
        last_index(n, [&](std::size_t i) { return std::abs(vn[i] - sustained) > band; });
    double settling = 0.0;
    if (std::isnan(band)) {
      settling = kNotMeasured;  // a NaN first sample or final value leaves no band
    } else if (k != kNone) {
      const std::size_t settled = k < n - 1 ? k + 1 : n - 1;
      settling = at(time_series, settled, "times") - at(time_series, 0, "times");
    }

    return RiseSettlingMetrics{
        non_negative(crossing.rise_time), non_negative(settling),
        RiseSettlingLevels{level_10 + first, level_90 + first, crossing.time_10, crossing.time_90,
                           start_time, final_level + band, final_level - band},
        std::string(NER_234_PLUS)};
  } catch (const std::exception& error) {
    log_failure("rise_settling_calc_ner234", error);
    return RiseSettlingMetrics{kNotMeasured, kNotMeasured, std::nullopt, std::string(NER_234_PLUS)};
  }
}

TableRiseSettlingMetrics rise_settling_calc(std::span<const double> series, double start_time,
                                            double /*end_time*/, bool max_change_override) {
  const auto vn = relative_to_first(series);
  const std::size_t n = vn.size();
  if (n < 2) throw std::invalid_argument("a column of one sample has no excursion to measure");
  const double s0 = vn[0];
  const double e = vn[n - 1];
  const auto [max_value, min_value] = extremes(vn, n - 1);  // the last sample takes no part
  const bool rising = std::abs(max_value) > std::abs(min_value);
  const double max_change = (rising ? max_value : min_value) - s0;
  const std::size_t i10 = first_crossing(vn, s0 + max_change * 0.1, rising);
  const std::size_t i90 = first_crossing(vn, s0 + max_change * 0.9, rising);

  const double sustained = e - s0;
  const bool use_max_change =
      std::abs(sustained) < 0.5 * std::abs(max_change) || max_change_override;
  const double target = use_max_change ? max_change : sustained;
  const double band = std::abs(target) * 0.1;
  const std::size_t k = last_index(n, [&](std::size_t i) { return std::abs(vn[i] - e) > band; });

  TableRiseSettlingMetrics out;
  out.rise_time =
      (i10 == kNone || i90 == kNone) ? 0.0 : static_cast<double>(i90) - static_cast<double>(i10);
  out.settling_time = (k == kNone || k == n - 1) ? 0.0 : static_cast<double>(k + 1);
  out.settling_window_corner = {0.0, series[n - 1] - 0.1 * target};
  out.settling_window_height = std::abs(target) * 0.2;
  out.pct10_value = i10 == kNone ? start_time : static_cast<double>(i10);
  out.pct90_value = i90 == kNone ? start_time : static_cast<double>(i90);
  out.start_time = start_time;
  out.settling_method = use_max_change ? "max change" : "sustained change";
  return out;
}

std::size_t find_first(std::span<const double> series, double target_value, bool pos_step) {
  const std::size_t i = first_index(series.size(), [&](std::size_t j) {
    return pos_step ? series[j] >= target_value : series[j] <= target_value;
  });
  if (i == kNone) throw std::invalid_argument("Couldn't find time!");
  return i;
}

std::size_t find_first_range(std::span<const double> series, double target_value_1,
                             double target_value_2, bool reverse) {
  double lower = std::min(target_value_1, target_value_2);
  double upper = std::max(target_value_1, target_value_2);
  if (reverse) std::swap(lower, upper);
  const std::size_t i = first_index(
      series.size(), [&](std::size_t j) { return lower <= series[j] && series[j] <= upper; });
  if (i == kNone) throw std::invalid_argument("Couldn't find time!");
  return i;
}

std::size_t find_settled(std::span<const double> series, double target_value, double end_value,
                         bool pos_step) {
  const double band = target_value * 0.1;
  const std::size_t i = last_index(series.size(), [&](std::size_t j) {
    const double v = series[j];
    const bool inside = pos_step ? (end_value - band <= v && v <= end_value + band)
                                 : (v <= end_value - band && v >= end_value + band);
    return !inside;
  });
  if (i == kNone) throw std::invalid_argument("No settling time found");
  return i;
}

TableRecoveryMetrics P_recovery_time(std::span<const double> series, double start_time,
                                     double end_time, bool pos_step) {
  const double reference = at(series, 0, "values");
  const std::size_t n = series.size();
  // numpy.linspace: n times from start to end, both included
  const auto time_at = [&](std::size_t i) {
    if (n == 1) return start_time;
    if (i == n - 1) return end_time;
    return start_time +
           static_cast<double>(i) * ((end_time - start_time) / static_cast<double>(n - 1));
  };

  const double target = reference * 0.95;
  const std::size_t first = first_index(
      n, [&](std::size_t i) { return pos_step ? series[i] >= target : series[i] <= target; });
  const double set_1 = first == kNone ? 0.0 : time_at(first) - start_time;

  const double upper = reference * 1.05, lower = reference * 0.95;
  const std::size_t last =
      last_index(n, [&](std::size_t i) { return series[i] > upper || series[i] < lower; });
  const double set_2 = last == kNone ? set_1 : time_at(last) - start_time;
  return {std::max(set_1, 0.0), std::max(set_2, 0.0)};
}

}  // namespace trazzo::analysis
