#include "plotting/analysis_config.hpp"

#include <algorithm>

#include "analysis/power_systems_calcs.hpp"

namespace trazzo::plotting {
namespace {

AnalysisValues defaults() {
  using I = std::int64_t;
  return {
      {"module_active", false},
      {"module_type", std::string("rise_settling")},
      {"selected_series", std::monostate{}},
      {"start_time", 0.0},
      {"end_time", 10.0},
      {"show_rise_time", true},
      {"show_settling_time", true},
      {"show_10_line", true},
      {"show_90_line", true},
      {"show_start_line", true},
      {"show_settling_window", true},
      {"show_lines", true},
      {"ner_method", std::string(analysis::NER_234_PLUS)},
      {"use_mean_window", true},
      {"mean_start_time", std::monostate{}},
      {"num_modes", I{6}},
      {"show_fft_plot", true},
      {"damping_energy_thresh", 99.0},
      {"damping_mode_limit", I{20}},
      {"damping_min_freq", 0.1},
      {"damping_max_freq", 50.0},
      {"damping_num_modes", I{3}},
      {"damping_col_freq", true},
      {"damping_col_ratio", true},
      {"damping_col_sigma", true},
      {"damping_col_halving", true},
      {"damping_col_amp", true},
      {"show_damping_fit", true},
      {"show_damping_envelope", true},
      {"damping_mode_index", I{0}},
  };
}

const AnalysisValue* find(const AnalysisValues& values, std::string_view key) {
  const auto it =
      std::find_if(values.begin(), values.end(), [&](const auto& kv) { return kv.first == key; });
  return it == values.end() ? nullptr : &it->second;
}

}  // namespace

std::string_view module_title(std::string_view module_type) {
  if (module_type == "rise_settling") return "Rise & Settling Time";
  if (module_type == "fft") return "FFT Dominant Frequency";
  if (module_type == "damping") return "Damping";
  return {};
}

AnalysisConfig::AnalysisConfig() : values_(defaults()) {}

AnalysisValue AnalysisConfig::get(std::string_view key) const {
  const auto* value = find(values_, key);
  return value ? *value : AnalysisValue{};
}

void AnalysisConfig::set(std::string_view key, AnalysisValue value) {
  auto it =
      std::find_if(values_.begin(), values_.end(), [&](const auto& kv) { return kv.first == key; });
  if (it != values_.end())
    it->second = std::move(value);
  else
    values_.emplace_back(std::string(key), std::move(value));
}

void AnalysisConfig::update(const AnalysisValues& values) {
  for (const auto& [key, value] : values) set(key, value);
}

bool AnalysisConfig::flag(std::string_view key) const {
  const auto value = get(key);
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  const auto* fallback = find(defaults(), key);
  return fallback && std::holds_alternative<bool>(*fallback) && std::get<bool>(*fallback);
}

double AnalysisConfig::real(std::string_view key) const {
  const auto value = get(key);
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  const auto* fallback = find(defaults(), key);
  return fallback && std::holds_alternative<double>(*fallback) ? std::get<double>(*fallback) : 0.0;
}

std::string AnalysisConfig::text(std::string_view key) const {
  const auto value = get(key);
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  const auto* fallback = find(defaults(), key);
  return fallback && std::holds_alternative<std::string>(*fallback)
             ? std::get<std::string>(*fallback)
             : std::string();
}

}  // namespace trazzo::plotting
