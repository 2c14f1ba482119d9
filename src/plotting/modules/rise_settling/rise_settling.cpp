#include "plotting/modules/rise_settling/rise_settling.hpp"

#include <algorithm>
#include <exception>
#include <iostream>

#include "core/logging.hpp"

namespace trazzo::plotting {

const RiseSettlingResults* rise_settling_results(const AnalysisOutput& output) {
  return std::any_cast<RiseSettlingResults>(&output.results);
}

bool mean_window_in_force(const AnalysisConfig& config) {
  const auto ner = config.get("ner_method");
  const auto* method = std::get_if<std::string>(&ner);
  return setting_flag(config, "use_mean_window", false) &&
         (!method || *method == analysis::NER_234_PLUS);
}

std::optional<double> mean_window_value(std::span<const double> x, std::span<const float> y,
                                        const AnalysisConfig& config,
                                        std::string_view module_type) {
  if (module_type != RISE_SETTLING_KIND || !mean_window_in_force(config)) return std::nullopt;
  const auto [lo, hi] = analysis_window(config);
  const auto mean_start = config.get(MEAN_START_LINE.key);
  const double m = std::holds_alternative<double>(mean_start)
                       ? std::get<double>(mean_start)
                       : lo + MEAN_START_LINE.default_share * (hi - lo);
  const double a = std::min(m, hi), b = std::max(m, hi);
  double sum = 0.0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    if (x[i] >= a && x[i] <= b) {
      sum += static_cast<double>(y[i]);
      ++n;
    }
  }
  if (n == 0) return std::nullopt;
  return sum / static_cast<double>(n);
}

AnalysisOutput compute_rise_settling(const AnalysisSnapshot& snapshot) {
  AnalysisOutput out;
  TableRows rows;
  RiseSettlingResults results;
  const auto finish = [&] {
    out.rows = std::make_shared<const TableRows>(std::move(rows));
    return out;
  };
  try {
    if (!snapshot.series) {
      rows.push_back({"Status", "No series"});
      return finish();
    }
    const auto& xy = *snapshot.series;
    if (xy.empty()) {
      rows.push_back({"Status", "No data"});
      return finish();
    }
    const auto& config = snapshot.config;
    const auto [lo, hi] = analysis_window(config);
    const auto window = samples_in_window(xy, lo, hi);
    if (window.x.size() < 2) {
      rows.push_back({"Status", "Too few points"});
      return finish();
    }
    const auto ner = config.get("ner_method");
    const std::string ner_method = std::holds_alternative<std::string>(ner)
                                       ? std::get<std::string>(ner)
                                       : std::string(analysis::NER_234_PLUS);
    const auto final_value = mean_window_value(xy.x(), xy.y(), config, snapshot.module_type);
    const auto metrics = analysis::calculate_power_system_metrics(
        window.x, window.y, "rise_settling", ner_method, final_value);
    const auto* rise = std::get_if<analysis::RiseSettlingMetrics>(&metrics);
    if (final_value) rows.push_back({"Sustained Mean", significant(*final_value, 4)});
    const std::string method = rise && !rise->method.empty() ? rise->method : ner_method;
    const double rise_time = rise ? rise->rise_time : analysis::kNotMeasured;
    const double settling_time = rise ? rise->settling_time : analysis::kNotMeasured;
    const auto& show = config;
    if (std::get<bool>(show.get("show_rise_time"))) {
      rows.push_back({"Rise Time", analysis::format_metric(rise_time, 4, "s")});
      results.method_label = method;
    }
    if (std::get<bool>(show.get("show_settling_time"))) {
      rows.push_back({"Settling Time", analysis::format_metric(settling_time, 4, "s")});
      results.method_label = method;
    }
    if (rise)
      results.metrics = *rise;
    else
      results.metrics.method = method;
    out.results = std::move(results);
  } catch (const std::exception& e) {
    core::get_logger("STATS_OVERLAY")
        .error(std::string("Error calculating plot stats: ") + e.what());
    std::cerr << "Error calculating plot stats: " << e.what() << '\n';
    rows.push_back({"Error", first_chars(e.what(), 50)});
  }
  return finish();
}

std::vector<std::string> rise_settling_table_labels(const AnalysisConfig&) { return {"", "Value"}; }

std::optional<std::string> rise_settling_table_heading(const AnalysisOutput& output) {
  const auto* results = rise_settling_results(output);
  return results ? results->method_label : std::nullopt;
}

ResultFields rise_settling_result_fields(const AnalysisOutput& output) {
  const auto* results = rise_settling_results(output);
  if (!results) return {};
  const auto& metrics = results->metrics;
  ResultFields fields{{"Rise Time", metrics.rise_time}, {"Settling Time", metrics.settling_time}};
  if (const auto& levels = metrics.levels)
    fields.insert(fields.end(), {{"10% Value", levels->pct10_value},
                                 {"90% Value", levels->pct90_value},
                                 {"10% Time", levels->pct10_time},
                                 {"90% Time", levels->pct90_time},
                                 {"Start Time", levels->start_time},
                                 {"Settling Upper", levels->settling_upper},
                                 {"Settling Lower", levels->settling_lower}});
  fields.emplace_back("Method", results->method_label.value_or(metrics.method));
  return fields;
}

}  // namespace trazzo::plotting
