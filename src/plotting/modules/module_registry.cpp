#include "plotting/modules/module_registry.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "analysis/power_systems_calcs.hpp"
#include "gui/context_menu.hpp"
#include "plotting/modules/damping/damping.hpp"
#include "plotting/modules/fft/fft.hpp"
#include "plotting/modules/rise_settling/rise_settling.hpp"

namespace trazzo::plotting {
namespace {

using I = std::int64_t;

std::optional<std::string> no_table_heading(const AnalysisOutput&) { return std::nullopt; }

std::vector<std::string_view> module_kinds() {
  std::vector<std::string_view> kinds;
  for (const auto& module : analysis_modules()) kinds.push_back(module.kind);
  return kinds;
}

AnalysisModule rise_settling() {
  return {RISE_SETTLING_KIND,
          "Rise & Settling Time",
          {
              {"show_rise_time", true},
              {"show_settling_time", true},
              {"show_10_line", true},
              {"show_90_line", true},
              {"show_start_line", true},
              {"show_settling_window", true},
              {"show_lines", true},
              {"ner_method",
               std::string(analysis::NER_234_PLUS),
               {analysis::NER_234_PLUS, analysis::NER_233}},
              {"use_mean_window", true},
              {"mean_start_time", std::monostate{}},
          },
          compute_rise_settling,
          rise_settling_table_labels,
          rise_settling_table_heading,
          rise_settling_result_fields,
          build_rise_settling_settings,
          make_reference_lines,
          {MEAN_START_LINE},
          mean_window_in_force};
}

AnalysisModule fft() {
  return {FFT_KIND,
          "FFT Dominant Frequency",
          {
              {"num_modes", I{6}},
              {"show_fft_plot", true},
          },
          compute_fft,
          fft_table_labels,
          no_table_heading,
          fft_result_fields,
          build_fft_settings,
          make_fft_overlay};
}

AnalysisModule damping() {
  return {DAMPING_KIND,
          "Damping",
          {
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
          },
          compute_damping,
          damping_table_labels,
          no_table_heading,
          damping_result_fields,
          build_damping_settings,
          make_damping_overlay};
}

}  // namespace

const std::vector<AnalysisModule>& analysis_modules() {
  static const std::vector<AnalysisModule> modules{rise_settling(), fft(), damping()};
  return modules;
}

const std::vector<AnalysisSetting>& shared_analysis_settings() {
  static const std::vector<AnalysisSetting> settings{
      {"module_active", false},
      {"module_type", default_module_type(), module_kinds()},
      {"selected_series", std::monostate{}},
      {"start_time", 0.0},
      {"end_time", 10.0},
  };
  return settings;
}

const std::vector<WindowLine>& shared_window_lines() {
  static const std::vector<WindowLine> lines{{"start_time", "Start", "analysis_start", 0.0},
                                             {"end_time", "End", "analysis_end", 1.0}};
  return lines;
}

const AnalysisModule* find_analysis_module(std::string_view kind) {
  const auto& modules = analysis_modules();
  const auto it = std::find_if(modules.begin(), modules.end(),
                               [kind](const AnalysisModule& m) { return m.kind == kind; });
  return it == modules.end() ? nullptr : &*it;
}

const AnalysisModule& analysis_module(std::string_view kind) {
  const auto* module = find_analysis_module(kind);
  return module ? *module : analysis_modules().front();
}

namespace {

// The entry of `key` among the shared entries, else among those of the first module that has
// one.
template <typename Entry>
const Entry* find_by_key(std::string_view key, const std::vector<Entry>& shared,
                         std::vector<Entry> AnalysisModule::*of_module) {
  const auto in = [key](const std::vector<Entry>& entries) -> const Entry* {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [key](const Entry& entry) { return entry.key == key; });
    return it == entries.end() ? nullptr : &*it;
  };
  if (const auto* entry = in(shared)) return entry;
  for (const auto& module : analysis_modules())
    if (const auto* entry = in(module.*of_module)) return entry;
  return nullptr;
}

}  // namespace

const AnalysisSetting* find_analysis_setting(std::string_view key) {
  return find_by_key(key, shared_analysis_settings(), &AnalysisModule::settings);
}

const WindowLine* find_window_line(std::string_view key) {
  return find_by_key(key, shared_window_lines(), &AnalysisModule::window_lines);
}

std::vector<WindowLine> shown_window_lines(const AnalysisConfig& config, std::string_view kind) {
  auto lines = shared_window_lines();
  const auto* module = find_analysis_module(kind);
  if (module && module->shows_window_lines && module->shows_window_lines(config))
    lines.insert(lines.end(), module->window_lines.begin(), module->window_lines.end());
  return lines;
}

double shown_window_time(double t, bool time_axis) {
  if (!std::isfinite(t)) return t;
  if (time_axis) {
    const auto [text, designator] = gui::format_datetime_field(t);
    return gui::parse_datetime_field(text, designator).value_or(t);
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), window_time_format, t);
  return std::strtod(text.data(), nullptr);
}

void place_window_lines(AnalysisConfig& config, const AnalysisModule& module, bool time_axis) {
  const double a = config.real("start_time"), b = config.real("end_time");
  const double lo = std::min(a, b), hi = std::max(a, b);
  for (const auto& line : module.window_lines)
    if (std::holds_alternative<std::monostate>(config.get(line.key)))
      config.set(line.key, shown_window_time(lo + line.default_share * (hi - lo), time_axis));
}

}  // namespace trazzo::plotting
