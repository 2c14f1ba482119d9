#pragma once
// The Rise & Settling Time module: the rise and settling times of the analysed series' step
// inside the window (by NER 234+, optionally against the mean of a sustained window, or NER
// 233), its controls, and its reference lines on the cell (10 % and 90 % rise markers, the
// start line, the settling band).

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/power_systems_calcs.hpp"
#include "gui/item.hpp"
#include "plot/plot_item.hpp"
#include "plotting/modules/analysis_config.hpp"
#include "plotting/modules/analysis_output.hpp"
#include "plotting/modules/module_overlay.hpp"
#include "plotting/modules/module_registry.hpp"

namespace trazzo::plotting {

class ModuleHost;

// What "module_type" holds for the module.
inline constexpr std::string_view RISE_SETTLING_KIND = "rise_settling";

// The results of a computation that ended without a failure.
struct RiseSettlingResults {
  analysis::RiseSettlingMetrics metrics;
  // The rule that measured, over the table's first column while it lists a time.
  std::optional<std::string> method_label;
};
// The module's results in `output`; none for a failed computation or another module's.
const RiseSettlingResults* rise_settling_results(const AnalysisOutput& output);

AnalysisOutput compute_rise_settling(const AnalysisSnapshot& snapshot);
std::vector<std::string> rise_settling_table_labels(const AnalysisConfig& config);
std::optional<std::string> rise_settling_table_heading(const AnalysisOutput& output);
// The times and levels, and "Method".
ResultFields rise_settling_result_fields(const AnalysisOutput& output);

// The line from which the NER 234+ mean window averages to the later window bound.
inline constexpr WindowLine MEAN_START_LINE{"mean_start_time", "Mean Start", "analysis_mean_start",
                                            0.7};
// The mean window is in force: "use_mean_window" on under rule NER 234+.
bool mean_window_in_force(const AnalysisConfig& config);
// The mean of the samples from Mean Start to the later window boundary (bounds inclusive);
// none when `module_type` is not this module's, the mean window is not in force or it holds
// no sample.
std::optional<double> mean_window_value(std::span<const double> x, std::span<const float> y,
                                        const AnalysisConfig& config, std::string_view module_type);

void build_rise_settling_settings(ModuleHost& cell, gui::Item& container);

std::unique_ptr<ModuleOverlay> make_reference_lines(ModuleHost& cell);
// The reference lines the module draws on `cell` for its last result; none while it does not
// run there.
std::vector<std::shared_ptr<plot::PlotInfLines>> reference_lines(const ModuleHost& cell);

}  // namespace trazzo::plotting
