#include "plotting/plot_tab.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <utility>

#include "core/app_context.hpp"
#include "core/clock.hpp"
#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "document/model.hpp"
#include "gui/bar.hpp"
#include "gui/containers.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/popups.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "plot/plot_state.hpp"
#include "plot/subplots.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/commands/layout.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/gestures/plot_zoom.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_menu.hpp"
#include "plotting/query/plot_query.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/tab_downsampling/tab_downsampler.hpp"
#include "plotting/toolbar_actions.hpp"
#include "plotting/transforms/transform_manager.hpp"

namespace trazzo::plotting {
namespace {

// How long one step of a restore runs before the frame loop draws and reads input again.
constexpr double restore_step_seconds = 0.025;

// What the rooms above lend every tab; found once, as it lives as long as the program.
const PlotTabParts& tab_parts() {
  static const PlotTabParts& parts = core::app().services<PlotTabParts>();
  return parts;
}

}  // namespace

plot::CellPosition grid_position(int index, int rows) {
  return plot::cell_position(index, rows, 1, true);
}

namespace {

double epoch_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const char* python_bool(bool value) { return value ? "True" : "False"; }

}  // namespace

document::Tab new_tab_record(std::string name) {
  document::Tab record;
  record.name = std::move(name);
  const plot::SubplotGrid grid(1, 1);
  record.grid.emplace().row_ratios = grid.row_ratios();
  record.grid->col_ratios = grid.col_ratios();
  for (int i = 0; i < kCellCount; ++i) record.grid->plots.push_back(new_cell_record(i));
  return record;
}

document::Cell new_cell_record(int index) {
  static const plot::PlotState fresh;
  static_assert(plot::LegendConfig{}.location == document::new_cell_legend_location,
                "a record without a legend shows it where a new cell does");
  document::Cell record;
  record.index = index;
  record.title = std::string();
  record.x_axis_label = fresh.axis(plot::AxisSlot::X1).label;
  record.y_axis_label = fresh.axis(plot::AxisSlot::Y1).label;
  record.y_axis2_label = fresh.axis(plot::AxisSlot::Y2).label;
  record.legend = document::Legend{fresh.legend.location, fresh.legend.horizontal,
                                   fresh.legend.outside, fresh.legend.sorted, !fresh.no_legend};
  return record;
}

void toggle_sidebar_callback() {
  auto& log = core::debug_logger();
  log.info("[SIDEBAR TOGGLE] Callback triggered at {:.3f}", epoch_seconds());
  const auto& lookup = core::app().services<SubplotServices>().sidebar_window;
  auto window = lookup ? lookup() : nullptr;
  if (!window) {
    log.warning("[SIDEBAR TOGGLE] sidebar_window is None!");
    return;
  }
  log.info("[SIDEBAR TOGGLE] sidebar_window exists: {}", window->label());
  const bool current_visible = window->show();
  log.info("[SIDEBAR TOGGLE] Current visibility: {}", python_bool(current_visible));
  log.info("[SIDEBAR TOGGLE] Setting visibility to: {}", python_bool(!current_visible));
  window->set_show(!current_visible);
  log.info("[SIDEBAR TOGGLE] After configure, visibility is: {}", python_bool(window->show()));
  log.info("[SIDEBAR TOGGLE] Successfully toggled sidebar");
}

PlotTab::PlotTab(std::shared_ptr<gui::Item> tab, document::Id record) : tab_(tab) {
  no_scrollbar = true;
  // The cells draw on the tab's own background.
  theme = std::make_shared<gui::Theme>();
  theme->plot_color(plot::kColorFrameBg, ImVec4(0, 0, 0, 0));
  subplots_ = add<plot::Subplots>(1, 1);
  subplots_->col_major = true;
  subplots_->link_x = true;
  // LIVE mode lives in the toolbar and watches its files whether the tab is shown or not.
  live_controls_ = core::preferences().get("experimental_features_enabled", false) == true;
  if (live_controls_) build_toolbar();
  plot_menu_ = add<gui::Popup>("##plot_menu");
  hooks.render.add([](gui::Item& self) {
    auto& widget = static_cast<PlotTab&>(self);
    widget.follow_y_axis_hover();
    // Scatter overlays follow their series' visibility (legend toggles included).
    for (const auto& cell : widget.shown_cells()) downsampling::sync_overlays(*cell);
    const gui::Item* root = &self;
    while (root->parent()) root = root->parent();
    raster::LineRaster::instance().on_frame(static_cast<std::uint64_t>(ImGui::GetFrameCount()),
                                            *root);
  });
  if (const auto& drop_target = tab_parts().file_drop_target) drop_target(*this);
  transform_manager_ = std::make_unique<transforms::TransformManager>(*this);
  downsampler_ = std::make_unique<downsampling::TabDownsampler>(*this);
  uid_ = record ? binding().adopt(*this, record) : binding().bind(*this);
  subplots_->ratios_dragged = [this] {
    set_grid_ratios(subplots_->grid.row_ratios(), subplots_->grid.col_ratios());
  };
}

void PlotTab::build_cells(bool drawn) {
  if (cells_built()) return;
  plot_list_.reserve(kCellCount);
  const auto& series_drop_target = tab_parts().series_drop_target;
  for (const document::Id record : binding().cell_records(uid_)) {
    auto cell = std::make_shared<PlotCell>(*this, record);
    // A fit leaves the X range on the data and adds a tenth of the extent to Y, so that
    // peaks stand clear of the frame.
    cell->theme = std::make_shared<gui::Theme>();
    cell->theme->plot_style(plot::kStyleFitPadding, ImVec2(0.0f, 0.1f));
    cell->hooks.click.add([](gui::Item&, gui::MouseButton button) {
      if (button == gui::MouseButton::left) gui::popup_registry().close_all_popups();
    });
    cell->axes_resize_handlers.push_back(
        {plot::AxisSlot::X1, plot::AxisSlot::Y1,
         [this](plot::Plot& p, plot::AxisView x, plot::AxisView y) {
           on_axes_resize(static_cast<PlotCell&>(p), x, y);
         }});
    raster::LineRaster::instance().attach(*cell);
    // A right click opens the cell's menu in the tab's popup, a right drag zooms; Ctrl or middle
    // drags query.
    install_zoom_gesture(*cell, *this, [this, shown = cell.get()] {
      PlotMenuHandler(*shown).plot_menu(plot_menu());
    });
    install_query_gesture(*cell);
    if (series_drop_target) series_drop_target(*cell);
    subplots_->attach(cell);
    plot_list_.push_back(std::move(cell));
  }
  // The grid and the time axis its record holds (a copy's, a restored tab's).
  show_grid_ratios();
  const bool time_axis = document::time_axis_on(live_document().tab(uid_));
  for (const auto& cell : plot_list_) cell->set_time_axis(time_axis);
  only_show_time_bottom();
  run_pending_restores(drawn);
}

void PlotTab::run_pending_restores(bool drawn) {
  for (auto& restore : std::exchange(pending_restores_, {})) {
    try {
      restore(*this, drawn);
    } catch (const std::exception& e) {
      core::error_logger().error(std::string("Could not restore a plot tab: ") + e.what());
    }
  }
}

const std::vector<std::shared_ptr<PlotCell>>& PlotTab::plot_list() const {
  // Making the cells changes nothing a caller can tell from a tab whose cells were always
  // there, so asking for them is no change of the tab.
  const_cast<PlotTab&>(*this).build_cells(false);
  return plot_list_;
}

int PlotTab::rows() const {
  plot_list();
  return subplots_->grid.rows();
}

int PlotTab::cols() const {
  plot_list();
  return subplots_->grid.cols();
}

bool PlotTab::time_series_enabled() const {
  plot_list();
  return document::time_axis_on(live_document().tab(uid_));
}

void PlotTab::defer_until_built(std::function<void(PlotTab&, bool drawn)> restore) {
  pending_restores_.push_back(std::move(restore));
  if (cells_built()) run_pending_restores(false);
}

void PlotTab::continue_restoring(std::function<bool(PlotTab&, double until)> step) {
  restore_step_ = std::move(step);
  gui::ui::post(
      [weak = std::weak_ptr<gui::Item>(shared_from_this())] {
        // One step per entry; a tab closed meanwhile needs no more.
        if (const auto self = std::static_pointer_cast<PlotTab>(weak.lock()))
          self->run_restore_step(core::monotonic_seconds() + restore_step_seconds);
      },
      "plot_tab_restore");
  gui::ui::wake();
}

void PlotTab::finish_restoring() { run_restore_step(std::numeric_limits<double>::infinity()); }

void PlotTab::run_restore_step(double until) {
  // Taken out while it runs: what it calls may ask for the tab whole.
  auto step = std::exchange(restore_step_, {});
  if (!step) return;
  bool done = true;
  try {
    done = step(*this, until);
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Could not restore a plot tab: ") + e.what());
  }
  if (!done) continue_restoring(std::move(step));
}

gui::HorizontalLayout& PlotTab::toolbar() {
  build_toolbar();
  return *toolbar_;
}

Stepper& PlotTab::rows_stepper() {
  build_toolbar();
  return *rows_stepper_;
}

Stepper& PlotTab::cols_stepper() {
  build_toolbar();
  return *cols_stepper_;
}

namespace {

// Atomic: the last hold can end with the closure that keeps it, on the thread that drops it.
std::atomic<int>& tab_builds_holds() {
  static std::atomic<int> holds{0};
  return holds;
}

}  // namespace

TabBuildsHeld::TabBuildsHeld() { ++tab_builds_holds(); }

TabBuildsHeld::~TabBuildsHeld() {
  // The tab on show is made in the next frame.
  if (tab_builds_holds().fetch_sub(1) == 1) gui::ui::wake();
}

bool TabBuildsHeld::held() { return tab_builds_holds().load() > 0; }

void PlotTab::draw_content() {
  if (TabBuildsHeld::held()) return;
  build_cells(true);
  build_toolbar();
  ChildWindow::draw_content();
}

PlotTab::~PlotTab() { binding().unbind(uid_); }

// Never destroyed, as the binders: tabs that outlive the program's statics still unbind.
TabBinding& PlotTab::binding() {
  static auto& hooks = *new TabBinding;
  return hooks;
}

void PlotTab::on_axes_resize(PlotCell& cell, const plot::AxisView& x, const plot::AxisView& y) {
  raster::LineRaster::instance().view_moved(cell);
  const auto& follows_live = tab_parts().follows_live;
  downsampler_->request(cell, x, y, follows_live && follows_live(*this));
  downsampling::sync_overlays(cell);
  update_horizontal_line_annotations(cell);
  update_vertical_line_tags(cell);
}

void PlotTab::force_downsample() { downsampler_->force(); }

void PlotTab::force_final_downsample() { downsampler_->force_final(); }

void PlotTab::settled_downsample() { downsampler_->settle(); }

bool PlotTab::downsampling_at_rest() const { return downsampler_->at_rest(); }

bool PlotTab::detail_settled() const {
  return downsampler_->detail_settled() && !transform_manager_->busy() && !restoring();
}

void PlotTab::cleanup_downsample() {
  downsampler_->cancel();
  raster::LineRaster::instance().cancel(*this);
}

void PlotTab::build_toolbar() {
  if (toolbar_) return;
  // The toolbar takes the tab's last bar height, its row a bar padding below the grid.
  subplots_->size.y = -gui::bar::height();
  subplots_->gap_below = gui::bar::padding;
  auto bar = toolbar_ = std::make_shared<gui::HorizontalLayout>("##toolbar");
  bar->theme = gui::bar::row_theme();
  attach(bar);
  auto sidebar = gui::bar::add_button(*bar, std::string(gui::icon_split) + "##sidebar_toggle");
  sidebar->hooks.callback.add([](gui::Item& button) {
    toggle_sidebar_callback();
    auto& log = core::debug_logger();
    log.info("[SIDEBAR BUTTON] ClickedHandler fired at {:.3f}", epoch_seconds());
    log.info("[SIDEBAR BUTTON] Button state: visible={}", python_bool(button.state().visible));
  });
  gui::bar::add_tooltip(*bar, "Show/hide the sidebar");
  rows_stepper_ =
      bar->add<Stepper>("Rows", subplots_->grid.rows(), 1, plot::kMaxSubplotRows,
                        [this](Stepper&, int value) { dispatch_grid(value, std::nullopt); });
  gui::bar::add_tooltip(*bar, "Add or remove subplot rows");
  cols_stepper_ =
      bar->add<Stepper>("Columns", subplots_->grid.cols(), 1, plot::kMaxSubplotCols,
                        [this](Stepper&, int value) { dispatch_grid(std::nullopt, value); });
  gui::bar::add_tooltip(*bar, "Add or remove subplot columns");
  auto screenshot =
      gui::bar::add_button(*bar, std::string(gui::pictogram_screenshot) + "##screenshot");
  screenshot->hooks.callback.add([](gui::Item&) {
    if (const auto& take_screenshot = core::app().services<ToolbarActions>().take_screenshot)
      take_screenshot();
  });
  register_screenshot_tooltip(gui::bar::add_tooltip(*bar, "Take screenshot"));
  auto svg = gui::bar::add_button(*bar, std::string(gui::icon_vector) + "##export_svg");
  svg->hooks.callback.add([this](gui::Item&) {
    if (const auto& export_svg = core::app().services<ToolbarActions>().export_svg)
      export_svg(*this);
  });
  gui::bar::add_tooltip(*bar, "Export SVG");
  if (const auto& live_controls = tab_parts().live_controls; live_controls_ && live_controls)
    live_controls(*this, *bar);
  core::app().events().publish(PlotTabToolbarBuilt{*this});
}

void PlotTab::dispatch_grid(std::optional<int> rows, std::optional<int> cols) {
  commands::bus().dispatch(tab_command<SetGridCommand>(uid_, uid_, rows, cols));
}

std::span<const std::shared_ptr<PlotCell>> PlotTab::shown_cells() const {
  const auto shown = static_cast<std::size_t>(std::min(rows() * cols(), kCellCount));
  return std::span(plot_list_).first(shown);
}

void PlotTab::change_subplot_count(std::optional<int> rows, std::optional<int> cols) {
  auto& log = core::debug_logger();
  log.debug("change_subplot_count rows={} cols={}", rows ? std::to_string(*rows) : "None",
            cols ? std::to_string(*cols) : "None");
  const int new_rows = std::clamp(rows.value_or(this->rows()), 1, plot::kMaxSubplotRows);
  const int new_cols = std::clamp(cols.value_or(this->cols()), 1, plot::kMaxSubplotCols);
  live_document().set_grid(uid_, new_rows, new_cols);
}

void PlotTab::show_grid(int new_rows, int new_cols) {
  show_grid_ratios();
  // A toolbar made later reads the grid's size then.
  if (toolbar_built()) {
    rows_stepper_->set_value(new_rows);
    cols_stepper_->set_value(new_cols);
  }
  only_show_time_bottom();
}

void PlotTab::sync_x_axes(const PlotCell& source) {
  const auto& x = source.plot_state().axis(plot::AxisSlot::X1);
  const double lo = x.min(), hi = x.max();
  for (const auto& cell : plot_list_)
    if (cell.get() != &source) cell->axis(plot::AxisSlot::X1).set_range(lo, hi);
}

void PlotTab::sync_x_axes_locks(const PlotCell& source) {
  const auto& x = source.plot_state().axis(plot::AxisSlot::X1);
  for (const auto& cell : plot_list_) {
    if (cell.get() == &source) continue;
    auto& axis = cell->axis(plot::AxisSlot::X1);
    axis.lock_min = x.lock_min;
    axis.lock_max = x.lock_max;
  }
}

void PlotTab::check_lock_state() {
  const auto changed = std::find_if(plot_list_.begin(), plot_list_.end(), [](const auto& cell) {
    const auto& x = cell->axis(plot::AxisSlot::X1);
    return std::pair(x.lock_min, x.lock_max) != cell->prev_x_lock_state;
  });
  if (changed == plot_list_.end()) return;
  const auto& x = (*changed)->axis(plot::AxisSlot::X1);
  const std::pair locks(x.lock_min, x.lock_max);
  for (const auto& cell : plot_list_) cell->prev_x_lock_state = locks;
  sync_x_axes_locks(**changed);
  x_axis_user_lock_state_ = locks;
  core::debug_logger().info("x-axis lock state: ({}, {})", locks.first ? "True" : "False",
                            locks.second ? "True" : "False");
}

void PlotTab::follow_y_axis_hover() {
  bool any_hovered = false;
  for (const auto& cell : plot_list_) {
    const bool over_x1 = cell->hovered_region().axis == plot::AxisSlot::X1;
    if (over_x1 != cell->x1_hovered) {
      cell->x1_hovered = over_x1;
      auto& y = cell->axis(plot::AxisSlot::Y1);
      y.lock_min = y.lock_max = over_x1;
    }
    const bool over_y1 = cell->hovered_region().axis == plot::AxisSlot::Y1;
    any_hovered |= over_y1;
    if (over_y1 == cell->y1_hovered) continue;
    cell->y1_hovered = over_y1;
    auto& x = cell->axis(plot::AxisSlot::X1);
    x.lock_min = over_y1 || x_axis_user_lock_state_.first;
    x.lock_max = over_y1 || x_axis_user_lock_state_.second;
    cell->axis(plot::AxisSlot::Y1).restrict_fit_to_range = over_y1;
  }
  // Locks held for a hover are not the user's.
  if (!any_hovered) check_lock_state();
}

void PlotTab::set_time_series_enabled(bool enabled) {
  live_document().set_time_axis(uid_, enabled);
}

void PlotTab::set_grid_ratios(std::vector<double> rows, std::vector<double> cols) {
  live_document().set_grid_ratios(uid_, std::move(rows), std::move(cols));
}

void PlotTab::show_grid_ratios() {
  const document::Grid& record = *live_document().tab(uid_).grid;
  subplots_->grid =
      plot::SubplotGrid(record.rows, record.cols, record.row_ratios, record.col_ratios);
}

void PlotTab::show_time_axis(bool enabled) {
  for (const auto& cell : plot_list()) cell->set_time_axis(enabled);
  only_show_time_bottom();
  // Date-time series move to absolute time and back; the axes fit the moved data.
  transform_manager_->reapply_for_time_axis();
  // The manager runs what waits for it only while it lives, and it lives as long as this.
  transform_manager_->when_idle([this] {
    for (const auto& cell : plot_list_) {
      cell->fit_x();
      notify_content_changed(*cell);
    }
    force_downsample();
  });
}

void PlotTab::only_show_time_bottom() {
  const int grid_rows = rows();
  const auto shown = shown_cells();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const bool bottom = grid_position(static_cast<int>(i), grid_rows).row == grid_rows - 1;
    shown[i]->set_axis_label(document::Axis::x,
                             bottom && !time_series_enabled() ? kSecondsLabel : "");
  }
  linked_manager().refresh_all_axis_tags();
}

}  // namespace trazzo::plotting
