#pragma once
// The saved form of a plot cell's analysis module: its settings, with the analysed series
// named by label and occurrence (item ids do not outlive the program), and where its floating
// windows (results table, FFT spectrum) stood. Rebuilding merges the settings into the cell
// at once and puts the windows back a moment later, once the rebuilt plots have been laid out.
//
// Window places are stored in logical pixels (display pixels divided by the window's dpi);
// the fractional station inside the cell is what lasts across other window sizes.

#include <memory>
#include <vector>

#include "gui/window.hpp"
#include "plotting/modules/results_table.hpp"
#include "plotting/plot_widget.hpp"
#include "workspace/records.hpp"

namespace trazzo::workspace {

// The cell's settings as plain values; the selected series becomes null, followed by
// `selected_series_label` and `selected_series_occurrence` when it is a series with a label.
Json serialize_analysis_config(const plotting::PlotWidget& cell);

// Where one floating window stands: `docked`, the station `fx`/`fy`, and `x`/`y` (from the
// drawn window, else from the place kept while it was hidden). Never fails on a window
// without state; may be empty.
Json overlay_logical_pos(const gui::Window& window, const plotting::FloatingWindowState& state, float dpi);

// The places of the cell's results table (with `visible`) and spectrum window, each followed
// by `logical`; none for a window the cell does not have.
struct OverlayPlaces {
  std::optional<Json> stats;
  std::optional<Json> fft;
};
OverlayPlaces serialize_overlay_places(const plotting::PlotWidget& cell);

// Merges saved settings into the cell (keys it lacks keep their values) and selects the
// saved series again. Throws WorkspaceError, changing nothing, for settings that are not a
// mapping of plain values.
void restore_analysis_config(plotting::PlotWidget& cell, const Json& saved);

// A rebuilt cell whose windows are still to be put back, with their saved places.
struct PendingOverlay {
  std::weak_ptr<plotting::PlotWidget> cell;
  Json stats = Json::object();
  Json fft = Json::object();
};

// Puts one saved place on one window: docks it again, or undocks it at its station and at
// its place clamped into the window (`viewport` in logical pixels).
void apply_overlay_pos(gui::Window& window, plotting::FloatingWindowState& state, const Json& saved, float dpi,
                       ImVec2 viewport);

// 0.2 s from now (UI thread): builds each cell's module windows, puts them back in place,
// recomputes the module, then shows only the windows of the selected tab of the selected book.
void restore_overlays_deferred(std::vector<PendingOverlay> pending);

}  // namespace trazzo::workspace
