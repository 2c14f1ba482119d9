#pragma once
// The analysis modules a plot cell can run, one entry each, in menu order. An entry is all the
// program needs to know of a module: the kind the settings and saved files name it by, its
// menu entry, its settings keys with their defaults, its computation, results headers and
// results, its controls in the settings popup, the window lines it adds and what it draws on
// the cell. A new module is a folder under modules/ with those parts and one entry in
// module_registry.cpp, which names only functions of that folder.
//
// Every module's settings live in the cell's one settings record (analysis_config.hpp) after
// the shared ones, in the order of this table, and go through the same value codec of the
// workspace (analysis_module_host_io.hpp): a new module's keys come last, so files written before
// keep their layout.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plotting/modules/analysis_config.hpp"
#include "plotting/modules/analysis_output.hpp"
#include "plotting/modules/module_host.hpp"
#include "plotting/modules/module_overlay.hpp"

namespace trazzo::gui {
class Item;
}

namespace trazzo::plotting {

// One key of the settings record and the value a new cell holds.
struct AnalysisSetting {
  std::string_view key;
  AnalysisValue default_value;
  // The texts a text setting may hold; empty: any text.
  std::vector<std::string_view> choices = {};
};

// A line of the cell's analysis window, dragged on the cell and set in the settings popup.
struct WindowLine {
  // The settings key of its time; a real once the line is shown.
  std::string_view key;
  // Its tag on the cell ("Start"); the popup's time field adds " Time".
  std::string_view label;
  // The theme's colour role of the line; the axis tag's is the role with "_active" appended.
  std::string_view color_role;
  // Where a line without a time yet is placed: the share of the window from its lower bound.
  double default_share;
};

struct AnalysisModule {
  // What "module_type" holds, saved files keep and the add-on API takes; never renamed.
  std::string_view kind;
  // The module's entry in the plot menu and the heading of its settings popup.
  std::string_view title;
  // The module's own keys, in the order the record keeps them.
  std::vector<AnalysisSetting> settings;
  // Pure; runs on a worker.
  AnalysisOutput (*compute)(const AnalysisSnapshot& snapshot);
  // The results table's column headers.
  std::vector<std::string> (*table_labels)(const AnalysisConfig& config);
  // The header a result gives the table's first column in place of its label; none keeps it.
  std::optional<std::string> (*table_heading)(const AnalysisOutput& output);
  // The result's values for the add-on interface; none for a result without the module's own.
  ResultFields (*result_fields)(const AnalysisOutput& output);
  // Builds the module's controls into the settings popup.
  void (*build_settings)(ModuleHost& cell, gui::Item& container);
  // What the module draws on `cell` (reference lines, a window, curves); made the first time
  // the module runs on the cell, then kept in line with the settings and the last result.
  std::unique_ptr<ModuleOverlay> (*make_overlay)(ModuleHost& cell);
  // The window lines the module adds to Start and End, each with a key of its settings, and
  // whether the settings show them now.
  std::vector<WindowLine> window_lines = {};
  bool (*shows_window_lines)(const AnalysisConfig& config) = nullptr;
};

// The keys every module shares, first in the record: whether a module runs, which one, the
// analysed series and the analysis window.
const std::vector<AnalysisSetting>& shared_analysis_settings();

// The lines of the analysis window every module shows: Start and End, at the bounds the
// settings "start_time" and "end_time" hold.
const std::vector<WindowLine>& shared_window_lines();

const std::vector<AnalysisModule>& analysis_modules();
// The key's entry, shared or a module's; none for a key no entry has.
const AnalysisSetting* find_analysis_setting(std::string_view key);
// None for a kind no entry has.
const AnalysisModule* find_analysis_module(std::string_view kind);
// The entry of `kind`; a kind no entry has (a file from elsewhere) runs as the first module.
const AnalysisModule& analysis_module(std::string_view kind);

// The window line of a settings key, shared or a module's; none for a key of no line.
const WindowLine* find_window_line(std::string_view key);
// The window lines of a cell running `kind` with `config`: the shared ones, then the module's
// own while its settings show them. A kind no entry has shows only the shared ones.
std::vector<WindowLine> shown_window_lines(const AnalysisConfig& config, std::string_view kind);
// How the settings show a window line's time on an axis of numbers; a time axis shows the
// date and time to the microsecond.
inline constexpr const char* window_time_format = "%.6g";
// `t` as the settings show it, read back: a default place taken at that precision is the time
// a user reads in the settings and on the line's tag, and the one the analysis uses.
double shown_window_time(double t, bool time_axis);

// Gives each of the module's window lines that has no time yet its default place (as shown,
// on a time axis when `time_axis`).
void place_window_lines(AnalysisConfig& config, const AnalysisModule& module, bool time_axis);

}  // namespace trazzo::plotting
