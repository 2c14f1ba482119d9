#include "plotting/query/plot_query.hpp"

#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "commands/bus.hpp"
#include "core/logging.hpp"
#include "plotting/gestures/plot_zoom.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/query/query_commands.hpp"
#include "plotting/query/query_rect.hpp"
#include "plotting/raster/line_raster.hpp"

namespace trazzo::plotting {

namespace {

const core::Logger& query_logger() {
  static const core::Logger logger = core::get_logger("QUERY");
  return logger;
}

// Runs `work`; an error is logged after `prefix` and goes no further.
template <class F>
void guarded(const char* prefix, F&& work) {
  try {
    work();
  } catch (const std::exception& e) {
    query_logger().error(std::string(prefix) + e.what());
  }
}

}  // namespace

void PlotQueryHandler::setup_handlers() {
  auto self = shared_from_this();
  auto& hooks = plot_->hooks;
  hooks.click.add([self](gui::Item& item, gui::MouseButton button) {
    if (!static_cast<plot::Plot&>(item).hovered_region().plot_area) return;
    const bool ctrl_left = button == gui::MouseButton::left && gesture_ctrl_down();
    if (ctrl_left || button == gui::MouseButton::middle) self->start_query();
  });
  hooks.drag.add([self](gui::Item&, gui::MouseButton button, ImVec2) {
    if (button != gui::MouseButton::right) self->on_dragging(button == gui::MouseButton::middle);
  });
  hooks.drag_end.add([self](gui::Item&, gui::MouseButton button, ImVec2) {
    if (button != gui::MouseButton::right) self->on_dragged();
  });
  hooks.release.add([self](gui::Item&, gui::MouseButton button) {
    if (button != gui::MouseButton::right) self->commit_removal();
  });
}

void PlotQueryHandler::start_query() {
  guarded("Error starting query: ", [&] {
    removed_coords_ = query_rect_bounds(*plot_);
    cleanup_existing_query();
    const PointerReading pointer = gesture_pointer(*plot_);
    drag_start_pos_ = pointer.screen;
    drag_start_coords_ = pointer.coords;
    is_creating_ = false;
  });
}

void PlotQueryHandler::on_dragging(bool middle) {
  if (!in_progress()) return;
  guarded("Error in query dragging: ", [&] {
    // Ctrl is tested at every report: letting go of it freezes the window where it is.
    if (!gesture_ctrl_down() && !middle) return;
    const PointerReading pointer = gesture_pointer(*plot_);
    if (!is_creating_) {
      const double dx = std::abs(pointer.screen.x - drag_start_pos_->x);
      const double dy = std::abs(pointer.screen.y - drag_start_pos_->y);
      if (dx < kMinDragThreshold && dy < kMinDragThreshold) return;
      is_creating_ = true;
      create_query_rect();
      query_logger().debug("Started query creation");
    }
    auto window = current_query_rect_.lock();
    if (!window) return;
    const DataRect rect = ordered_rect(*drag_start_coords_, pointer.coords);
    window->set_rect(rect);
    update_drag_annotation(rect);
  });
}

void PlotQueryHandler::on_dragged() {
  if (!in_progress()) return;
  guarded("Error in query dragged: ", [&] {
    auto window = current_query_rect_.lock();
    if (!is_creating_ || !window) return;
    const DataRect rect = window->rect();
    if (!meaningful_area(rect, *plot_)) {
      cleanup_current_query();
      return;
    }
    query_logger().debug("Created query rect: ({:.3f}, {:.3f}) - ({:.3f}, {:.3f})", rect.x1,
                         rect.y1, rect.x2, rect.y2);
    plot_->current_query_rect = current_query_container_;
    cleanup_drag_annotation();
    QueryRect::handler_release(window->grab_area(QueryRect::center));
    auto cell = std::static_pointer_cast<PlotCell>(plot_->shared_from_this());
    commands::bus().dispatch(std::make_shared<AddQueryRectCommand>(plot_->tab_record_uid(), cell,
                                                                   rect, window, removed_coords_));
    // The removal of the old window is part of the step just recorded.
    removed_coords_.reset();
  });
  reset_state();
}

void PlotQueryHandler::reset_state() {
  is_creating_ = false;
  drag_start_pos_.reset();
  drag_start_coords_.reset();
  cleanup_drag_annotation();
}

void PlotQueryHandler::create_query_rect() {
  cleanup_existing_query();
  guarded("Error creating query rect: ", [&] {
    auto container = std::make_shared<plot::DrawInPlot>("##query_window");
    plot_->attach(container);
    current_query_container_ = container;
    const plot::Point start = *drag_start_coords_;
    auto window = std::make_shared<QueryRect>(DataRect{start.x, start.y, start.x, start.y});
    container->attach(window);
    current_query_rect_ = window;
    plot_->current_query_rect = container;
    raster::LineRaster::instance().invalidate(*plot_);
  });
}

void PlotQueryHandler::update_drag_annotation(const DataRect& rect) {
  guarded("Error updating drag annotation: ", [&] {
    cleanup_drag_annotation();
    if (!meaningful_area(rect, *plot_)) return;
    auto readout = std::make_shared<plot::PlotAnnotation>(
        fmt::format("Query Area: ({:.2f}, {:.2f}) - ({:.2f}, {:.2f})##Query Area", rect.x1, rect.y1,
                    rect.x2, rect.y2));
    readout->set_x(rect.x2);
    readout->set_y(rect.y2);
    readout->set_offset({10, 10});
    readout->set_bg(get_query_tooltip_bg());
    readout->set_clamp(true);
    plot_->attach(readout);
    drag_annotation_ = readout;
  });
}

void PlotQueryHandler::cleanup_drag_annotation() { delete_item(drag_annotation_); }

void PlotQueryHandler::cleanup_current_query() {
  guarded("Error cleaning up current query: ", [&] {
    if (auto container = current_query_container_.lock()) {
      if (plot_->current_query_rect.lock() == container) plot_->current_query_rect.reset();
      delete_item(current_query_container_);
    }
    current_query_rect_.reset();
  });
}

void PlotQueryHandler::cleanup_existing_query() {
  guarded("Error cleaning up existing query: ", [&] {
    delete_item(plot_->current_query_rect);
    delete_item(plot_->query_annotation);
  });
}

void PlotQueryHandler::commit_removal() {
  if (is_creating_) return;
  const auto removed = std::exchange(removed_coords_, std::nullopt);
  if (!removed) return;
  guarded("Error committing query removal: ", [&] {
    auto cell = std::static_pointer_cast<PlotCell>(plot_->shared_from_this());
    commands::bus().dispatch(
        std::make_shared<RemoveQueryRectCommand>(plot_->tab_record_uid(), cell, removed));
    query_logger().debug("Committed query rect removal: ({}, {}, {}, {})", removed->x1, removed->y1,
                         removed->x2, removed->y2);
  });
}

std::shared_ptr<PlotQueryHandler> install_query_gesture(PlotCell& cell) {
  auto handler = std::make_shared<PlotQueryHandler>(cell);
  handler->setup_handlers();
  return handler;
}

}  // namespace trazzo::plotting
