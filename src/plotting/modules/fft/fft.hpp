#pragma once
// The FFT Dominant Frequency module: the strongest peaks of the analysed series' spectrum
// inside the window, its controls, and its floating spectrum window on the cell
// (fft_overlay.hpp).

#include <memory>
#include <string>
#include <vector>

#include "gui/item.hpp"
#include "plotting/analysis_config.hpp"
#include "plotting/modules/analysis_output.hpp"
#include "plotting/modules/module_overlay.hpp"

namespace trazzo::plotting {

class AnalysisModuleHost;
class FftOverlay;

AnalysisOutput compute_fft(const AnalysisSnapshot& snapshot);
std::vector<std::string> fft_table_labels(const AnalysisConfig& config);

void build_fft_settings(AnalysisModuleHost& cell, gui::Item& container);

std::unique_ptr<ModuleOverlay> make_fft_overlay(AnalysisModuleHost& cell);
// The spectrum window of `cell`: while the module runs there and "show_fft_plot" is on. The
// workspace saves its place under the cell record's "fft_overlay_pos" (analysis_io.hpp).
FftOverlay* fft_overlay(const AnalysisModuleHost& cell);

}  // namespace trazzo::plotting
