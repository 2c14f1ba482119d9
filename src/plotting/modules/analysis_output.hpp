#pragma once
// What one run of a plot cell's analysis module reads and produces. A snapshot holds a copy
// of the cell's settings and the full-resolution data of the analysed series (shared, never
// copied); the module's computation turns it into an output: the results table's rows, which
// every module gives, and the module's own results, which only its folder knows the type of.
// Computing is pure and safe on any thread.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "data/downsample/xy_data.hpp"
#include "plotting/modules/analysis_config.hpp"

namespace trazzo::plotting {

using TableRow = std::vector<std::string>;
using TableRows = std::vector<TableRow>;

// The placeholder shown until a first background result arrives; recognised by identity.
const std::shared_ptr<const TableRows>& pending_rows();

// The most characters of a series label in the "Series" flyout.
inline constexpr int SERIES_LABEL_MAX_CHARS = 36;

struct AnalysisSnapshot {
  AnalysisConfig config;
  std::string module_type = default_module_type();
  // The selected series' samples; null when no series is selected.
  data::downsample::XYPtr series;
};

struct AnalysisOutput {
  std::string module_type;
  std::shared_ptr<const TableRows> rows = std::make_shared<const TableRows>();
  // What the module's computation found, of a type of the module's own; empty when it found
  // nothing to show. Only the module's folder reads it, through a typed accessor there (a
  // std::any_cast, which gives none for another module's results). A std::any rather than a
  // base class or a variant, so that this shared header names no module and a new module's
  // results need no registration beyond its entry.
  std::any results;
};

// The results of a module as the add-on interface hands them on: named values in the order
// the module lists them, each a number, a text or a list of records of named numbers.
using ResultNumbers = std::vector<std::pair<std::string, double>>;
using ResultValue = std::variant<double, std::string, std::vector<ResultNumbers>>;
using ResultFields = std::vector<std::pair<std::string, ResultValue>>;

// The computation of the snapshot's module, with module_type filled in.
AnalysisOutput compute_analysis(const AnalysisSnapshot& snapshot);
// The results table's column headers of a module.
std::vector<std::string> table_labels(std::string_view module_type, const AnalysisConfig& config);

// ---- what the modules' computations share ----

// The analysis window as (lower, upper) bound; throws when the settings hold no window.
std::pair<double, double> analysis_window(const AnalysisConfig& config);
// The samples inside a window, bounds inclusive, in their stored order.
struct WindowSamples {
  std::vector<double> x, y;
};
WindowSamples samples_in_window(const data::downsample::XYData& xy, double lo, double hi);
// Reads of a setting that take a whole number for a real and a real for a whole number, and
// `fallback` for a value of another kind. A whole number comes within `lo` to `hi`, the range
// its control offers.
std::int64_t setting_whole(const AnalysisConfig& config, std::string_view key,
                           std::int64_t fallback, std::int64_t lo, std::int64_t hi);
double setting_real(const AnalysisConfig& config, std::string_view key, double fallback);
bool setting_flag(const AnalysisConfig& config, std::string_view key, bool fallback);
// A number as the results tables show it: `digits` significant digits.
std::string significant(double value, int digits);
// The first `n` characters of a text (an error's, for a table cell).
std::string first_chars(std::string_view text, std::size_t n);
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
