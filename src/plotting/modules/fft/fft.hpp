#pragma once
// The FFT Dominant Frequency module: the strongest peaks of the analysed series' spectrum
// inside the window, its controls, and its floating spectrum window on the cell
// (fft_overlay.hpp).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/query_calculations.hpp"
#include "gui/item.hpp"
#include "plotting/modules/analysis_config.hpp"
#include "plotting/modules/analysis_output.hpp"
#include "plotting/modules/module_overlay.hpp"

namespace trazzo::plotting {

class ModuleHost;
class FftOverlay;

// What "module_type" holds for the module.
inline constexpr std::string_view FFT_KIND = "fft";

// The spectrum of the module's result in `output`, its listed peaks strongest first (also
// none); none without a spectrum or for another module's result.
const analysis::FftSpectrum* fft_results(const AnalysisOutput& output);

AnalysisOutput compute_fft(const AnalysisSnapshot& snapshot);
std::vector<std::string> fft_table_labels(const AnalysisConfig& config);
// "peaks": each peak's frequency and amplitude; a spectrum without peaks gives the empty list.
ResultFields fft_result_fields(const AnalysisOutput& output);

void build_fft_settings(ModuleHost& cell, gui::Item& container);

std::unique_ptr<ModuleOverlay> make_fft_overlay(ModuleHost& cell);
// The spectrum window of `cell`: while the module runs there and "show_fft_plot" is on. The
// workspace saves its place under the cell record's "fft_overlay_pos"
// (analysis_module_host_io.hpp).
FftOverlay* fft_overlay(const ModuleHost& cell);

}  // namespace trazzo::plotting
