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

#include "gui/item.hpp"
#include "plot/plot_item.hpp"
#include "plotting/analysis_config.hpp"
#include "plotting/modules/analysis_output.hpp"
#include "plotting/modules/module_overlay.hpp"

namespace trazzo::plotting {

class AnalysisModuleHost;

AnalysisOutput compute_rise_settling(const AnalysisSnapshot& snapshot);
std::vector<std::string> rise_settling_table_labels(const AnalysisConfig& config);
// The mean of the samples from Mean Start to the later window boundary (bounds inclusive);
// none when the mean window is not in force or holds no sample.
std::optional<double> mean_window_value(std::span<const double> x, std::span<const float> y,
                                        const AnalysisConfig& config, std::string_view module_type);

void build_rise_settling_settings(AnalysisModuleHost& cell, gui::Item& container);

std::unique_ptr<ModuleOverlay> make_reference_lines(AnalysisModuleHost& cell);
// The reference lines the module draws on `cell` for its last result; none while it does not
// run there.
std::vector<std::shared_ptr<plot::PlotInfLines>> reference_lines(const AnalysisModuleHost& cell);

}  // namespace trazzo::plotting
