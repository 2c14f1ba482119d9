#include "plotting/gestures/plot_zoom.hpp"

#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "gui/popups.hpp"
#include "plotting/line_labels.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/raster/line_raster.hpp"

namespace trazzo::plotting {

namespace {

// Runs `work`; an error is written to the debug log after `prefix` and goes no further.
template <class F>
void guarded_debug(const char* prefix, F&& work) {
  try {
    work();
  } catch (const std::exception& e) {
    core::debug_logger().debug(std::string(prefix) + e.what());
  }
}

}  // namespace

bool meaningful_area(const DataRect& rect, const plot::Plot& plot) {
  const auto& x = plot.plot_state().axis(plot::AxisSlot::X1);
  const auto& y = plot.plot_state().axis(plot::AxisSlot::Y1);
  const double x_tolerance = std::abs(x.max() - x.min()) * MIN_AREA_FRACTION;
  const double y_tolerance = std::abs(y.max() - y.min()) * MIN_AREA_FRACTION;
  return std::abs(rect.w()) > x_tolerance && std::abs(rect.h()) > y_tolerance;
}

std::string zoom_text(const DataRect& rect, const plot::Plot& plot) {
  const bool time_scale = is_time_scale(&plot);
  const auto& settings = label_settings();
  return fmt::format("Zooming to (x1={}, y1={:.2f}), (x2={}, y2={:.2f})",
                     analysis::format_zoom_x(rect.x1, time_scale, settings), rect.y1,
                     analysis::format_zoom_x(rect.x2, time_scale, settings), rect.y2);
}

// ---- the box ----

PlotZoomRect::PlotZoomRect()
    : DrawingList("##zoom_rect"),
      visible_rect_(add<plot::DrawRect>("##zoom_rect_outline")),
      color_(get_zoom_accent_color()),
      fill_(get_zoom_fill_color()) {
  update_rect_geometry();
}

void PlotZoomRect::set_rect(const DataRect& rect) {
  rect_ = rect;
  update_rect_geometry();
}

void PlotZoomRect::update_rect_geometry() {
  visible_rect_->pmin = {rect_.x1, rect_.y1};
  visible_rect_->pmax = {rect_.x2, rect_.y2};
  visible_rect_->thickness = thickness_;
  visible_rect_->color = color_;
  visible_rect_->fill = fill_;
}

void PlotZoomRect::update_zoom_annotation(plot::Plot& plot) {
  guarded_debug("Error updating zoom annotation: ", [&] {
    if (auto old = annotation_.lock()) old->remove();
    annotation_.reset();
    if (!meaningful_area(rect_, plot)) return;
    auto readout = std::make_shared<plot::PlotAnnotation>(zoom_text(rect_, plot) + "##Annotation");
    readout->set_x(rect_.x2);
    readout->set_y(rect_.y2);
    readout->set_offset({10, 10});
    readout->set_bg(get_zoom_tooltip_bg());
    readout->set_clamp(true);
    plot.attach(readout);
    annotation_ = readout;
  });
}

void PlotZoomRect::clear_annotation() {
  if (auto old = annotation_.lock()) old->remove();
  annotation_.reset();
}

// ---- the gesture ----

PlotZoomHandler::PlotZoomHandler(PlotCell& plot, CellGrid& grid, std::function<void()> show_menu)
    : plot_(&plot), grid_(&grid), show_menu_(std::move(show_menu)) {}

void PlotZoomHandler::setup_handlers() {
  auto self = shared_from_this();
  auto& hooks = plot_->hooks;
  const auto over_plot_area = [](gui::Item& item) {
    return static_cast<plot::Plot&>(item).hovered_region().plot_area;
  };
  hooks.click.add([self, over_plot_area](gui::Item& item, gui::MouseButton button) {
    if (button == gui::MouseButton::right && over_plot_area(item)) self->on_mouse_down();
  });
  hooks.release.add([self, over_plot_area](gui::Item& item, gui::MouseButton button) {
    if (button != gui::MouseButton::right) return;
    if (over_plot_area(item))
      self->on_mouse_release();
    else
      self->on_release_elsewhere();
  });
  hooks.drag.add([self](gui::Item&, gui::MouseButton button, ImVec2) {
    if (button == gui::MouseButton::right) self->on_dragging();
  });
  hooks.drag_end.add([self](gui::Item&, gui::MouseButton button, ImVec2) {
    if (button == gui::MouseButton::right) self->on_dragged();
  });
}

bool PlotZoomHandler::moved_past_threshold(const PointerReading& now) const {
  const double dx = std::abs(now.screen.x - drag_start_pos_->x);
  const double dy = std::abs(now.screen.y - drag_start_pos_->y);
  return dx >= kMinDragThreshold || dy >= kMinDragThreshold;
}

void PlotZoomHandler::on_mouse_down() {
  // The held button may be reported again: only the first report starts a gesture. A press on
  // a markup item is that item's (its own menu).
  if (in_progress() || markup_under_mouse(*plot_, gui::MouseButton::right)) return;
  guarded_debug("Error in mouse down: ", [&] {
    const PointerReading pointer = gesture_pointer(*plot_);
    drag_start_pos_ = pointer.screen;
    drag_start_coords_ = pointer.coords;
    is_dragging_ = false;
    core::debug_logger().debug("Mouse down at screen: ({}, {}), plot: ({:.3f}, {:.3f})",
                               pointer.screen.x, pointer.screen.y, pointer.coords.x,
                               pointer.coords.y);
  });
}

void PlotZoomHandler::on_dragging() {
  if (!in_progress()) return;
  guarded_debug("Error in dragging: ", [&] {
    const PointerReading pointer = gesture_pointer(*plot_);
    if (!is_dragging_) {
      if (!moved_past_threshold(pointer)) return;
      is_dragging_ = true;
      create_zoom_rect();
      core::debug_logger().debug("Started zoom drag");
    }
    auto box = current_zoom_rect_.lock();
    if (!box) return;
    box->set_rect(ordered_rect(*drag_start_coords_, pointer.coords));
    box->update_zoom_annotation(*plot_);
  });
}

void PlotZoomHandler::create_zoom_rect() {
  guarded_debug("Error creating zoom rect: ", [&] {
    cleanup_zoom_rect();
    auto container = std::make_shared<plot::DrawInPlot>("##zoom_container");
    plot_->attach(container);
    zoom_container_ = container;
    auto box = std::make_shared<PlotZoomRect>();
    const plot::Point start = *drag_start_coords_;
    box->set_rect({start.x, start.y, start.x, start.y});
    container->attach(box);
    current_zoom_rect_ = box;
  });
}

void PlotZoomHandler::cleanup_zoom_rect() {
  guarded_debug("Error cleaning up zoom rect: ", [&] {
    if (auto box = current_zoom_rect_.lock()) box->clear_annotation();
    current_zoom_rect_.reset();
    delete_item(zoom_container_);
  });
}

void PlotZoomHandler::apply_zoom(const DataRect& rect) {
  plot_->axis(plot::AxisSlot::X1).set_range(rect.x1, rect.x2);
  plot_->axis(plot::AxisSlot::Y1).set_range(rect.y1, rect.y2);
  grid_->force_downsample();
  grid_->sync_x_axes(*plot_);
  // Every cell of the tab now shows another range: frozen images no longer fit, and the
  // cell's axes-changed handlers hear of the zoom as of a wheel zoom.
  raster::LineRaster::instance().invalidate_subplot(*grid_);
  plot::ChangedAxes zoomed;
  zoomed.set(static_cast<std::size_t>(plot::AxisSlot::X1))
      .set(static_cast<std::size_t>(plot::AxisSlot::Y1));
  plot_->report_user_change(zoomed);
  core::debug_logger().debug("Applied zoom to ({:.3f}, {:.3f}) - ({:.3f}, {:.3f})", rect.x1,
                             rect.y1, rect.x2, rect.y2);
}

void PlotZoomHandler::on_dragged() {
  if (!in_progress() || !is_dragging_) return;
  guarded_debug("Error in dragged: ", [&] {
    if (auto box = current_zoom_rect_.lock(); box && box->has_area(*plot_)) apply_zoom(box->rect());
  });
  if (current_zoom_rect_.lock() || zoom_container_.lock()) cleanup_zoom_rect();
  reset_state();
}

void PlotZoomHandler::on_mouse_release() {
  if (!in_progress()) return;
  if (!is_dragging_) {
    guarded_debug("Error in mouse release: ", [&] {
      if (moved_past_threshold(gesture_pointer(*plot_))) return;
      core::debug_logger().debug("Showing context menu (pure click)");
      if (show_menu_) show_menu_();
    });
    reset_state();
  }
}

void PlotZoomHandler::on_release_elsewhere() {
  if (!is_dragging_) reset_state();
}

void PlotZoomHandler::reset_state() {
  is_dragging_ = false;
  drag_start_pos_.reset();
  drag_start_coords_.reset();
}

std::shared_ptr<PlotZoomHandler> install_zoom_gesture(PlotCell& cell, CellGrid& grid,
                                                      std::function<void()> show_menu) {
  auto handler = std::make_shared<PlotZoomHandler>(cell, grid, std::move(show_menu));
  handler->setup_handlers();
  return handler;
}

}  // namespace trazzo::plotting
