#include "plotting/modules/analysis_output.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "plotting/modules/module_registry.hpp"

namespace trazzo::plotting {
namespace {

std::size_t char_count(std::string_view text) { return core::decode_utf8(text).size(); }

}  // namespace

std::string first_chars(std::string_view text, std::size_t n) {
  const auto chars = core::decode_utf8(text);
  std::u32string head(chars.begin(),
                      chars.begin() + static_cast<std::ptrdiff_t>(std::min(n, chars.size())));
  return core::to_utf8(head);
}

std::pair<double, double> analysis_window(const AnalysisConfig& config) {
  const auto start = config.get("start_time");
  const auto end = config.get("end_time");
  if (!std::holds_alternative<double>(start) || !std::holds_alternative<double>(end))
    throw std::runtime_error("the analysis window is not set");
  const double a = std::get<double>(start), b = std::get<double>(end);
  return {std::min(a, b), std::max(a, b)};
}

WindowSamples samples_in_window(const data::downsample::XYData& xy, double lo, double hi) {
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

std::int64_t setting_whole(const AnalysisConfig& config, std::string_view key,
                           std::int64_t fallback, std::int64_t lo, std::int64_t hi) {
  const auto value = config.get(key);
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::clamp(*i, lo, hi);
  if (const auto* d = std::get_if<double>(&value); d && std::isfinite(*d))
    return static_cast<std::int64_t>(
        std::clamp(std::trunc(*d), static_cast<double>(lo), static_cast<double>(hi)));
  return fallback;
}

double setting_real(const AnalysisConfig& config, std::string_view key, double fallback) {
  const auto value = config.get(key);
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  return fallback;
}

bool setting_flag(const AnalysisConfig& config, std::string_view key, bool fallback) {
  const auto value = config.get(key);
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  return fallback;
}

std::string significant(double value, int digits) { return fmt::format("{:.{}g}", value, digits); }

const std::shared_ptr<const TableRows>& pending_rows() {
  static const auto rows = std::make_shared<const TableRows>(TableRows{{"Status", "Computing..."}});
  return rows;
}

AnalysisOutput compute_analysis(const AnalysisSnapshot& snapshot) {
  AnalysisOutput out = analysis_module(snapshot.module_type).compute(snapshot);
  out.module_type = snapshot.module_type;
  return out;
}

std::string mode_name(std::size_t index) {
  return index == 0 ? std::string("Dominant") : fmt::format("Mode {}", index + 1);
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
