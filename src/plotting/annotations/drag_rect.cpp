#include "plotting/annotations/drag_rect.hpp"

#include <algorithm>

#include "gui/ui_queue.hpp"

namespace trazzo::plotting {

namespace {

DragRect* rect_of(gui::Item& target) { return dynamic_cast<DragRect*>(target.parent()); }

}  // namespace

DragRect::DragRect(std::optional<plot::Rgba> color)
    : DrawingList("##drag_rect"),
      visible_rect_(add<plot::DrawRect>("##drag_rect_outline")),
      diagonal1_(add<plot::DrawLine>("##drag_rect_diagonal1")),
      diagonal2_(add<plot::DrawLine>("##drag_rect_diagonal2")),
      color_(markup_default_color()) {
  diagonal1_->set_show(false);
  diagonal2_->set_show(false);
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    buttons_[i] = add<plot::DrawInvisibleButton>(std::string("##drag_rect_") + kGrabAreaDragTypes[i]);
  setup_callbacks();
  update_rect_geometry();
  set_color(color.value_or(color_));
}

void DragRect::setup_callbacks() {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    auto& button = *buttons_[i];
    button.buttons = {gui::MouseButton::right};
    button.hover_cursor = kGrabAreaCursors[i];
    // The rectangle's own handling first, then the owner's handlers.
    const auto owners = [](gui::Item& target, const GrabEvent& event) {
      if (auto* self = rect_of(target)) self->run_handlers(target, event);
    };
    button.hooks.render.add([](gui::Item& target) {
      if (target.state().hovered) handler_hover(target);
    });
    button.hooks.hover_begin.add([owners](gui::Item& target) {
      handler_got_hover(target);
      owners(target, {GrabEvent::hover_begin, gui::MouseButton::right, {}});
    });
    button.hooks.hover_end.add([owners](gui::Item& target) {
      handler_lost_hover(target);
      owners(target, {GrabEvent::hover_end, gui::MouseButton::right, {}});
    });
    button.hooks.click.add([owners](gui::Item& target, gui::MouseButton b) { owners(target, {GrabEvent::click, b, {}}); });
    button.drag_data.add([owners](gui::Item& target, gui::MouseButton b, plot::Point deltas) {
      if (b == gui::MouseButton::right) handler_dragging(target, deltas);
      owners(target, {GrabEvent::drag, b, deltas});
    });
    button.drag_end_data.add([owners](gui::Item& target, gui::MouseButton b, plot::Point deltas) {
      if (b == gui::MouseButton::right) handler_dragged(target);
      owners(target, {GrabEvent::drag_end, b, deltas});
    });
    button.hooks.release.add([owners](gui::Item& target, gui::MouseButton b) {
      if (b == gui::MouseButton::right) handler_release(target);
      owners(target, {GrabEvent::release, b, {}});
    });
  }
}

void DragRect::run_handlers(gui::Item& grab_area, const GrabEvent& event) {
  // A copy: a handler may set the handlers anew.
  const std::vector<Handler> handlers = handlers_;
  for (const auto& handler : handlers) handler(*this, grab_area, event);
}

void DragRect::update_rect_geometry() {
  const DataRect& r = rect_;
  visible_rect_->pmin = {r.x1, r.y1};
  visible_rect_->pmax = {r.x2, r.y2};
  visible_rect_->thickness = thickness_;
  visible_rect_->color = color_;
  visible_rect_->fill = fill_;
  diagonal1_->p1 = {r.x1, r.y1};
  diagonal1_->p2 = {r.x2, r.y2};
  diagonal2_->p1 = {r.x2, r.y1};
  diagonal2_->p2 = {r.x1, r.y2};
  for (auto& diagonal : {diagonal1_, diagonal2_}) {
    diagonal->thickness = thickness_;
    diagonal->color = color_;
  }
  // The inside area spans from 40 % to 60 % of the way across in each direction.
  place_grab_areas(buttons_, r, grab_thickness_, 0.8, 0.2);
}

void DragRect::changed() {
  if (auto* plot = plot_of(*this)) thaw(*plot);
}

void DragRect::set_rect(const DataRect& rect) {
  rect_ = rect;
  update_rect_geometry();
  changed();
}

void DragRect::set_thickness(double thickness) {
  thickness_ = thickness;
  visible_rect_->thickness = thickness;
  diagonal1_->thickness = thickness;
  diagonal2_->thickness = thickness;
  changed();
}

void DragRect::set_color(plot::Rgba color) {
  color_ = color;
  visible_rect_->color = color;
  diagonal1_->color = color;
  diagonal2_->color = color;
  changed();
}

void DragRect::set_fill(plot::Rgba fill) {
  fill_ = fill;
  visible_rect_->fill = fill;
  changed();
}

void DragRect::set_grab_thickness(double thickness) {
  grab_thickness_ = thickness;
  update_rect_geometry();
}

void DragRect::set_no_input(bool no_input) {
  for (auto& button : buttons_) {
    if (no_input)
      button->buttons.clear();
    else
      button->buttons = {gui::MouseButton::right};
  }
}

std::string DragRect::button_type(const gui::Item& button) const {
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].get() == &button) return kGrabAreaDragTypes[i];
  return "unknown";
}

// ---- hover ----

void DragRect::handler_hover(gui::Item& target) {
  auto* self = rect_of(target);
  if (!self) return;
  const Callback callback = self->on_hover;
  if (callback) callback(*self, self->rect());
}

void DragRect::handler_got_hover(gui::Item& target) {
  auto* self = rect_of(target);
  if (!self) return;
  if (++self->hover_count_ == 1) {
    self->diagonal1_->set_show(true);
    self->diagonal2_->set_show(true);
    self->changed();
  }
}

void DragRect::handler_lost_hover(gui::Item& target) {
  auto* self = rect_of(target);
  if (!self) return;
  self->hover_count_ = std::max(0, self->hover_count_ - 1);
  if (self->hover_count_ == 0) {
    self->diagonal1_->set_show(false);
    self->diagonal2_->set_show(false);
    self->changed();
  }
}

// ---- drag and release ----

void DragRect::handler_dragging(gui::Item& target, plot::Point deltas) {
  auto* self = rect_of(target);
  if (!self) return;
  const std::string kind = self->button_type(target);
  if (!self->was_dragging_ || self->drag_type_ != kind) {
    // A new drag, or another grab area took over: start again from where the rectangle stands.
    self->backup_rect_ = self->rect_;
    self->was_dragging_ = true;
    self->drag_type_ = kind;
    ++self->hover_count_;
  }
  self->set_rect(dragged_rect(self->backup_rect_, self->drag_type_, deltas));
  const Callback on_dragging = self->on_dragging;
  gui::ui::wake();
  if (on_dragging) on_dragging(*self, self->rect());
}

void DragRect::handler_dragged(gui::Item& target) {
  auto* self = rect_of(target);
  if (!self) return;
  self->hover_count_ = std::max(0, self->hover_count_ - 1);
  // The end of a drag of another grab area than the one in progress changes nothing else.
  if (self->drag_type_ != self->button_type(target)) return;
  self->was_dragging_ = false;
  const Callback on_dragged = self->on_dragged;
  gui::ui::wake();
  if (on_dragged) on_dragged(*self, self->rect());
}

void DragRect::handler_release(gui::Item& target) {
  auto* self = rect_of(target);
  if (!self) return;
  self->read_axes();
  const bool empty = self->rect_.w() == 0.0 && self->rect_.h() == 0.0;
  if (!empty) return;
  self->changed();
  self->set_show(false);
  if (auto text = self->overlay_text.lock()) text->remove();
  self->overlay_text.reset();
}

// ---- clamping ----

void DragRect::read_axes() {
  const plot::PlotElement& element = clamping_element(*this);
  x_axis_ = element.x_axis;
  y_axis_ = element.y_axis;
}

void DragRect::set_clamp_inside(bool clamp) {
  if (clamp_inside_ == clamp) return;
  clamp_inside_ = clamp;
  read_axes();
}

void DragRect::clamp_to_view(const plot::Plot& plot) {
  const auto& x = plot.plot_state().axis(x_axis_);
  const auto& y = plot.plot_state().axis(y_axis_);
  rect_ = clamp_rect(rect_, x.min(), x.max(), y.min(), y.max());
  update_rect_geometry();
}

void DragRect::draw_in_space(const plot::PlotSpace& space, plot::PlotFrameContext& frame) {
  if (clamp_inside_) clamp_to_view(frame.plot);
  DrawingList::draw_in_space(space, frame);
}

}  // namespace trazzo::plotting
