#pragma once
// The analysis modules a plot cell can run, one entry each, in menu order. An entry is all the
// program needs to know of a module: the kind the settings and saved files name it by, its
// menu entry, its settings keys with their defaults, its computation and results headers, its
// controls in the settings popup and what it draws on the cell. A new module is a folder under
// modules/ with those parts and one entry in module_registry.cpp, which names only functions of
// that folder.
//
// Every module's settings live in the cell's one settings record (analysis_config.hpp) after
// the shared ones, in the order of this table, and go through the same value codec of the
// workspace (analysis_io.hpp): a new module's keys come last, so files written before keep
// their layout.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plotting/analysis_config.hpp"
#include "plotting/modules/analysis_output.hpp"
#include "plotting/modules/module_overlay.hpp"

namespace trazzo::gui {
class Item;
}

namespace trazzo::plotting {

class AnalysisModuleHost;

// One key of the settings record and the value a new cell holds.
struct AnalysisSetting {
  std::string_view key;
  AnalysisValue default_value;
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
  // Builds the module's controls into the settings popup.
  void (*build_settings)(AnalysisModuleHost& cell, gui::Item& container);
  // What the module draws on `cell` (reference lines, a window, curves); made the first time
  // the module runs on the cell, then kept in line with the settings and the last result.
  std::unique_ptr<ModuleOverlay> (*make_overlay)(AnalysisModuleHost& cell);
};

// The keys every module shares, first in the record: whether a module runs, which one, the
// analysed series and the analysis window.
const std::vector<AnalysisSetting>& shared_analysis_settings();

const std::vector<AnalysisModule>& analysis_modules();
// None for a kind no entry has.
const AnalysisModule* find_analysis_module(std::string_view kind);
// The entry of `kind`; a kind no entry has (a file from elsewhere) runs as the first module.
const AnalysisModule& analysis_module(std::string_view kind);

}  // namespace trazzo::plotting
