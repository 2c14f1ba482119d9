#pragma once
// The Damping module: the oscillation modes of the analysed series inside the window by the
// matrix pencil method (frequency, damping, decay, amplitude), its controls, and the chosen
// mode's fit and decay envelope drawn on the cell (damping_overlay.hpp).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/matrix_pencil.hpp"
#include "gui/item.hpp"
#include "plotting/modules/analysis_config.hpp"
#include "plotting/modules/analysis_output.hpp"
#include "plotting/modules/module_overlay.hpp"

namespace trazzo::plotting {

class ModuleHost;
class DampingOverlay;

// What "module_type" holds for the module.
inline constexpr std::string_view DAMPING_KIND = "damping";

// The listed modes of the module's result in `output`, at least one; none when no mode was
// found or for another module's result.
const analysis::DampingResult* damping_results(const AnalysisOutput& output);

AnalysisOutput compute_damping(const AnalysisSnapshot& snapshot);
// "Mode", then the header of each column the settings keep.
std::vector<std::string> damping_table_labels(const AnalysisConfig& config);
// "t0", "mean" and "modes": each listed mode's numbers.
ResultFields damping_result_fields(const AnalysisOutput& output);

void build_damping_settings(ModuleHost& cell, gui::Item& container);

std::unique_ptr<ModuleOverlay> make_damping_overlay(ModuleHost& cell);
// The mode curves on `cell`: while the module runs there with a mode found and a curve asked for.
const DampingOverlay* damping_overlay(const ModuleHost& cell);

}  // namespace trazzo::plotting
