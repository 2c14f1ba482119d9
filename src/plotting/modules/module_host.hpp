#pragma once
// What an analysis module's own parts (its overlay, its settings controls) reach of the host that
// runs it on a plot cell: the settings and the last result the cell shows, the cell's series and
// its drawing, the module's window lines and its edits, each one undo step. The cell's host
// (plotting/analysis_module_host.hpp) implements it; a module names nothing of the host beyond
// this.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/window.hpp"
#include "plot/plot_item.hpp"
#include "plotting/modules/analysis_config.hpp"
#include "plotting/modules/analysis_output.hpp"
#include "plotting/modules/module_overlay.hpp"

namespace trazzo::plotting {

class AnalysisWindowLines;
struct AnalysisModule;

class ModuleHost {
 public:
  // --- what the cell shows ---
  // The settings as the cell shows them (the live document's, for the cell).
  virtual const AnalysisConfig& analysis_config() const = 0;
  // The last shown result (whole; safe to read from any thread); none before the first.
  virtual std::shared_ptr<const AnalysisOutput> analysis_results() const = 0;
  // The series the module analyses while it is still a line or stairs series of the cell.
  virtual std::shared_ptr<plot::PlotSeries> selected_series() const = 0;
  // The line and stairs series of the cell, in child order.
  virtual std::vector<std::shared_ptr<plot::PlotSeries>> candidate_series() const = 0;
  // The results table window, or none.
  virtual std::shared_ptr<gui::Window> stats_overlay() const = 0;
  // The type key of the module, also while none is active.
  std::string analysis_module_type() const { return analysis_config().module_type(); }
  // What adding a module of `module_type` writes (the settings a new module starts from).
  virtual AnalysisValues activation_values(const std::string& module_type) const = 0;

  // --- the cell the module draws on ---
  virtual plot::Plot& cell_plot() const = 0;
  // Has the cell drawn again where a module's drawing changed.
  virtual void thaw() = 0;
  // What `module` draws on this cell; none before it first ran here.
  virtual ModuleOverlay* module_overlay(const AnalysisModule& module) const = 0;
  // Opens the settings popup while the cell lives (for a right click on a module's window).
  virtual std::function<void()> settings_opener() const = 0;
  // Opens the module's settings popup at the mouse pointer.
  virtual void show_analysis_settings_menu() = 0;
  // The lines of the window: Start, End and those the module adds.
  virtual AnalysisWindowLines& window_lines() = 0;

  // --- the module's edits ---
  // Writes settings into the cell's record of the live document, which shows them on the cell.
  virtual void write_settings(const AnalysisValues& values) = 0;
  // Writes the places of `module`'s lines that have none yet.
  virtual void place_lines_of(const AnalysisModule& module) = 0;
  // Gives the window lines the settings show and that have no time yet their default places.
  virtual void place_shown_window_lines() = 0;
  // One undo step each.
  virtual void dispatch_analysis_change(AnalysisValues changes,
                                        std::optional<AnalysisValues> prev = std::nullopt) = 0;
  virtual void set_table_command(bool show) = 0;

 protected:
  ModuleHost() = default;
  ~ModuleHost() = default;
};

}  // namespace trazzo::plotting
