#pragma once
// The analysis-module side of a plot cell: its settings record, whether a module is active,
// and the floating results table of the module. The table is a top-level window of the
// viewport, not a child of the cell's tab, so the tab code hides, shows and deletes it
// explicitly when tabs change (see overlays.hpp). The modules' calculations fill the table.

#include <memory>
#include <string>

#include "gui/window.hpp"
#include "plot/plot_item.hpp"
#include "plotting/analysis_config.hpp"

namespace trazzo::plotting {

class AnalysisWindowLines;

class StatsOverlayMixin {
 public:
  StatsOverlayMixin(const StatsOverlayMixin&) = delete;
  StatsOverlayMixin& operator=(const StatsOverlayMixin&) = delete;

  AnalysisConfig analysis_config;

  bool has_analysis_module() const { return analysis_config.module_active(); }
  // The type key of the module, also while none is active.
  std::string analysis_module_type() const { return analysis_config.module_type(); }

  // The results table window, or none.
  const std::shared_ptr<gui::Window>& stats_overlay() const { return stats_overlay_; }
  void create_stats_overlay();
  void remove_stats_overlay();

  // Fills in the defaults a fresh module needs and builds it with its table.
  void activate_analysis_module();
  // Tears the module down; its settings stay.
  void deactivate_analysis_module();
  // Builds what the settings ask for: the table only when `show_table`.
  void ensure_analysis_module(bool show_table = true);
  // Shows the current settings and results in the table, and the window lines at the
  // current window.
  void update_stats_overlay();
  // The Start, End (and Mean Start) lines of the window; none while no module is active.
  AnalysisWindowLines& window_lines();

  // The cell's floating windows, as the tab code switches between tabs.
  void hide_stats_overlay();
  void show_stats_overlay();

  // The series the module analyses while it is still a series of the cell.
  std::shared_ptr<plot::PlotSeries> selected_series() const;

 protected:
  explicit StatsOverlayMixin(plot::Plot& plot);
  ~StatsOverlayMixin();

 private:
  plot::Plot* plot_;  // the cell this mixin is part of
  std::shared_ptr<gui::Window> stats_overlay_;
  std::unique_ptr<AnalysisWindowLines> window_lines_;
};

}  // namespace trazzo::plotting
