#include "plotting/query/query_rect.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/plot_widget.hpp"
#include "plotting/query/query_commands.hpp"
#include "plotting/query/query_stats.hpp"
#include "plotting/subplot_widget.hpp"

namespace trazzo::plotting {

namespace {

void delete_quietly(const std::shared_ptr<gui::Item>& item) {
  if (item) item->remove();
}

// Clears the cell's results reference when it is `annotation`.
void forget_cell_annotation(plot::Plot* plot, const std::shared_ptr<plot::PlotAnnotation>& annotation) {
  auto* cell = dynamic_cast<PlotWidget*>(plot);
  if (cell && annotation && cell->query_annotation.lock() == annotation) cell->query_annotation.reset();
}

}  // namespace

QueryRect* query_rect_of_button(gui::Item& target) { return dynamic_cast<QueryRect*>(target.parent()); }

QueryRect::QueryRect(const DataRect& rect, std::optional<plot::Rgba> color, std::optional<plot::Rgba> fill)
    : DrawingList("##query_rect"),
      visible_rect_(add<plot::DrawRect>("##query_rect_outline")),
      rect_(rect),
      backup_rect_(rect),
      color_(color.value_or(get_query_accent_color())),
      fill_(fill.value_or(get_query_fill_color())) {
  for (int i = 0; i < kGrabAreas; ++i)
    buttons_[static_cast<std::size_t>(i)] = add<plot::DrawInvisibleButton>(std::string("##query_") + kGrabAreaDragTypes[static_cast<std::size_t>(i)]);
  setup_callbacks();
  update_rect_geometry();
}

void QueryRect::setup_callbacks() {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    auto& button = *buttons_[i];
    button.hover_cursor = kGrabAreaCursors[i];
    button.drag_data.add([](gui::Item& target, gui::MouseButton, plot::Point deltas) { handler_dragging(target, deltas); });
    button.drag_end_data.add([](gui::Item& target, gui::MouseButton, plot::Point) { handler_dragged(target); });
  }
  // Once per drawn frame: the hover callback while a grab area is hovered, and a refresh
  // asked for, which waits for a frame in which the rectangle is drawn.
  buttons_[center]->hooks.render.add([](gui::Item& target) {
    auto* self = query_rect_of_button(target);
    if (!self) return;
    const bool hovered = std::any_of(self->buttons_.begin(), self->buttons_.end(),
                                     [](const auto& button) { return button->state().hovered; });
    if (hovered && self->on_hover) {
      const Callback callback = self->on_hover;
      callback(*self, self->rect());
    }
    if (!self->pending_refresh) return;
    self->pending_refresh = false;
    self->refresh_query();
  });
}

void QueryRect::update_rect_geometry() {
  const auto& r = rect_;
  visible_rect_->pmin = {r.x1, r.y1};
  visible_rect_->pmax = {r.x2, r.y2};
  visible_rect_->thickness = thickness_;
  visible_rect_->color = color_;
  visible_rect_->fill = fill_;
  // The inside area is the whole rectangle.
  place_grab_areas(buttons_, r, grab_thickness_, 0.0, 1.0);
}

void QueryRect::set_rect(const DataRect& rect) {
  rect_ = rect;
  update_rect_geometry();
}

void QueryRect::set_thickness(double thickness) {
  thickness_ = thickness;
  visible_rect_->thickness = thickness;
}

void QueryRect::set_color(plot::Rgba color) {
  color_ = color;
  visible_rect_->color = color;
}

void QueryRect::set_fill(plot::Rgba fill) {
  fill_ = fill;
  visible_rect_->fill = fill;
}

void QueryRect::set_grab_thickness(double thickness) {
  grab_thickness_ = thickness;
  update_rect_geometry();
}

void QueryRect::set_no_input(bool no_input) {
  for (auto& button : buttons_) {
    if (no_input)
      button->buttons.clear();
    else
      button->buttons = {gui::MouseButton::left};
  }
}

std::string QueryRect::button_type(const gui::Item& button) const {
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].get() == &button) return kGrabAreaDragTypes[i];
  return "unknown";
}

// ---- dragging ----

void QueryRect::handler_dragging(gui::Item& target, plot::Point deltas) {
  auto* self = query_rect_of_button(target);
  if (!self || !target.state().active) return;
  const std::string kind = self->button_type(target);
  std::shared_ptr<plot::PlotAnnotation> stale;
  if (!self->was_dragging_ || self->drag_type_ != kind) {
    self->backup_rect_ = self->rect_;
    self->was_dragging_ = true;
    self->drag_type_ = kind;
    self->release_processed_ = false;
    stale = self->annotation_text_.lock();
    self->annotation_text_.reset();
  }
  const DataRect now = dragged_rect(self->backup_rect_, self->drag_type_, deltas);
  self->set_rect(now);
  auto previous_readout = self->drag_annotation_.lock();
  self->drag_annotation_.reset();
  const Callback on_dragging = self->on_dragging;

  try {
    plot::Plot* plot = plot_above(*self);
    delete_quietly(stale);
    forget_cell_annotation(plot, stale);
    delete_quietly(previous_readout);
    if (plot) {
      auto readout = std::make_shared<plot::PlotAnnotation>(
          fmt::format("Querying: (x1={:.2f}, y1={:.2f}), (x2={:.2f}, y2={:.2f})##Query Area", now.x1, now.y1, now.x2, now.y2));
      readout->x = now.x2;
      readout->y = now.y2;
      readout->offset = {10, 10};
      readout->bg = get_query_tooltip_bg();
      readout->clamp = true;
      plot->attach(readout);
      self->drag_annotation_ = readout;
    }
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error creating drag annotation: ") + e.what());
  }
  gui::ui::wake();
  if (on_dragging) on_dragging(*self, self->rect());
}

void QueryRect::handler_dragged(gui::Item& target) {
  auto* self = query_rect_of_button(target);
  if (!self || !self->was_dragging_) return;
  if (self->drag_type_ != self->button_type(target)) return;
  self->was_dragging_ = false;
  const Callback on_dragged = self->on_dragged;
  const DataRect prev = self->backup_rect_;
  const DataRect now = self->rect_;
  gui::ui::wake();
  if (on_dragged) on_dragged(*self, self->rect());
  core::debug_logger().debug("handler dragged");
  handler_release(target);
  self->commit_drag_for_undo(prev, now);
}

void QueryRect::commit_drag_for_undo(const DataRect& prev, const DataRect& now) {
  if (prev == now) return;
  try {
    auto* cell = dynamic_cast<PlotWidget*>(plot_above(*this));
    if (!cell) return;
    auto tab = std::dynamic_pointer_cast<SubplotWidget>(cell->subplot_widget().shared_from_this());
    auto cell_ptr = std::static_pointer_cast<PlotWidget>(cell->shared_from_this());
    if (prev.w() == 0.0 || prev.h() == 0.0) {
      auto self = std::static_pointer_cast<QueryRect>(shared_from_this());
      commands::bus().dispatch(std::make_shared<AddQueryRectCommand>(tab, cell_ptr, now, self));
    } else {
      commands::bus().dispatch(std::make_shared<MoveQueryRectCommand>(tab, cell_ptr, now, prev));
    }
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error recording query rect gesture for undo: ") + e.what());
  }
}

// ---- release processing ----

void QueryRect::handler_release(gui::Item& target) {
  if (auto* self = query_rect_of_button(target)) self->release();
}

void QueryRect::refresh_query() {
  last_queried_rect_.reset();
  release_processed_ = false;
  core::debug_logger().debug("refresh query");
  release();
}

void QueryRect::release() {
  auto& log = core::debug_logger();
  if (release_processed_) {
    log.debug("Release already processed, skipping");
    return;
  }
  log.debug("handler release");
  release_processed_ = true;
  auto old_drag_readout = drag_annotation_.lock();
  drag_annotation_.reset();
  const Callback on_query = this->on_query;
  std::shared_ptr<plot::PlotAnnotation> old_annotation;
  bool query_wanted = false;
  const plot::Point anchor{rect_.x2, rect_.y2};
  if (rect_.w() == 0.0 && rect_.h() == 0.0) {
    // Clicked but never grown: hidden in place, not queried.
    old_annotation = annotation_text_.lock();
    annotation_text_.reset();
    set_show(false);
  } else {
    const bool zero_size = rect_.w() == 0.0 || rect_.h() == 0.0;
    log.debug("Current rect: {}", describe(rect_));
    log.debug("Last queried rect: {}", last_queried_rect_ ? describe(*last_queried_rect_) : "None");
    log.debug("Is zero size: {}", zero_size ? "True" : "False");
    if (last_queried_rect_ == rect_ && !zero_size && !is_new_rectangle_) {
      log.debug("Rectangle unchanged and not zero size and not new, skipping query");
    } else {
      log.debug("Rectangle changed from {} to {} or is zero size or is new rectangle",
                last_queried_rect_ ? describe(*last_queried_rect_) : "None", describe(rect_));
      last_queried_rect_ = rect_;
      is_new_rectangle_ = false;
      old_annotation = annotation_text_.lock();
      annotation_text_.reset();
      query_wanted = true;
    }
  }
  delete_quietly(old_drag_readout);
  plot::Plot* plot = plot_above(*this);
  if (old_annotation) {
    delete_quietly(old_annotation);
    forget_cell_annotation(plot, old_annotation);
  }
  if (query_wanted) {
    const QueryResults results = query_plot_of(plot);
    if (results.empty()) {
      log.debug("No query results to display");
    } else {
      std::string text;
      try {
        log.debug("Formatting results for {} series...", results.size());
        const auto decimals = core::preferences().get("query_decimal_places", 3).get<int>();
        text = format_query_results(results, std::max(decimals, 0), analysis::query_settings());
        log.debug("Final text length: {}", text.size());
      } catch (const std::exception& e) {
        core::error_logger().error(std::string("Error formatting query results: ") + e.what());
        text = "Error formatting query results";
      }
      if (plot) {
        show_results(*plot, text, anchor);
      } else {
        log.debug("Could not find plot element, cannot create annotation");
      }
    }
  }
  gui::ui::wake();
  if (on_query) on_query(*this, rect());
}

QueryResults QueryRect::query_plot_of(const plot::Plot* plot) const {
  if (!plot) return {};
  return query_plot(*plot, std::min(rect_.x1, rect_.x2), std::max(rect_.x1, rect_.x2), std::min(rect_.y1, rect_.y2),
                    std::max(rect_.y1, rect_.y2));
}

void QueryRect::show_results(plot::Plot& plot, const std::string& text, plot::Point anchor) {
  try {
    auto* cell = dynamic_cast<PlotWidget*>(&plot);
    // The cell shows one results annotation, whichever rectangle made the last one.
    if (cell) delete_item(cell->query_annotation);
    auto annotation = std::make_shared<plot::PlotAnnotation>(text + "##Query Results");
    annotation->x = anchor.x;
    annotation->y = anchor.y;
    annotation->offset = {10, 10};
    annotation->bg = get_query_tooltip_bg();
    annotation->clamp = true;
    plot.attach(annotation);
    if (cell) cell->query_annotation = annotation;
    annotation_text_ = annotation;
    core::debug_logger().debug("PlotAnnotation created successfully");
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error creating annotation: ") + e.what());
  }
}

void request_query_refresh(plot::Plot& cell) {
  for (const auto& child : cell.children()) {
    if (auto rect = std::dynamic_pointer_cast<QueryRect>(child)) rect->pending_refresh = true;
    if (!std::dynamic_pointer_cast<plot::DrawInPlot>(child)) continue;
    for (const auto& inner : child->children())
      if (auto rect = std::dynamic_pointer_cast<QueryRect>(inner)) rect->pending_refresh = true;
  }
}

void request_query_refresh(SubplotWidget& tab) {
  for (const auto& cell : tab.plot_list()) request_query_refresh(*cell);
}

}  // namespace trazzo::plotting
