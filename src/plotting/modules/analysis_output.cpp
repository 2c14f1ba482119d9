#include "plotting/modules/analysis_output.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "plotting/modules/module_registry.hpp"

namespace trazzo::plotting {
namespace {

std::size_t char_count(std::string_view text) { return core::decode_utf8(text).size(); }

// The first `n` characters of an error text.
std::string first_chars(std::string_view text, std::size_t n) {
  const auto chars = core::decode_utf8(text);
  std::u32string head(chars.begin(),
                      chars.begin() + static_cast<std::ptrdiff_t>(std::min(n, chars.size())));
  return core::to_utf8(head);
}

std::pair<double, double> window_of(const AnalysisConfig& config) {
  const auto start = config.get("start_time");
  const auto end = config.get("end_time");
  if (!std::holds_alternative<double>(start) || !std::holds_alternative<double>(end))
    throw std::runtime_error("the analysis window is not set");
  const double a = std::get<double>(start), b = std::get<double>(end);
  return {std::min(a, b), std::max(a, b)};
}

// The samples inside the window, bounds inclusive, in their stored order.
struct WindowSamples {
  std::vector<double> x, y;
};

WindowSamples select_window(const data::downsample::XYData& xy, double lo, double hi) {
  WindowSamples out;
  const auto x = xy.x();
  const auto y = xy.y();
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] >= lo && x[i] <= hi) {
      out.x.push_back(x[i]);
      out.y.push_back(y[i]);
    }
  }
  return out;
}

std::int64_t whole(const AnalysisConfig& config, std::string_view key, std::int64_t fallback) {
  const auto value = config.get(key);
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value); d && std::isfinite(*d))
    return static_cast<std::int64_t>(*d);
  return fallback;
}

double real_or(const AnalysisConfig& config, std::string_view key, double fallback) {
  const auto value = config.get(key);
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  return fallback;
}

bool flag_or(const AnalysisConfig& config, std::string_view key, bool fallback) {
  const auto value = config.get(key);
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  return fallback;
}

std::string g_format(double value, int digits) { return fmt::format("{:.{}g}", value, digits); }

struct DampingColumn {
  std::string_view key;
  std::string_view header;
};
constexpr std::array<DampingColumn, 5> kDampingColumns{{{"damping_col_freq", "Hz"},
                                                        {"damping_col_ratio", "Damping %"},
                                                        {"damping_col_sigma", "Np/s"},
                                                        {"damping_col_halving", "Halving (s)"},
                                                        {"damping_col_amp", "Amplitude"}}};

std::string damping_cell(std::string_view key, const analysis::DampingMode& mode) {
  if (key == "damping_col_freq") return g_format(mode.freq_hz, 3);
  if (key == "damping_col_ratio") return fmt::format("{:.1f}", mode.damping_ratio);
  if (key == "damping_col_sigma") return g_format(mode.sigma, 3);
  if (key == "damping_col_halving")
    return std::isfinite(mode.halving_time_s) ? g_format(mode.halving_time_s, 3)
                                              : std::string("inf");
  return g_format(mode.amplitude, 3);
}

}  // namespace

const std::shared_ptr<const TableRows>& pending_rows() {
  static const auto rows = std::make_shared<const TableRows>(TableRows{{"Status", "Computing..."}});
  return rows;
}

bool mean_window_active(const AnalysisConfig& config, std::string_view module_type) {
  const auto ner = config.get("ner_method");
  const auto* method = std::get_if<std::string>(&ner);
  return module_type == RISE_SETTLING_KIND && flag_or(config, "use_mean_window", false) &&
         (!method || *method == analysis::NER_234_PLUS);
}

std::optional<double> mean_window_value(std::span<const double> x, std::span<const float> y,
                                        const AnalysisConfig& config,
                                        std::string_view module_type) {
  if (!mean_window_active(config, module_type)) return std::nullopt;
  const auto [lo, hi] = window_of(config);
  const auto mean_start = config.get("mean_start_time");
  const double m = std::holds_alternative<double>(mean_start) ? std::get<double>(mean_start)
                                                              : lo + 0.7 * (hi - lo);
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
    const auto [lo, hi] = window_of(config);
    const auto window = select_window(xy, lo, hi);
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
    if (final_value) rows.push_back({"Sustained Mean", g_format(*final_value, 4)});
    const std::string method = rise && !rise->method.empty() ? rise->method : ner_method;
    const double rise_time = rise ? rise->rise_time : analysis::kNotMeasured;
    const double settling_time = rise ? rise->settling_time : analysis::kNotMeasured;
    const auto& show = config;
    if (std::get<bool>(show.get("show_rise_time"))) {
      rows.push_back({"Rise Time", analysis::format_metric(rise_time, 4, "s")});
      out.method_label = method;
    }
    if (std::get<bool>(show.get("show_settling_time"))) {
      rows.push_back({"Settling Time", analysis::format_metric(settling_time, 4, "s")});
      out.method_label = method;
    }
    if (rise) {
      out.rise_settling = *rise;
    } else {
      out.rise_settling.emplace();
      out.rise_settling->method = method;
    }
  } catch (const std::exception& e) {
    core::get_logger("STATS_OVERLAY")
        .error(std::string("Error calculating plot stats: ") + e.what());
    std::cerr << "Error calculating plot stats: " << e.what() << '\n';
    rows.push_back({"Error", first_chars(e.what(), 50)});
  }
  return finish();
}

AnalysisOutput compute_fft(const AnalysisSnapshot& snapshot) {
  AnalysisOutput out;
  const auto status = [&](std::string text) {
    out.rows = std::make_shared<const TableRows>(TableRows{{"Status", std::move(text), ""}});
    return out;
  };
  try {
    if (!snapshot.series) return status("No series");
    if (snapshot.series->empty()) return status("No data");
    const auto [lo, hi] = window_of(snapshot.config);
    const auto window = select_window(*snapshot.series, lo, hi);
    if (window.x.size() < 4) return status("Too few points");
    const int max_peaks =
        static_cast<int>(std::max<std::int64_t>(1, whole(snapshot.config, "num_modes", 6)));
    auto spectrum = analysis::compute_fft_spectrum(window.x, window.y, max_peaks);
    if (!spectrum) return status("No spectrum");
    out.fft_spectrum = *spectrum;
    if (spectrum->peaks.empty()) return status("No modes found");
    TableRows rows;
    for (std::size_t i = 0; i < spectrum->peaks.size(); ++i) {
      const auto& peak = spectrum->peaks[i];
      rows.push_back({mode_name(i), g_format(peak.freq_hz, 3), g_format(peak.amplitude, 3)});
    }
    out.peaks = spectrum->peaks;
    out.rows = std::make_shared<const TableRows>(std::move(rows));
  } catch (const std::exception& e) {
    core::get_logger("FFT_OVERLAY").error(std::string("Error calculating FFT modes: ") + e.what());
    out = AnalysisOutput{};
    out.rows =
        std::make_shared<const TableRows>(TableRows{{"Error", first_chars(e.what(), 50), ""}});
  }
  return out;
}

AnalysisOutput compute_damping(const AnalysisSnapshot& snapshot) {
  AnalysisOutput out;
  const auto& config = snapshot.config;
  const auto status = [&](std::string text) {
    TableRow row{"Status", std::move(text)};
    const auto n = damping_table_labels(config).size();
    for (std::size_t i = 2; i < n; ++i) row.emplace_back();
    out = AnalysisOutput{};
    out.rows = std::make_shared<const TableRows>(TableRows{std::move(row)});
    return out;
  };
  try {
    if (!snapshot.series) return status("No series");
    if (snapshot.series->empty()) return status("No data");
    const auto [lo, hi] = window_of(config);
    const auto window = select_window(*snapshot.series, lo, hi);
    if (window.x.size() < 10) return status("Too few points");
    const auto result = analysis::analyze_damping_modes(
        window.y, window.x, real_or(config, "damping_energy_thresh", 99.0),
        static_cast<int>(std::max<std::int64_t>(2, whole(config, "damping_mode_limit", 20))),
        real_or(config, "damping_min_freq", 0.1), real_or(config, "damping_max_freq", 50.0));
    if (!result) return status("No modes found");
    const double strongest = result->modes.front().amplitude;
    const auto listed =
        static_cast<std::size_t>(std::max<std::int64_t>(1, whole(config, "damping_num_modes", 3)));
    analysis::DampingResult kept{result->t0, result->mean, {}};
    for (const auto& mode : result->modes)
      if (mode.amplitude > 0.001 * strongest && kept.modes.size() < listed)
        kept.modes.push_back(mode);
    if (kept.modes.empty()) return status("No modes found");
    TableRows rows;
    for (std::size_t i = 0; i < kept.modes.size(); ++i) {
      TableRow row{mode_name(i)};
      for (const auto& column : kDampingColumns)
        if (flag_or(config, column.key, true))
          row.push_back(damping_cell(column.key, kept.modes[i]));
      rows.push_back(std::move(row));
    }
    out.damping_modes = std::move(kept);
    out.rows = std::make_shared<const TableRows>(std::move(rows));
  } catch (const std::exception& e) {
    core::get_logger("DAMPING_OVERLAY")
        .error(std::string("Error calculating damping modes: ") + e.what());
    return status(first_chars(e.what(), 50));
  }
  return out;
}

AnalysisOutput compute_analysis(const AnalysisSnapshot& snapshot) {
  AnalysisOutput out = analysis_module(snapshot.module_type).compute(snapshot);
  out.module_type = snapshot.module_type;
  return out;
}

std::string mode_name(std::size_t index) {
  return index == 0 ? std::string("Dominant") : fmt::format("Mode {}", index + 1);
}

std::vector<std::string> damping_table_labels(const AnalysisConfig& config) {
  std::vector<std::string> labels{"Mode"};
  for (const auto& column : kDampingColumns)
    if (flag_or(config, column.key, true)) labels.emplace_back(column.header);
  return labels;
}

std::vector<std::string> rise_settling_table_labels(const AnalysisConfig&) { return {"", "Value"}; }

std::vector<std::string> fft_table_labels(const AnalysisConfig&) {
  return {"Mode", "Hz", "Amplitude"};
}

std::vector<std::string> table_labels(std::string_view module_type, const AnalysisConfig& config) {
  return analysis_module(module_type).table_labels(config);
}

int table_window_height(const TableRows& rows) {
  return static_cast<int>(rows.size() + 1) * 26 + 14;
}

int table_window_width(const std::vector<std::string>& labels, const TableRows& rows) {
  std::size_t width = 16;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    std::size_t longest = char_count(labels[i]);
    for (const auto& row : rows)
      if (i < row.size()) longest = std::max(longest, char_count(row[i]));
    width += longest * 8 + 18;
  }
  return static_cast<int>(width);
}

std::vector<std::string> series_choice_labels(const std::vector<SeriesName>& series,
                                              int max_chars) {
  std::vector<std::string> names;
  std::map<std::string, std::set<std::optional<std::string>>> files_by_name;
  for (const auto& s : series) {
    names.push_back(s.label.empty() ? std::string("Unnamed Series") : s.label);
    files_by_name[names.back()].insert(s.file_label);
  }
  std::vector<std::string> first;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const auto& file = series[i].file_label;
    std::string suffix;
    if (files_by_name[names[i]].size() > 1 && file && !file->empty() &&
        names[i].find(*file) == std::string::npos)
      suffix = " \u00b7 " + core::elide_middle(*file, std::max(8, max_chars / 3));
    const int room = std::max(8, max_chars - static_cast<int>(char_count(suffix)));
    first.push_back(core::elide_middle(names[i], room) + suffix);
  }
  std::map<std::string, int> seen;
  std::vector<std::string> out;
  for (const auto& label : first) {
    const int n = ++seen[label];
    if (n == 1) {
      out.push_back(label);
      continue;
    }
    const std::string counter = fmt::format(" ({})", n);
    out.push_back(
        core::elide_middle(label, std::max(8, max_chars - static_cast<int>(char_count(counter)))) +
        counter);
  }
  return out;
}

std::string series_choice_tooltip(const SeriesName& series) {
  const std::string name = series.label.empty() ? std::string("Unnamed Series") : series.label;
  if (series.file_label && !series.file_label->empty() &&
      name.find(*series.file_label) == std::string::npos)
    return name + "\n" + *series.file_label;
  return name;
}

}  // namespace trazzo::plotting
