#include "plotting/modules/module_registry.hpp"

#include <algorithm>

#include "analysis/power_systems_calcs.hpp"
#include "plotting/modules/damping/damping.hpp"
#include "plotting/modules/fft/fft.hpp"
#include "plotting/modules/rise_settling/rise_settling.hpp"

namespace trazzo::plotting {
namespace {

using I = std::int64_t;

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
              {"ner_method", std::string(analysis::NER_234_PLUS)},
              {"use_mean_window", true},
              {"mean_start_time", std::monostate{}},
          },
          compute_rise_settling,
          rise_settling_table_labels,
          build_rise_settling_settings,
          make_reference_lines};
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
      {"module_type", std::string(analysis_modules().front().kind)},
      {"selected_series", std::monostate{}},
      {"start_time", 0.0},
      {"end_time", 10.0},
  };
  return settings;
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

}  // namespace trazzo::plotting
