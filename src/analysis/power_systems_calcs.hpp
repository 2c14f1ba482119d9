#pragma once

#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Step-response measurements: rise and settling time under the NER 233 and
// NER 234+ rules, and the power recovery time.
namespace trazzo::analysis {

inline constexpr std::string_view NER_233 = "NER 233";
inline constexpr std::string_view NER_234_PLUS = "NER 234+";

// A metric that could not be measured (a failed measurement, a level or target
// that the samples never reach). Readers show it as "N/A", never as a zero.
inline constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

// The keys of the full record besides the two times.
struct RiseSettlingLevels {
  double pct10_value;     // "10% Value"
  double pct90_value;     // "90% Value"
  double pct10_time;      // "10% Time": the start time when the level is never reached
  double pct90_time;      // "90% Time"
  double start_time;      // "Start Time"
  double settling_upper;  // "Settling Upper"
  double settling_lower;  // "Settling Lower"
};

struct RiseSettlingMetrics {
  double rise_time = kNotMeasured;           // "Rise Time", seconds
  double settling_time = kNotMeasured;       // "Settling Time", seconds
  std::optional<RiseSettlingLevels> levels;  // absent in the short form of a failed rule
  std::string method;                        // "Method": NER_233 or NER_234_PLUS
};

struct RecoveryMetrics {
  double recovery_time = kNotMeasured;  // "Recovery Time", seconds
};

// What the entry point returns when it fails itself: no metric at all.
struct MetricsFailure {};

using PowerSystemMetrics = std::variant<RiseSettlingMetrics, RecoveryMetrics, MetricsFailure>;

// The record as (key, number) pairs in the record's key order, "Method" left out.
// The failure form lists "Rise Time", "Settling Time" and "Recovery Time", all not measured.
std::vector<std::pair<std::string, double>> metric_entries(const PowerSystemMetrics& metrics);

// Text of one measured number: fixed-point with the given decimals and the unit after
// a blank ("0.1000 s"), or "N/A" when the number is not finite.
std::string format_metric(double value, int decimals, std::string_view unit = {});

// Chooses the measurement: metric_type "rise_settling" (rule NER_233 exactly, any
// other rule name NER 234+) or "recovery". Never throws; failures are logged under
// "CALCS" and give MetricsFailure.
PowerSystemMetrics calculate_power_system_metrics(std::span<const double> time_series,
                                                  std::span<const double> values,
                                                  std::string_view metric_type = "rise_settling",
                                                  std::string_view ner_method = NER_234_PLUS,
                                                  std::optional<double> final_value = std::nullopt);

// Time from start_time to the first sample at or beyond 95 % of the last value.
RecoveryMetrics P_recovery_time_simple(std::span<const double> time_series,
                                       std::span<const double> values, double start_time,
                                       double end_time, bool pos_step = true);

// Levels from the largest excursion from the first sample, band around the last sample.
RiseSettlingMetrics rise_settling_calc_simple(std::span<const double> time_series,
                                              std::span<const double> values, double start_time,
                                              double end_time);

// Levels from the sustained change to the final value (given, else the last sample).
RiseSettlingMetrics rise_settling_calc_ner234(std::span<const double> time_series,
                                              std::span<const double> values, double start_time,
                                              double end_time,
                                              std::optional<double> final_value = std::nullopt);

// ---- routines over one column of samples, time counted in samples; they throw ----

struct TableRiseSettlingMetrics {
  double rise_time;                                  // "Rise Time", samples
  double settling_time;                              // "Settling Time", samples
  std::pair<double, double> settling_window_corner;  // "Settling Window" point (0, final - 0.1 T)
  double settling_window_height;                     // and height 0.2 |T|
  double pct10_value;           // "10% Value": position of the 10 % crossing, or start_time
  double pct90_value;           // "90% Value"
  double start_time;            // "Start Time"
  std::string settling_method;  // "max change" or "sustained change"
};

TableRiseSettlingMetrics rise_settling_calc(std::span<const double> series, double start_time = 2.0,
                                            double end_time = 12.0,
                                            bool max_change_override = false);

// Position of the first sample >= target (<= when pos_step is false); throws
// std::invalid_argument "Couldn't find time!" when there is none.
std::size_t find_first(std::span<const double> series, double target_value, bool pos_step = true);

// Position of the first sample between the two targets, ends included.
std::size_t find_first_range(std::span<const double> series, double target_value_1,
                             double target_value_2, bool reverse = false);

// Position of the last sample outside end_value +- 10 % of target_value; throws
// std::invalid_argument "No settling time found" when every sample is inside.
std::size_t find_settled(std::span<const double> series, double target_value, double end_value,
                         bool pos_step = true);

struct TableRecoveryMetrics {
  double recovery_time;    // "Recovery Time"
  double recovery_time_2;  // "Recovery Time 2"
};

TableRecoveryMetrics P_recovery_time(std::span<const double> series, double start_time = 2.25,
                                     double end_time = 12.0, bool pos_step = true);

}  // namespace trazzo::analysis
