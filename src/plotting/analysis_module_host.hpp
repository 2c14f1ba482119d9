#pragma once
// The analysis-module machinery of a plot cell that every module shares: its settings record,
// the module's life cycle (window lines, floating results table, the module's overlay, content
// observer), the background recompute whose overtaken results are dropped, and the settings
// popup. What a module computes, draws and offers as controls is its own, in its folder under
// modules/; those parts reach the host through its face ModuleHost (modules/module_host.hpp).
// The results table is a top-level window of the viewport, not a child of the cell's tab, so
// the tab code hides, shows and deletes it explicitly when tabs change (see overlays.hpp).
//
// Every user-facing change goes through the analysis commands (one undo step per gesture);
// the commands call the engines here. Everything runs on the UI thread except the module's
// computation, which reads only a snapshot.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gui/window.hpp"
#include "plot/plot_item.hpp"
#include "plotting/modules/analysis_config.hpp"
#include "plotting/modules/analysis_job.hpp"
#include "plotting/modules/analysis_output.hpp"
#include "plotting/modules/module_host.hpp"
#include "plotting/modules/module_overlay.hpp"
#include "plotting/modules/results_table.hpp"
#include "plotting/plot_cell.hpp"

namespace trazzo::plotting {

class AnalysisWindowLines;
class AnalysisContentObserver;
struct AnalysisModule;

// Every cell makes its host through the maker this sets (PlotCell::module_host_maker); the
// program sets it as it starts, before its first cell.
void install_module_hosts();

class AnalysisModuleHost final : public ModuleHost {
 public:
  explicit AnalysisModuleHost(PlotCell& cell);
  ~AnalysisModuleHost();
  AnalysisModuleHost(const AnalysisModuleHost&) = delete;
  AnalysisModuleHost& operator=(const AnalysisModuleHost&) = delete;

  // The settings as the cell shows them: what the live document holds for the cell, which the
  // binder shows here through show_settings (plotting/document_binder.hpp). Write them through
  // write_settings.
  const AnalysisConfig& analysis_config() const final { return analysis_config_; }
  // Whether requests compute on the worker (true) or at once on the calling thread.
  bool analysis_async = true;

  bool has_analysis_module() const { return analysis_config_.module_active(); }

  // --- the settings in the live document ---
  // Writes settings into the cell's record of the live document, which shows them here.
  void write_settings(const AnalysisValues& values) final;
  // What adding a module of `module_type` writes: the type, the module on with its lines shown,
  // the first series when none is chosen, a window inside the X range while it still has its
  // defaults, and the places of every module's lines.
  AnalysisValues activation_values(const std::string& module_type) const final;
  // Shows settings the record now holds, the one write of the settings the cell shows (the
  // binder's): builds the module where it came or changed its kind
  // (with the results table when the record shows it) and tears it down where it went, else
  // recomputes, showing or hiding the table where the edit set that (`results_table`). While
  // a rebuilt cell waits for its layout it only takes the values.
  void show_settings(const AnalysisValues& values, bool results_table = false);
  // Shows or hides the results table as the record now asks.
  void show_results_table(bool shown);
  // A rebuilt cell builds its module once its tab is laid out (analysis_module_host_io.cpp).
  void defer_module_build(bool defer) { defer_build_ = defer; }

  // --- engines of the module's life cycle ---
  // Builds what the settings ask for: the table only when `show_table`.
  void ensure_analysis_module(bool show_table = true);
  void toggle_stats_overlay();
  // Gives the window lines the module's settings show and that have no time yet their
  // default places.
  void place_shown_window_lines() final;
  // Writes the places of `module`'s lines that have none yet.
  void place_lines_of(const AnalysisModule& module) final;

  // --- seams of the module's own controls: one undo step each ---
  void dispatch_analysis_change(AnalysisValues changes,
                                std::optional<AnalysisValues> prev = std::nullopt) final;
  void set_table_command(bool show) final;
  void remove_module_command();

  // --- recompute ---
  // Asks for a recompute and returns at once.
  void update_stats_overlay();
  // Computes and shows the result before returning.
  void update_stats_overlay_now();
  // Makes the published results match the current settings.
  void flush_analysis();
  AnalysisJob& analysis_job() { return job_; }
  AnalysisSnapshot analysis_snapshot() const;
  // Shows a background result unless a newer one was shown, or the module went away.
  void apply_analysis_if_newer(std::uint64_t generation, AnalysisOutput output);
  void apply_analysis(AnalysisOutput output);
  // The last shown result (whole; safe to read from any thread); none before the first.
  std::shared_ptr<const AnalysisOutput> analysis_results() const final;

  // --- results table ---
  // The results table window, or none.
  std::shared_ptr<gui::Window> stats_overlay() const final;
  ResultsTable* results_table() const { return results_table_.get(); }
  void create_stats_overlay();
  void remove_stats_overlay();
  // The cell's floating windows, as the tab code switches between tabs.
  void hide_stats_overlay();
  void show_stats_overlay();

  // --- plot items of the module ---
  // The lines of the window: Start, End and those the module adds.
  AnalysisWindowLines& window_lines() final;
  void sync_window_lines();
  // What each module draws on the cell, as the settings and the last result ask: the active
  // module's overlay up to date, every other module's taken down.
  void sync_module_overlays();
  // What `module` draws on this cell; none before it first ran here.
  ModuleOverlay* module_overlay(const AnalysisModule& module) const final;
  // The floating windows of the modules' overlays, in the order the screen stacks them.
  std::vector<std::shared_ptr<gui::Window>> module_windows() const;
  // Colours the overlays and the results table from the current theme.
  void refresh_analysis_overlay_colors();
  // The cell the module draws on.
  plot::Plot& cell_plot() const final { return *cell_; }
  // Has the cell drawn again where a module's drawing changed.
  void thaw() final;
  // Opens the settings popup while the cell lives (for a right click on a module's window).
  std::function<void()> settings_opener() const final;

  // The series the module analyses while it is still a line or stairs series of the cell.
  std::shared_ptr<plot::PlotSeries> selected_series() const final;
  // The line and stairs series of the cell, in child order.
  std::vector<std::shared_ptr<plot::PlotSeries>> candidate_series() const final;
  // Recomputes after the cell's series changed; the edit that took the module's series away
  // chose its next (hand_on_analysed_series, modules/analysis_config.hpp).
  void on_plot_content_changed();
  bool analysis_observer_registered() const { return observer_ != nullptr; }

  // --- settings ---
  // Opens the module's settings popup at the mouse pointer.
  void show_analysis_settings_menu() final;
  // Builds the active module's settings into `container`.
  void build_analysis_settings_ui(gui::Item& container);

 private:
  void register_analysis_observer();
  void unregister_analysis_observer();
  // Whether the cell's record shows the results table.
  bool table_shown() const;
  // Takes down what the module built, once the settings shown have it off.
  void tear_down_module();

  PlotCell* cell_;  // the cell owns its host
  AnalysisConfig analysis_config_;
  std::unique_ptr<ResultsTable> results_table_;
  std::unique_ptr<AnalysisWindowLines> window_lines_;
  // One per module of the registry, in its order; each made the first time its module runs.
  std::vector<std::unique_ptr<ModuleOverlay>> overlays_;
  std::shared_ptr<AnalysisContentObserver> observer_;
  std::shared_ptr<const TableRows> analysis_rows_;
  bool defer_build_ = false;
  mutable std::mutex results_mutex_;
  std::shared_ptr<const AnalysisOutput> analysis_results_;
  // Cleared when the cell goes: results still on their way find no cell.
  std::shared_ptr<AnalysisModuleHost*> self_;
  AnalysisJob job_;
};

// The whole host of `cell`'s analysis module: every cell's host is one (install_module_hosts).
AnalysisModuleHost& analysis_host(const PlotCell& cell);

}  // namespace trazzo::plotting
