#include "plotting/gestures/rect_gesture.hpp"

#include <algorithm>

namespace trazzo::plotting {

namespace {

RectGesture* gesture_of(gui::Item& area) { return dynamic_cast<RectGesture*>(area.parent()); }

}  // namespace

RectGesture::RectGesture(const Kind& kind, const DataRect& rect, plot::Rgba color, plot::Rgba fill)
    : DrawingList(std::string("##") + kind.name),
      kind_(kind),
      visible_rect_(add<plot::DrawRect>(std::string("##") + kind.name + "_outline")),
      rect_(rect),
      backup_rect_(rect),
      color_(color),
      fill_(fill),
      grab_thickness_(kind.grab_thickness) {
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    buttons_[i] = add<plot::DrawInvisibleButton>(std::string("##") + kind.area_label +
                                                 grab_area_drag_types[i]);
  setup_callbacks();
  update_rect_geometry();
}

void RectGesture::setup_callbacks() {
  const gui::MouseButton own = kind_.button;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    auto& button = *buttons_[i];
    button.buttons = {own};
    button.passes_view_gestures = kind_.passes_view_gestures;
    button.hover_cursor = grab_area_cursors[i];
    button.hooks.hover_begin.add([](gui::Item& target) { handler_got_hover(target); });
    button.hooks.hover_end.add([](gui::Item& target) { handler_lost_hover(target); });
    button.drag_data.add([own](gui::Item& target, gui::MouseButton b, plot::Point deltas) {
      if (b == own) handler_dragging(target, deltas);
    });
    button.drag_end_data.add([own](gui::Item& target, gui::MouseButton b, plot::Point) {
      if (b == own) handler_dragged(target);
    });
    if (kind_.reacts_to_release) {
      button.hooks.release.add([own](gui::Item& target, gui::MouseButton b) {
        if (b == own) handler_release(target);
      });
    }
  }
  // At most one grab area of a plot is hovered at a time; the inside area's frame hook asks.
  buttons_[center]->hooks.render.add([](gui::Item& target) {
    auto* self = gesture_of(target);
    if (!self) return;
    const bool hovered = std::any_of(self->buttons_.begin(), self->buttons_.end(),
                                     [](const auto& button) { return button->state().hovered; });
    if (hovered) self->hovered();
  });
}

void RectGesture::update_rect_geometry() {
  const DataRect& r = rect_;
  visible_rect_->pmin = {r.x1, r.y1};
  visible_rect_->pmax = {r.x2, r.y2};
  visible_rect_->thickness = thickness_;
  visible_rect_->color = color_;
  visible_rect_->fill = fill_;
  place_grab_areas(buttons_, r, grab_thickness_, kind_.centre_weight, kind_.corner_weight);
  place_drawings();
}

void RectGesture::set_rect(const DataRect& rect) {
  rect_ = rect;
  update_rect_geometry();
  changed();
}

void RectGesture::set_thickness(double thickness) {
  thickness_ = thickness;
  update_rect_geometry();
  changed();
}

void RectGesture::set_color(plot::Rgba color) {
  color_ = color;
  update_rect_geometry();
  changed();
}

void RectGesture::set_fill(plot::Rgba fill) {
  fill_ = fill;
  update_rect_geometry();
  changed();
}

void RectGesture::set_grab_thickness(double thickness) {
  grab_thickness_ = thickness;
  update_rect_geometry();
}

void RectGesture::set_no_input(bool no_input) {
  for (auto& button : buttons_) {
    if (no_input)
      button->buttons.clear();
    else
      button->buttons = {kind_.button};
  }
}

std::string RectGesture::button_type(const gui::Item& button) const {
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].get() == &button) return grab_area_drag_types[i];
  return "unknown";
}

// ---- hover ----

void RectGesture::handler_hover(gui::Item& target) {
  if (auto* self = gesture_of(target)) self->hovered();
}

void RectGesture::handler_got_hover(gui::Item& target) {
  auto* self = gesture_of(target);
  if (!self) return;
  ++self->hover_count_;
  self->hover_began();
}

void RectGesture::handler_lost_hover(gui::Item& target) {
  auto* self = gesture_of(target);
  if (!self) return;
  self->hover_count_ = std::max(0, self->hover_count_ - 1);
  self->hover_ended();
}

// ---- drag and release ----

void RectGesture::handler_dragging(gui::Item& target, plot::Point deltas) {
  if (auto* self = gesture_of(target)) self->dragging(target, deltas);
}

void RectGesture::handler_dragged(gui::Item& target) {
  if (auto* self = gesture_of(target)) self->dragged(target);
}

void RectGesture::handler_release(gui::Item& target) {
  if (auto* self = gesture_of(target)) self->released(target);
}

bool RectGesture::drag_to(const gui::Item& area, plot::Point deltas) {
  const std::string kind = button_type(area);
  const bool starts = !was_dragging_ || drag_type_ != kind;
  if (starts) {
    backup_rect_ = rect_;
    was_dragging_ = true;
    drag_type_ = kind;
    ++hover_count_;
  }
  set_rect(dragged_rect(backup_rect_, drag_type_, deltas));
  return starts;
}

bool RectGesture::end_drag(const gui::Item& area) {
  hover_count_ = std::max(0, hover_count_ - 1);
  if (drag_type_ != button_type(area)) return false;
  was_dragging_ = false;
  return true;
}

// ---- clamping ----

void RectGesture::set_clamp_axes(plot::AxisSlot x, plot::AxisSlot y) {
  x_axis_ = x;
  y_axis_ = y;
}

void RectGesture::clamp_to_view(const plot::Plot& plot) {
  const auto& x = plot.plot_state().axis(x_axis_);
  const auto& y = plot.plot_state().axis(y_axis_);
  rect_ = clamp_rect(rect_, x.min(), x.max(), y.min(), y.max());
  update_rect_geometry();
}

}  // namespace trazzo::plotting
