#pragma once
// The analysis-module machinery of a plot cell: its settings record, the module's life cycle
// (window lines, floating results table, reference lines, content observer), the background
// recompute whose overtaken results are dropped, and the settings popup. The results table is
// a top-level window of the viewport, not a child of the cell's tab, so the tab code hides,
// shows and deletes it explicitly when tabs change (see overlays.hpp).
//
// Every user-facing change goes through the analysis commands (one undo step per gesture);
// the commands call the engines here. Everything runs on the UI thread except the module's
// computation, which reads only a snapshot.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gui/window.hpp"
#include "plot/plot_item.hpp"
#include "plotting/analysis_config.hpp"
#include "plotting/modules/analysis_job.hpp"
#include "plotting/modules/analysis_output.hpp"
#include "plotting/modules/damping_overlay.hpp"
#include "plotting/modules/fft_overlay.hpp"
#include "plotting/modules/results_table.hpp"

namespace trazzo::plotting {

class AnalysisWindowLines;
class AnalysisContentObserver;

class AnalysisModuleHost {
 public:
  AnalysisModuleHost(const AnalysisModuleHost&) = delete;
  AnalysisModuleHost& operator=(const AnalysisModuleHost&) = delete;

  AnalysisConfig analysis_config;
  // Whether requests compute on the worker (true) or at once on the calling thread.
  bool analysis_async = true;

  bool has_analysis_module() const { return analysis_config.module_active(); }
  // The type key of the module, also while none is active.
  std::string analysis_module_type() const { return analysis_config.module_type(); }
  bool mean_window_active() const;

  // --- engines of the module commands ---
  void activate_analysis_module();
  // Tears the module down; its settings stay.
  void deactivate_analysis_module();
  // Builds what the settings ask for: the table only when `show_table`.
  void ensure_analysis_module(bool show_table = true);
  void toggle_stats_overlay();
  void ensure_mean_window_defaults();

  // --- seams of the module's own controls: one undo step each ---
  void dispatch_analysis_change(AnalysisValues changes,
                                std::optional<AnalysisValues> prev = std::nullopt);
  void set_table_command(bool show);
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
  std::shared_ptr<const AnalysisOutput> analysis_results() const;

  // --- results table ---
  // The results table window, or none.
  std::shared_ptr<gui::Window> stats_overlay() const;
  ResultsTable* results_table() const { return results_table_.get(); }
  void create_stats_overlay();
  void remove_stats_overlay();
  // The cell's floating windows, as the tab code switches between tabs.
  void hide_stats_overlay();
  void show_stats_overlay();

  // --- plot items of the module ---
  // The Start, End (and Mean Start) lines of the window.
  AnalysisWindowLines& window_lines();
  void sync_window_lines();
  // What each module draws on the cell, as the settings and the last result ask: the active
  // module's overlay up to date, every other module's taken down.
  void sync_module_overlays();
  // The Rise & Settling module's rise markers, start line and settling band of the last result;
  // none unless `active`.
  void update_reference_lines(bool active);
  const std::vector<std::shared_ptr<plot::PlotInfLines>>& analysis_lines() const {
    return analysis_lines_;
  }
  // The Damping module's mode fit and decay envelope; none unless `active`.
  void sync_damping_overlay(bool active);
  const DampingOverlay* damping_overlay() const { return damping_overlay_.get(); }
  // The FFT module's floating spectrum window, while `active` and "show_fft_plot" is on.
  void sync_fft_overlay(bool active);
  FftOverlay* fft_overlay() const { return fft_overlay_.get(); }
  // Colours the damping curves and the spectrum line from the current theme.
  void refresh_analysis_overlay_colors();

  // The series the module analyses while it is still a line or stairs series of the cell.
  std::shared_ptr<plot::PlotSeries> selected_series() const;
  // The line and stairs series of the cell, in child order.
  std::vector<std::shared_ptr<plot::PlotSeries>> candidate_series() const;
  // Keeps the selection valid after the cell's series changed, then recomputes.
  void on_plot_content_changed();
  bool analysis_observer_registered() const { return observer_ != nullptr; }

  // --- settings ---
  // Opens the module's settings popup at the mouse pointer.
  void show_analysis_settings_menu();
  // Builds the active module's settings into `container`.
  void build_analysis_settings_ui(gui::Item& container);

 protected:
  explicit AnalysisModuleHost(plot::Plot& plot);
  ~AnalysisModuleHost();

 private:
  void register_analysis_observer();
  void unregister_analysis_observer();
  void thaw();
  void drop_damping_overlay();
  // The colour of the analysed series, for the spectrum line.
  std::optional<plot::Rgba> fft_line_color() const;

  plot::Plot* plot_;  // the cell this mixin is part of
  std::unique_ptr<ResultsTable> results_table_;
  std::unique_ptr<AnalysisWindowLines> window_lines_;
  std::vector<std::shared_ptr<plot::PlotInfLines>> analysis_lines_;
  std::unique_ptr<DampingOverlay> damping_overlay_;
  // The X view the plot last reported to a damping overlay, kept for the next one.
  std::optional<DampingView> damping_view_;
  std::unique_ptr<FftOverlay> fft_overlay_;
  std::shared_ptr<AnalysisContentObserver> observer_;
  std::shared_ptr<const TableRows> analysis_rows_;
  // The label of the selection when last seen, to find it again once rebuilt.
  mutable std::string selected_label_;
  mutable std::mutex results_mutex_;
  std::shared_ptr<const AnalysisOutput> analysis_results_;
  // Cleared when the cell goes: results still on their way find no cell.
  std::shared_ptr<AnalysisModuleHost*> self_;
  AnalysisJob job_;
};

// The controls of each built-in module, for its entry in modules/module_registry.cpp.
void build_rise_settling_settings(AnalysisModuleHost& cell, gui::Item& container);
void build_fft_settings(AnalysisModuleHost& cell, gui::Item& container);
void build_damping_settings(AnalysisModuleHost& cell, gui::Item& container);

}  // namespace trazzo::plotting
