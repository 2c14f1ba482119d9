#include "plotting/gestures/drag_rect.hpp"

namespace trazzo::plotting {

namespace {

// On the right button; the inside grab area spans from 40 % to 60 % of the way across in each
// direction.
constexpr RectGesture::Kind drag_kind{"drag_rect", "drag_rect_", gui::MouseButton::right, 5.0, 0.8,
                                      0.2,         true};

}  // namespace

DragRect::DragRect(std::optional<plot::Rgba> color)
    : RectGestureOf(drag_kind, {}, color.value_or(markup_default_color()), {0, 0, 0, 0}),
      diagonal1_(std::make_shared<plot::DrawLine>("##drag_rect_diagonal1")),
      diagonal2_(std::make_shared<plot::DrawLine>("##drag_rect_diagonal2")) {
  // Drawn after the outline, before the grab areas.
  for (const auto& diagonal : {diagonal1_, diagonal2_}) {
    diagonal->set_show(false);
    attach_before(diagonal, grab_area(center));
  }
  update_rect_geometry();
  // The owner's handlers run after the rectangle's own handling of each event.
  for (int i = 0; i < grab_area_count; ++i) {
    auto& button = grab_area(static_cast<GrabArea>(i));
    const auto owners = [this](gui::Item& target, const GrabEvent& event) {
      if (target.parent() == this) run_handlers(target, event);
    };
    button.hooks.hover_begin.add([owners](gui::Item& target) {
      owners(target, {GrabEvent::hover_begin, gui::MouseButton::right, {}});
    });
    button.hooks.hover_end.add([owners](gui::Item& target) {
      owners(target, {GrabEvent::hover_end, gui::MouseButton::right, {}});
    });
    button.hooks.click.add([owners](gui::Item& target, gui::MouseButton b) {
      owners(target, {GrabEvent::click, b, {}});
    });
    button.drag_data.add([owners](gui::Item& target, gui::MouseButton b, plot::Point deltas) {
      owners(target, {GrabEvent::drag, b, deltas});
    });
    button.drag_end_data.add([owners](gui::Item& target, gui::MouseButton b, plot::Point deltas) {
      owners(target, {GrabEvent::drag_end, b, deltas});
    });
    button.hooks.release.add([owners](gui::Item& target, gui::MouseButton b) {
      owners(target, {GrabEvent::release, b, {}});
    });
  }
}

void DragRect::run_handlers(gui::Item& grab_area, const GrabEvent& event) {
  // A copy: a handler may set the handlers anew.
  const std::vector<Handler> handlers = handlers_;
  for (const auto& handler : handlers) handler(*this, grab_area, event);
}

void DragRect::place_drawings() {
  const DataRect r = rect();
  diagonal1_->p1 = {r.x1, r.y1};
  diagonal1_->p2 = {r.x2, r.y2};
  diagonal2_->p1 = {r.x2, r.y1};
  diagonal2_->p2 = {r.x1, r.y2};
  for (const auto& diagonal : {diagonal1_, diagonal2_}) {
    diagonal->thickness = thickness();
    diagonal->color = color();
  }
}

void DragRect::changed() {
  if (auto* plot = plot_of(*this)) thaw(*plot);
}

void DragRect::show_diagonals(bool show) {
  diagonal1_->set_show(show);
  diagonal2_->set_show(show);
  changed();
}

void DragRect::hover_began() {
  if (hover_count() == 1) show_diagonals(true);
}

void DragRect::hover_ended() {
  if (hover_count() == 0) show_diagonals(false);
}

void DragRect::dragging(gui::Item& area, plot::Point deltas) {
  drag_to(area, deltas);
  notify(on_dragging);
}

void DragRect::dragged(gui::Item& area) {
  if (end_drag(area)) notify(on_dragged);
}

void DragRect::released(gui::Item&) {
  read_axes();
  const DataRect r = rect();
  if (r.w() != 0.0 || r.h() != 0.0) return;
  changed();
  set_show(false);
  if (auto text = overlay_text.lock()) text->remove();
  overlay_text.reset();
}

// ---- clamping ----

void DragRect::read_axes() {
  const plot::PlotElement& element = clamping_element(*this);
  set_clamp_axes(element.x_axis, element.y_axis);
}

void DragRect::set_clamp_inside(bool clamp) {
  if (clamp_inside_ == clamp) return;
  clamp_inside_ = clamp;
  read_axes();
}

void DragRect::draw_in_space(const plot::PlotSpace& space, plot::PlotFrameContext& frame) {
  if (clamp_inside_) clamp_to_view(frame.plot);
  RectGestureOf::draw_in_space(space, frame);
}

}  // namespace trazzo::plotting
