#pragma once
// What one run of a plot cell's analysis module reads and produces. A snapshot holds a copy
// of the cell's settings and the full-resolution data of the analysed series (shared, never
// copied); the module's computation turns it into an output: the results table's rows, the
// structured results the reference lines and the add-on interface read, and each module's
// extra (method label, spectrum, modes). Computing is pure and safe on any thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/matrix_pencil.hpp"
#include "analysis/power_systems_calcs.hpp"
#include "analysis/query_calculations.hpp"
#include "data/downsample/xy_data.hpp"
#include "plotting/analysis_config.hpp"

namespace trazzo::plotting {

using TableRow = std::vector<std::string>;
using TableRows = std::vector<TableRow>;

// The placeholder shown until a first background result arrives; recognised by identity.
const std::shared_ptr<const TableRows>& pending_rows();

// The most characters of a series label in the "Series" flyout.
inline constexpr int SERIES_LABEL_MAX_CHARS = 36;

struct AnalysisSnapshot {
  AnalysisConfig config;
  std::string module_type{RISE_SETTLING_KIND};
  // The selected series' samples; null when no series is selected.
  data::downsample::XYPtr series;
};

struct AnalysisOutput {
  std::string module_type;
  std::shared_ptr<const TableRows> rows = std::make_shared<const TableRows>();
  // Rise & Settling: the metrics of a computation that ended without a failure.
  std::optional<analysis::RiseSettlingMetrics> rise_settling;
  std::optional<std::string> method_label;
  // FFT: the listed peaks and the spectrum (also without peaks).
  std::vector<analysis::SpectrumPeak> peaks;
  std::optional<analysis::FftSpectrum> fft_spectrum;
  // Damping: the listed modes.
  std::optional<analysis::DampingResult> damping_modes;
};

// The NER 234+ mean window is in force: Rise & Settling, "use_mean_window" on, rule NER 234+.
bool mean_window_active(const AnalysisConfig& config, std::string_view module_type);
// The mean of the samples from Mean Start to the later window boundary (bounds inclusive);
// none when the mean window is not in force or holds no sample.
std::optional<double> mean_window_value(std::span<const double> x, std::span<const float> y,
                                        const AnalysisConfig& config, std::string_view module_type);

AnalysisOutput compute_rise_settling(const AnalysisSnapshot& snapshot);
AnalysisOutput compute_fft(const AnalysisSnapshot& snapshot);
AnalysisOutput compute_damping(const AnalysisSnapshot& snapshot);
// The computation of the snapshot's module, with module_type filled in.
AnalysisOutput compute_analysis(const AnalysisSnapshot& snapshot);

// The results table's column headers of a module.
std::vector<std::string> table_labels(std::string_view module_type, const AnalysisConfig& config);
std::vector<std::string> rise_settling_table_labels(const AnalysisConfig& config);
std::vector<std::string> fft_table_labels(const AnalysisConfig& config);
std::vector<std::string> damping_table_labels(const AnalysisConfig& config);
// The name of a listed mode by its position: "Dominant", then "Mode 2", "Mode 3", ...
std::string mode_name(std::size_t index);
// Size estimates in logical units, from character counts alone.
int table_window_height(const TableRows& rows);
int table_window_width(const std::vector<std::string>& labels, const TableRows& rows);

// One short, distinct label per series for the "Series" flyout: (label, file label or none).
struct SeriesName {
  std::string label;
  std::optional<std::string> file_label;
};
std::vector<std::string> series_choice_labels(const std::vector<SeriesName>& series,
                                              int max_chars = SERIES_LABEL_MAX_CHARS);
// The tooltip of a flyout entry: the full name, and the file label when the name lacks it.
std::string series_choice_tooltip(const SeriesName& series);

}  // namespace trazzo::plotting
