#include "plotting/query/query_stats.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "analysis/matrix_pencil.hpp"
#include "analysis/power_systems_calcs.hpp"
#include "analysis/query_calculations.hpp"
#include "analysis/query_window.hpp"
#include "core/logging.hpp"
#include "core/utf8.hpp"
#include "plotting/series/draw_data.hpp"

namespace trazzo::plotting {

namespace {

constexpr std::size_t kStepResponseMinPoints = 11;
constexpr std::size_t kLabelChars = 50;
constexpr std::size_t kMaxTextLength = 2000;

bool usable_time(double value) { return std::isfinite(value) && value >= 0.0; }

// Runs one metric step; a failure is logged after `prefix` and leaves the record as it was.
template <class F>
void metric_step(const char* prefix, F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    core::error_logger().error(std::string(prefix) + e.what());
  }
}

std::optional<double> rise_settling_time(std::span<const double> x, std::span<const double> y,
                                         std::string_view rule, bool settling) {
  const auto metrics = analysis::calculate_power_system_metrics(x, y, "rise_settling", rule);
  const auto* record = std::get_if<analysis::RiseSettlingMetrics>(&metrics);
  if (!record) return std::nullopt;
  const double value = settling ? record->settling_time : record->rise_time;
  core::debug_logger().debug("{} time ({}) calculated: {}s", settling ? "Settling" : "Rise", rule,
                             value);
  return usable_time(value) ? std::optional(value) : std::nullopt;
}

void add_step_response_metrics(QueryMetrics& m, std::span<const double> x,
                               std::span<const double> y, const analysis::QuerySettings& s,
                               const std::string& label) {
  const std::size_t n = x.size();
  if (n < kStepResponseMinPoints) return;
  auto& log = core::debug_logger();
  if (s.show_rise_time_ner233 || s.show_rise_time_ner234) {
    log.debug("Calculating rise time for {} with {} points", label, n);
    metric_step("Error calculating rise time: ", [&] {
      if (s.show_rise_time_ner233)
        m.rise_time_ner233_s = rise_settling_time(x, y, analysis::NER_233, false);
      if (s.show_rise_time_ner234)
        m.rise_time_ner234_s = rise_settling_time(x, y, analysis::NER_234_PLUS, false);
    });
  }
  if (s.show_recovery_time) {
    log.debug("Calculating recovery time for {} with {} points", label, n);
    metric_step("Error calculating recovery time: ", [&] {
      const auto metrics = analysis::calculate_power_system_metrics(x, y, "recovery");
      if (const auto* record = std::get_if<analysis::RecoveryMetrics>(&metrics)) {
        log.debug("Recovery time calculated: {}s", record->recovery_time);
        if (usable_time(record->recovery_time)) m.recovery_time_s = record->recovery_time;
      }
    });
  }
  if (s.show_settling_time_ner233 || s.show_settling_time_ner234) {
    log.debug("Calculating settling time for {} with {} points", label, n);
    metric_step("Error calculating settling time: ", [&] {
      if (s.show_settling_time_ner233)
        m.settling_time_ner233_s = rise_settling_time(x, y, analysis::NER_233, true);
      if (s.show_settling_time_ner234)
        m.settling_time_ner234_s = rise_settling_time(x, y, analysis::NER_234_PLUS, true);
    });
  }
}

// Whether a series' full-resolution X ascends (no NaN), found once per data snapshot, so that
// a query cuts its X range by bisection and copies only the points of that range.
class SortedXCache {
 public:
  bool x_sorted(const plot::PlotSeries& series, const XYPtr& data) {
    std::erase_if(entries_, [](const auto& entry) { return entry.second.source.expired(); });
    auto& entry = entries_[series.uid()];
    if (entry.source.lock() != data) {
      const auto x = data->x();
      bool sorted = x.empty() || !std::isnan(x[0]);
      for (std::size_t i = 1; sorted && i < x.size(); ++i) sorted = x[i - 1] <= x[i];
      entry = {data, sorted};
    }
    return entry.sorted;
  }

 private:
  struct Entry {
    std::weak_ptr<const data::downsample::XYData> source;
    bool sorted = false;
  };
  std::map<std::uint64_t, Entry> entries_;
};

// The series' points in [x_min, x_max] (all of them when X is not sorted) in the form the query
// window reads; the series keeps Y in single precision.
analysis::SeriesPointsPtr candidate_points(const plot::PlotSeries& series, const XYPtr& data,
                                           double x_min, double x_max) {
  static SortedXCache sorted_cache;
  const auto x = data->x();
  const auto y = data->y();
  std::size_t first = 0, last = x.size();
  if (sorted_cache.x_sorted(series, data)) {
    first = static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), x_min) - x.begin());
    last = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), x_max) - x.begin());
    last = std::max(first, last);
  }
  auto points = std::make_shared<analysis::SeriesPoints>();
  points->x.assign(x.begin() + static_cast<std::ptrdiff_t>(first),
                   x.begin() + static_cast<std::ptrdiff_t>(last));
  points->y.assign(y.begin() + static_cast<std::ptrdiff_t>(first),
                   y.begin() + static_cast<std::ptrdiff_t>(last));
  return points;
}

void store(QueryResults& results, const std::string& label, QueryMetrics metrics) {
  for (auto& [name, record] : results) {
    if (name == label) {
      record = std::move(metrics);
      return;
    }
  }
  results.emplace_back(label, std::move(metrics));
}

}  // namespace

std::optional<QueryMetrics> query_metrics(std::span<const double> x, std::span<const double> y,
                                          const analysis::QuerySettings& s,
                                          const std::string& label) {
  const auto stats = analysis::compute_statistics(y);
  if (!stats) {
    core::debug_logger().debug("Invalid values, skipping");
    return std::nullopt;
  }
  QueryMetrics m;
  m.min = stats->min;
  m.max = stats->max;
  m.mean = stats->mean;
  m.count = stats->count;
  m.std = stats->std;
  if (s.show_delta) m.delta = stats->delta;
  metric_step("Error calculating advanced metrics: ", [&] {
    if (s.show_window_width || s.show_frequency) {
      if (const auto window = analysis::compute_window_metrics(x)) {
        if (s.show_window_width) m.window_width_s = window->window_width_s;
        if (s.show_frequency) m.frequency_hz = window->frequency_hz;
      }
    }
    if (s.show_ramp_rate) m.ramp_rate = analysis::compute_ramp_rate(x, y);
    if (s.show_rms) m.rms = analysis::compute_rms(y);
    add_step_response_metrics(m, x, y, s, label);
    core::debug_logger().debug("Damping Ratio setting={}, subset len={}",
                               s.show_damping_ratio ? "True" : "False", x.size());
  });
  if (s.show_damping_ratio && x.size() >= 2) {
    metric_step("Error calculating damping ratio: ", [&] {
      if (const auto damping = analysis::analyze_damping(y, x)) {
        m.damping_ratio = damping->damping_ratio;
        m.damping_freq_hz = damping->frequency;
      }
    });
  }
  if (s.show_fft && x.size() >= 2) {
    metric_step("Error calculating FFT: ", [&] {
      if (const auto fft = analysis::compute_fft(x, y)) {
        if (fft->no_dominant) {
          m.fft_no_dominant = true;
        } else {
          m.dominant_freq_hz = fft->dominant_freq_hz;
          m.fft_magnitude = fft->fft_magnitude;
        }
      }
    });
  }
  return m;
}

QueryResults query_plot(const plot::Plot& plot, double x_min, double x_max, double y_min,
                        double y_max) {
  QueryResults results;
  try {
    auto& log = core::debug_logger();
    std::vector<std::shared_ptr<plot::PlotSeries>> lines;
    for (const auto& child : plot.children()) {
      auto series = std::dynamic_pointer_cast<plot::PlotSeries>(child);
      if (!series || !series->enabled()) continue;
      const auto kind = series->kind();
      if (kind != plot::ItemKind::Line && kind != plot::ItemKind::Scatter &&
          kind != plot::ItemKind::Stairs)
        continue;
      if (draw_data_of(*series)) lines.push_back(std::move(series));
    }
    log.debug("Found {} lines to query", lines.size());
    log.debug("Query bounds: x=[{}, {}], y=[{}, {}]", x_min, x_max, y_min, y_max);
    const auto& settings = analysis::query_settings();
    for (const auto& line : lines) {
      const std::string label(line->display_label());
      try {
        const auto draw_data = draw_data_of(*line);
        const XYPtr data = draw_data->normal_series();
        if (!draw_data->df() || !data) continue;
        analysis::QueryIndexSlot slot;
        const auto inside = analysis::query_window(
            slot, candidate_points(*line, data, x_min, x_max), x_min, x_max, y_min, y_max);
        if (!inside) continue;
        log.debug("  {}: {} points inside bounds", label, inside->x.size());
        if (auto metrics = query_metrics(inside->x, inside->y, settings, label)) {
          log.debug("Storing results for {}", label);
          store(results, label, std::move(*metrics));
        }
      } catch (const std::exception& e) {
        core::error_logger().error("Error querying data for line {}: {}", label, e.what());
      }
    }
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error in _query_data_in_bounds: ") + e.what());
    return {};
  }
  return results;
}

namespace {

std::string first_chars(const std::string& text, std::size_t count) {
  const auto code_points = core::decode_utf8(text);
  if (code_points.size() <= count) return text;
  return core::to_utf8(std::u32string(code_points.begin(),
                                      code_points.begin() + static_cast<std::ptrdiff_t>(count)));
}

void add_series_lines(std::vector<std::string>& lines, const std::string& label,
                      const QueryMetrics& m, int dp, const analysis::QuerySettings& s) {
  const auto fixed = [dp](double value) { return fmt::format("{:.{}f}", value, dp); };
  const auto optional_line = [&](const std::optional<double>& value, const char* prefix,
                                 const char* suffix) {
    if (value) lines.push_back(prefix + fixed(*value) + suffix);
  };
  lines.push_back(first_chars(label, kLabelChars) + ":");
  if (s.show_min) lines.push_back("  Min: " + fixed(m.min));
  if (s.show_max) lines.push_back("  Max: " + fixed(m.max));
  if (s.show_mean) lines.push_back("  Mean: " + fixed(m.mean));
  if (s.show_count) lines.push_back(fmt::format("  Count: {}", m.count));
  if (s.show_std && m.count > 1) lines.push_back("  Std: " + fixed(m.std));
  optional_line(m.delta, "  Delta: ", " pk-pk");
  optional_line(m.window_width_s, "  Window Width: ", "s");
  optional_line(m.frequency_hz, "  Window Frequency: ", "Hz");
  optional_line(m.ramp_rate, "  Ramp Rate: ", " units/s");
  optional_line(m.rms, "  RMS: ", "");
  optional_line(m.rise_time_ner233_s, "  Rise Time (NER 233): ", "s");
  optional_line(m.rise_time_ner234_s, "  Rise Time (NER 234+): ", "s");
  optional_line(m.recovery_time_s, "  Recovery Time: ", "s");
  optional_line(m.settling_time_ner233_s, "  Settling Time (NER 233): ", "s");
  optional_line(m.settling_time_ner234_s, "  Settling Time (NER 234+): ", "s");
  if (m.damping_ratio) {
    const std::string frequency =
        m.damping_freq_hz ? fmt::format(" @ {:.2f}Hz", *m.damping_freq_hz) : "";
    lines.push_back(fmt::format("  Damping Ratio: {:.1f}%{}", *m.damping_ratio, frequency));
  }
  if (m.dominant_freq_hz)
    lines.push_back(fmt::format("  Dominant Freq: {:.2f}Hz", *m.dominant_freq_hz));
  else if (m.fft_no_dominant)
    lines.push_back("  Dominant Freq: N/A");
}

}  // namespace

std::string format_query_results(const QueryResults& results, int decimals,
                                 const analysis::QuerySettings& settings) {
  std::vector<std::string> lines;
  for (const auto& [label, metrics] : results) {
    try {
      add_series_lines(lines, label, metrics, decimals, settings);
    } catch (const std::exception& e) {
      core::error_logger().error("Error formatting metrics for {}: {}", label, e.what());
      lines.push_back(label + ": Error displaying metrics");
    }
  }
  const std::string text = fmt::format("{}", fmt::join(lines, "\n"));
  const std::string cut = first_chars(text, kMaxTextLength);
  return cut.size() < text.size() ? cut + "..." : text;
}

}  // namespace trazzo::plotting
