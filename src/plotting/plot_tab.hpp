#pragma once
// The whole content of one plot tab: a toolbar with the grid steppers over a grid of plot
// cells. The tab owns a pool of 15 cells made once, one for each cell record its record holds
// from the start; the grid shows the first rows x columns of them, placed column by column.
// Cells beyond the grid keep their content and show it again when the grid grows. The tab is
// also the owner of its undo history.
//
// The cells are made when the tab is first drawn or first asked for them (plot_list() and
// everything that reads the grid), so that tabs nobody looks at cost little: a workspace of
// thousands of tabs builds only the ones shown. The live document holds what a tab restored from
// a workspace holds; its items are made for those records then (defer_until_built). The toolbar is
// made likewise when the tab is first drawn or asked for it, showing then what the tab holds.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "commands/bus.hpp"
#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "document/fwd.hpp"
#include "gui/containers.hpp"
#include "gui/window.hpp"
#include "plot/subplots_item.hpp"
#include "plotting/cell_grid.hpp"
#include "plotting/stepper.hpp"

namespace trazzo::plotting {

namespace downsampling {
class TabDownsampler;
}

inline constexpr int kCellCount = plot::kMaxSubplotRows * plot::kMaxSubplotCols;
inline constexpr const char* kSecondsLabel = "Time (s)";

// The record of a new plot tab named `name`, with the 1 x 1 grid a new tab shows and its
// kCellCount cells (new_cell_record).
document::Tab new_tab_record(std::string name);
// The record of the cell at `index` of a new tab's grid, holding what a new cell shows: no
// title, no axis labels, the legend where a new plot puts it. It holds no module settings,
// which read as the modules' defaults (record_settings) until its cell is made and writes them
// in (adopt_cell): a workspace of thousands of tabs not shown yet keeps no copy of them.
document::Cell new_cell_record(int index);
// Where cell `index` of a grid with `rows` rows sits: row index mod rows, column index div rows.
plot::CellPosition grid_position(int index, int rows);

// Shows the sidebar window when it is hidden and hides it when it is shown (the toolbar's
// sidebar button of every plot tab).
void toggle_sidebar_callback();

class PlotTab;

// While one lives, a plot tab that is drawn makes neither its cells nor its toolbar and shows
// nothing: a workspace rebuilt a slice at a time selects each tab it adds, and only the tab on
// show once it is done is made, when it is drawn next.
class TabBuildsHeld {
 public:
  TabBuildsHeld();
  ~TabBuildsHeld();
  TabBuildsHeld(const TabBuildsHeld&) = delete;
  TabBuildsHeld& operator=(const TabBuildsHeld&) = delete;
  static bool held();
};

// Published when a plot tab's grid has been made and put on its tab (the shell adds the
// template control).
struct PlotTabCreated {
  PlotTab& subplot;
};
// Published when a plot tab's toolbar has been made, the tab's own controls in it (the shell
// adds the template control at its end).
struct PlotTabToolbarBuilt {
  PlotTab& subplot;
};

// What the shell lends every plot tab.
class PlotCell;
struct SubplotServices {
  // The application's sidebar window; none before it exists.
  std::function<std::shared_ptr<gui::Item>()> sidebar_window;
  // After a drop on `cell`: the tab's template puts its fixed axis ends back (Y only when true).
  std::function<void(PlotCell& cell, bool y_only)> reapply_template_axis_values;
};
// Every hook above, for the wiring test; a hook added to SubplotServices goes here too.
constexpr auto hooks_of(std::type_identity<SubplotServices>) {
  return std::tuple{
      core::hook("sidebar_window", &SubplotServices::sidebar_window),
      core::hook("reapply_template_axis_values", &SubplotServices::reapply_template_axis_values)};
}

// What the rooms of drops and of live plots build on every plot tab; each fills its part at
// start, before the first tab is made (install_tab_drops, live::install_tab_controls). A part
// left unset is not built.
struct PlotTabParts {
  // Makes the tab's grid a target for dropped files.
  std::function<void(PlotTab& subplot)> file_drop_target;
  // Makes a new cell of the tab a target for dropped series.
  std::function<void(PlotCell& cell)> series_drop_target;
  // LIVE mode and its follow window, at the end of the toolbar of a tab built with experimental
  // features on.
  std::function<void(PlotTab& subplot, gui::Item& toolbar)> live_controls;
  // Whether the tab's X range glides with live data now: its views then follow the stream.
  std::function<bool(const PlotTab& subplot)> follows_live;
};
// Every hook above, for the wiring test; a hook added to PlotTabParts goes here too.
constexpr auto hooks_of(std::type_identity<PlotTabParts>) {
  return std::tuple{core::hook("file_drop_target", &PlotTabParts::file_drop_target),
                    core::hook("series_drop_target", &PlotTabParts::series_drop_target),
                    core::hook("live_controls", &PlotTabParts::live_controls),
                    core::hook("follows_live", &PlotTabParts::follows_live)};
}

// How a tab binds itself to its record and lets it go: the binder's (document_binder.hpp), which
// it sets as it starts. The program starts the binder before it makes its first tab.
struct TabBinding {
  // Adds a new record for `tab` to the live document and binds them; the record's uid.
  std::function<document::Id(PlotTab& tab)> bind;
  // Binds `tab` to `record`, which the live document holds; the record's uid.
  std::function<document::Id(PlotTab& tab, document::Id record)> adopt;
  // A tab that goes takes its record out of the live document.
  std::function<void(document::Id record)> unbind;
  // The uids of the tab's cell records, in the grid's order (cell_records).
  std::function<std::vector<document::Id>(document::Id record)> cell_records;
};
// Every hook above, for the wiring test; a hook added to TabBinding goes here too.
constexpr auto hooks_of(std::type_identity<TabBinding>) {
  return std::tuple{core::hook("bind", &TabBinding::bind), core::hook("adopt", &TabBinding::adopt),
                    core::hook("unbind", &TabBinding::unbind),
                    core::hook("cell_records", &TabBinding::cell_records)};
}

// What the grid item of a plot tab carries, so that a walk of the item tree finds the widget.
struct GridData {
  std::weak_ptr<PlotTab> widget;
};

namespace live {
class LiveModeManager;
}

class PlotTab : public CellGrid {
 public:
  // LIVE mode of the tab; null when the tab was built with experimental features off.
  std::shared_ptr<live::LiveModeManager> live_mode;

  // `tab` is the tab item that shows the widget; its label is the plot's name. `record` is the
  // tab's record in the live document, which the binder makes the widget for; without one the
  // widget adds a record of its own.
  explicit PlotTab(std::shared_ptr<gui::Item> tab, document::Id record = 0);
  ~PlotTab() override;

  // How every tab binds to its record.
  static TabBinding& binding();

  std::shared_ptr<gui::Item> tab() const { return tab_.lock(); }
  PlotTab& plot_tab() override { return *this; }
  // The uid of the tab's record in the live document, which holds the tab's name and grid size.
  document::Id record_uid() const override { return uid_; }
  // The grid item; its cells and its size are there once the cells are built.
  plot::Subplots& subplots() { return *subplots_; }
  // The 15 cells, made (and the tab's waiting content restored) first if they are not there.
  const std::vector<std::shared_ptr<PlotCell>>& plot_list() const override;
  int rows() const override;
  int cols() const;
  // The cells as they are now: none while the tab was never drawn nor asked for them. For what
  // reaches every tab (theme, overlays, raster) and has nothing to do in cells not yet made.
  const std::vector<std::shared_ptr<PlotCell>>& built_cells() const override { return plot_list_; }
  // Runs `restore` on the tab right after its cells are made (at once when they are there),
  // telling it whether the tab is being drawn (else someone asked for its cells). A restore
  // that throws is logged; the tab keeps what it rebuilt.
  void defer_until_built(std::function<void(PlotTab&, bool drawn)> restore);
  // A restore too long for one frame goes on in steps, one UI-queue entry each with frames drawn
  // between them, so that the window answers meanwhile: `step` does what it can before `until`
  // (monotonic seconds) and returns true once the tab is whole. A step that throws is logged
  // and ends the restore. Whoever needs the tab whole (a capture, a command that reads its
  // record) finishes it first: finish_restoring runs what is left at once.
  void continue_restoring(std::function<bool(PlotTab&, double until)> step);
  void finish_restoring();
  bool restoring() const { return static_cast<bool>(restore_step_); }
  // The cells the grid shows, in placement order.
  std::span<const std::shared_ptr<PlotCell>> shown_cells() const override;

  // The toolbar and its grid steppers, made first if they are not there.
  gui::HorizontalLayout& toolbar();
  Stepper& rows_stepper();
  Stepper& cols_stepper();
  bool toolbar_built() const { return toolbar_ != nullptr; }
  gui::Popup& plot_menu() { return *plot_menu_; }

  // Resizes the grid of the tab's record: a count left out stays; counts are kept within the
  // grid's bounds. The tab shows the new size through show_grid.
  void change_subplot_count(std::optional<int> rows, std::optional<int> cols);
  // Shows the grid size of the tab's record (the binder calls it after each change of that
  // size): the grid, the steppers and the bottom row's X labels follow, and the template
  // counts as modified.
  void show_grid(int rows, int cols);

  // Copies the X range, or the X locks, of `source` to every other cell.
  void sync_x_axes(const PlotCell& source) override;
  void sync_x_axes_locks(const PlotCell& source);
  // Spreads an X lock the user changed on one cell to every cell and remembers it.
  void check_lock_state();
  std::pair<bool, bool> x_axis_user_lock_state() const { return x_axis_user_lock_state_; }
  // While the pointer is over a cell's Y1 axis its X axis is held and its Y fit keeps to the
  // visible X range; afterwards the user's own X locks come back. While it is over a cell's X1
  // axis that cell's Y axis is held at both ends, and free again afterwards. Runs after every
  // frame.
  void follow_y_axis_hover();

  // Date and time on every cell's X axis instead of seconds; every cell's X axis is fitted to
  // its data again.
  // The tab's record holds the switch; the tab shows it through show_time_axis.
  bool time_series_enabled() const override;
  void set_time_series_enabled(bool enabled);
  // Shows the time axis switch of the tab's record (the binder calls it after each change).
  void show_time_axis(bool enabled);
  // Shares the grid's height and width among its rows and columns, one positive ratio each, in
  // the tab's record (document::BadGridRatios otherwise); a drag of a divider sets them when it
  // ends. The grid shows the size and ratios of the record through show_grid_ratios.
  void set_grid_ratios(std::vector<double> rows, std::vector<double> cols);
  void show_grid_ratios();

  // A fresh downsampling pass of the shown cells for the first cell's X range, every
  // series choosing its level afresh (after series were added, moved, retyped or changed).
  void force_downsample() override;
  // The same, as the final pass at once: after series were added to a view that stays.
  void force_final_downsample();
  // A full-detail pass of the shown cells for the first cell's view at once, every series
  // choosing its level afresh, after series data changed under the view (a live refresh):
  // no coarse pass before it and no wait for the view to settle.
  void settled_downsample();
  // Stops the tab's downsampling and its pending freeze (the tab closes or resets).
  void cleanup_downsample();
  // No downsampling pass waits or runs for the tab: what the last one computed is on its way
  // to the series (the UI queue delivers it) or there already.
  bool downsampling_at_rest() const;
  bool detail_settled() const override;

  // The series transforms of this tab.
  transforms::TransformManager& transform_manager() override { return *transform_manager_; }

 protected:
  void draw_content() override;

 private:
  // Makes the cells and runs the waiting restores; nothing when the cells are there.
  void build_cells(bool drawn);
  void run_pending_restores(bool drawn);
  void run_restore_step(double until);
  // Makes the toolbar before the grid, its steppers on the grid's size; nothing when it is there.
  void build_toolbar();
  void dispatch_grid(std::optional<int> rows, std::optional<int> cols);
  // The bottom row of shown cells reads "Time (s)" on a seconds axis; every other shown cell
  // has no X label.
  void only_show_time_bottom();
  // A pan, zoom or resize of a cell: thaws its frozen image and asks for a downsampling pass.
  void on_axes_resize(PlotCell& cell, const plot::AxisView& x, const plot::AxisView& y);

  std::weak_ptr<gui::Item> tab_;
  document::Id uid_ = 0;
  std::shared_ptr<plot::Subplots> subplots_;
  std::vector<std::shared_ptr<PlotCell>> plot_list_;
  std::vector<std::function<void(PlotTab&, bool)>> pending_restores_;
  std::function<bool(PlotTab&, double)> restore_step_;
  std::shared_ptr<gui::HorizontalLayout> toolbar_;
  std::shared_ptr<Stepper> rows_stepper_;
  std::shared_ptr<Stepper> cols_stepper_;
  std::shared_ptr<gui::Popup> plot_menu_;  // the right-click menu of whichever cell asked last
  std::pair<bool, bool> x_axis_user_lock_state_{false, false};
  bool live_controls_ = false;  // LIVE mode and its follow window in the toolbar
  std::unique_ptr<transforms::TransformManager> transform_manager_;
  std::unique_ptr<downsampling::TabDownsampler> downsampler_;  // last: its passes read the cells
};

}  // namespace trazzo::plotting
