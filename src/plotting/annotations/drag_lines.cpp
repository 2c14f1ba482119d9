#include "plotting/annotations/drag_lines.hpp"

#include <algorithm>
#include <cmath>

#include "gui/ui_queue.hpp"

namespace trazzo::plotting {

std::pair<double, double> line_extent(std::optional<double> lower, std::optional<double> upper,
                                      double fallback_extend) {
  if (!lower || !upper) return {-fallback_extend, fallback_extend};
  const double margin = std::max(std::abs(*upper - *lower), 1.0) * 10.0;
  return {*lower - margin, *upper + margin};
}

DragLine::DragLine(bool vertical, double position, std::optional<plot::Rgba> color)
    : vertical_(vertical), position_(position), default_color_(markup_default_color()) {
  const int strip_count = vertical ? 1 : 2;
  for (int i = 0; i < strip_count; ++i) {
    auto strip = add<plot::DrawInvisibleButton>("##grab");
    strip->buttons = {gui::MouseButton::left, gui::MouseButton::right};
    strip->hooks.hover_begin.add([](gui::Item& target) { handler_hover(target); });
    strip->drag_data.add([](gui::Item& target, gui::MouseButton button, plot::Point deltas) {
      if (button == gui::MouseButton::left) handler_dragging(target, deltas);
    });
    strip->drag_end_data.add([](gui::Item& target, gui::MouseButton button, plot::Point deltas) {
      if (button == gui::MouseButton::left) handler_dragged(target, deltas);
    });
    strips_.push_back(std::move(strip));
  }
  segment_.color = color.value_or(default_color_);
  update_line_geometry();
}

void DragLine::set_position(double value) {
  position_ = value;
  update_line_geometry();
}

void DragLine::set_thickness(double value) { segment_.thickness = value; }

plot::Rgba DragLine::color() const { return segment_.color; }
void DragLine::set_color(plot::Rgba value) { segment_.color = value; }

void DragLine::set_grab_size(double value) {
  grab_size_ = value;
  update_line_geometry();
}

void DragLine::set_no_input(bool value) {
  no_input_ = value;
  for (const auto& strip : strips_) {
    strip->buttons =
        value ? std::vector<gui::MouseButton>{}
              : std::vector<gui::MouseButton>{gui::MouseButton::left, gui::MouseButton::right};
  }
}

void DragLine::set_clamp_inside(bool value) {
  if (clamp_inside_ == value) return;
  clamp_inside_ = value;
  const auto& element = clamping_element(*this);
  clamp_axis_ = vertical_ ? element.x_axis : element.y_axis;
}

void DragLine::add_click_handler(ClickHandler handler) {
  for (const auto& strip : strips_) {
    strip->hooks.click.add([handler](gui::Item& target, gui::MouseButton button) {
      if (auto* line = line_of(target)) handler(*line, button);
    });
  }
}

void DragLine::add_dragging_handler(MoveHandler handler) {
  for (const auto& strip : strips_) {
    strip->drag_data.add([handler](gui::Item& target, gui::MouseButton button, plot::Point) {
      if (auto* line = line_of(target); line && button == gui::MouseButton::left) handler(*line);
    });
  }
}

void DragLine::add_dragged_handler(MoveHandler handler) {
  for (const auto& strip : strips_) {
    strip->drag_end_data.add([handler](gui::Item& target, gui::MouseButton button, plot::Point) {
      if (auto* line = line_of(target); line && button == gui::MouseButton::left) handler(*line);
    });
  }
}

void DragLine::update_line_geometry(std::optional<double> lower, std::optional<double> upper) {
  if (!lower || !upper) {
    lower.reset();
    upper.reset();
    if (const auto* plot = plot_of(*this)) {
      const auto& axis =
          plot->plot_state().axis(vertical_ ? plot::AxisSlot::Y1 : plot::AxisSlot::X1);
      lower = axis.min();
      upper = axis.max();
    }
  }
  const auto [low, high] =
      line_extent(lower, upper, vertical_ ? VLINE_FALLBACK_EXTEND : HLINE_FALLBACK_EXTEND);
  const plot::Point p1 = vertical_ ? plot::Point{position_, low} : plot::Point{low, position_};
  const plot::Point p2 = vertical_ ? plot::Point{position_, high} : plot::Point{high, position_};
  segment_.p1 = p1;
  segment_.p2 = p2;
  for (const auto& strip : strips_) {
    strip->p1 = p1;
    strip->p2 = p2;
    strip->min_side = grab_size_;
  }
}

void DragLine::clamp_to(const plot::Plot& plot) {
  const auto& axis = plot.plot_state().axis(clamp_axis_);
  if (position_ < axis.min()) {
    position_ = axis.min();
  } else if (position_ > axis.max()) {
    position_ = axis.max();
  }
}

void DragLine::draw_in_space(const plot::PlotSpace& space, plot::PlotFrameContext& frame) {
  if (clamp_inside_) clamp_to(frame.plot);
  const auto& axis =
      frame.plot.plot_state().axis(vertical_ ? plot::AxisSlot::Y1 : plot::AxisSlot::X1);
  update_line_geometry(axis.min(), axis.max());
  if (!no_input_) {
    const bool grabbed = std::any_of(strips_.begin(), strips_.end(), [](const auto& s) {
      return s->state().hovered || s->state().active;
    });
    if (grabbed)
      ImGui::SetMouseCursor(vertical_ ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
  }
  DrawingList::draw_in_space(space, frame);
  plot::draw_segment(space, frame.draw_list, segment_.p1, segment_.p2, segment_.color,
                     segment_.thickness);
}

DragLine* DragLine::line_of(gui::Item& target) { return dynamic_cast<DragLine*>(target.parent()); }

void DragLine::handler_hover(gui::Item& target) {
  auto* line = line_of(target);
  if (!line) return;
  if (const auto callback = line->on_hover_) callback(*line, std::nullopt);
}

void DragLine::handler_dragging(gui::Item& target, plot::Point drag_deltas) {
  auto* line = line_of(target);
  if (!line) return;
  if (!line->was_dragging_) {
    line->backup_ = line->position_;
    line->was_dragging_ = true;
  }
  line->position_ = line->backup_ + (line->vertical_ ? drag_deltas.x : drag_deltas.y);
  const auto callback = line->on_dragging_;
  line->update_line_geometry();
  gui::ui::wake();
  if (callback) callback(*line, line->position_);
}

void DragLine::handler_dragged(gui::Item& target, plot::Point drag_deltas) {
  auto* line = line_of(target);
  if (!line) return;
  line->was_dragging_ = false;
  line->position_ = line->backup_ + (line->vertical_ ? drag_deltas.x : drag_deltas.y);
  const auto callback = line->on_dragged_;
  line->update_line_geometry();
  gui::ui::wake();
  if (callback) callback(*line, line->position_);
}

}  // namespace trazzo::plotting
