#include "plotting/gestures/zoom_rect.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/logging.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/gestures/plot_zoom.hpp"

namespace trazzo::plotting {

namespace {

const core::Logger& zoom_logger() {
  static const core::Logger logger = core::get_logger("ZOOM");
  return logger;
}

ZoomRect* zoom_rect_of_button(gui::Item& target) { return dynamic_cast<ZoomRect*>(target.parent()); }

constexpr plot::Rgba kReadoutBackground{238, 190, 190, 255};

}  // namespace

ZoomRect::ZoomRect(std::optional<plot::Rgba> color)
    : DrawingList("##zoom_rect"),
      visible_rect_(add<plot::DrawRect>("##zoom_rect_outline")),
      color_(color.value_or(markup_default_color())) {
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    buttons_[i] = add<plot::DrawInvisibleButton>(std::string("##zoom_") + kGrabAreaDragTypes[i]);
  setup_callbacks();
  update_rect_geometry();
}

void ZoomRect::setup_callbacks() {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    auto& button = *buttons_[i];
    button.buttons = {gui::MouseButton::right};
    button.hover_cursor = kGrabAreaCursors[i];
    button.hooks.hover_begin.add([](gui::Item& target) { handler_got_hover(target); });
    button.hooks.hover_end.add([](gui::Item& target) { handler_lost_hover(target); });
    button.drag_data.add([](gui::Item& target, gui::MouseButton b, plot::Point deltas) {
      if (b == gui::MouseButton::right) handler_dragging(target, deltas);
    });
    button.drag_end_data.add([](gui::Item& target, gui::MouseButton b, plot::Point) {
      if (b == gui::MouseButton::right) handler_dragged(target);
    });
    button.hooks.release.add([](gui::Item& target, gui::MouseButton b) {
      if (b == gui::MouseButton::right) handler_release(target);
    });
  }
  // The hover callback, once per drawn frame while a grab area is hovered.
  buttons_[center]->hooks.render.add([](gui::Item& target) {
    auto* self = zoom_rect_of_button(target);
    if (!self || !self->on_hover) return;
    const bool hovered = std::any_of(self->buttons_.begin(), self->buttons_.end(),
                                     [](const auto& button) { return button->state().hovered; });
    if (!hovered) return;
    const Callback callback = self->on_hover;
    callback(*self, self->rect());
  });
}

void ZoomRect::update_rect_geometry() {
  const DataRect& r = rect_;
  visible_rect_->pmin = {r.x1, r.y1};
  visible_rect_->pmax = {r.x2, r.y2};
  visible_rect_->thickness = thickness_;
  visible_rect_->color = color_;
  visible_rect_->fill = fill_;
  // The middle quarter in each direction.
  place_grab_areas(buttons_, r, grab_thickness_, 0.75, 0.25);
}

void ZoomRect::set_rect(const DataRect& rect) {
  rect_ = rect;
  update_rect_geometry();
}

void ZoomRect::set_thickness(double thickness) {
  thickness_ = thickness;
  visible_rect_->thickness = thickness;
}

void ZoomRect::set_color(plot::Rgba color) {
  color_ = color;
  visible_rect_->color = color;
}

void ZoomRect::set_fill(plot::Rgba fill) {
  fill_ = fill;
  visible_rect_->fill = fill;
}

void ZoomRect::set_grab_thickness(double thickness) {
  grab_thickness_ = thickness;
  update_rect_geometry();
}

void ZoomRect::set_no_input(bool no_input) {
  for (auto& button : buttons_) {
    if (no_input)
      button->buttons.clear();
    else
      button->buttons = {gui::MouseButton::right};
  }
}

std::string ZoomRect::button_type(const gui::Item& button) const {
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].get() == &button) return kGrabAreaDragTypes[i];
  return "unknown";
}

plot::Plot& ZoomRect::find_plot() {
  gui::Item* current = parent();
  while (current && !dynamic_cast<plot::PlotElement*>(current)) {
    // The window's root: the tree holds no plot above the rectangle.
    if (!current->parent() && current->label() == "viewport")
      throw std::invalid_argument("clamp_inside requires to be in a plot");
    current = current->parent();
  }
  if (!current) throw std::logic_error("item not attached to the rendering tree");
  const auto& element = static_cast<plot::PlotElement&>(*current);
  x_axis_ = element.x_axis;
  y_axis_ = element.y_axis;
  auto* plot = dynamic_cast<plot::Plot*>(element.parent());
  if (!plot) throw std::logic_error("item not attached to the rendering tree");
  return *plot;
}

// ---- hover ----

void ZoomRect::handler_got_hover(gui::Item& target) {
  if (auto* self = zoom_rect_of_button(target)) ++self->hover_count_;
}

void ZoomRect::handler_lost_hover(gui::Item& target) {
  if (auto* self = zoom_rect_of_button(target)) self->hover_count_ = std::max(0, self->hover_count_ - 1);
}

// ---- drag, release, zoom ----

void ZoomRect::handler_dragging(gui::Item& target, plot::Point deltas) {
  auto* self = zoom_rect_of_button(target);
  if (!self) return;
  const std::string kind = self->button_type(target);
  if (!self->was_dragging_ || self->drag_type_ != kind) {
    self->backup_rect_ = self->rect_;
    self->was_dragging_ = true;
    self->drag_type_ = kind;
    ++self->hover_count_;
  }
  self->set_rect(dragged_rect(self->backup_rect_, self->drag_type_, deltas));
  auto old_readout = self->annotation_text_.lock();
  self->annotation_text_.reset();
  const Callback on_dragging = self->on_dragging;
  plot::Plot& plot = self->find_plot();
  if (old_readout) old_readout->remove();
  const DataRect r = self->rect_;
  auto readout = std::make_shared<plot::PlotAnnotation>(zoom_text(r, plot) + "##Annotation");
  readout->x = r.x2;
  readout->y = r.y2;
  readout->offset = {10, 10};
  readout->bg = kReadoutBackground;
  readout->clamp = true;
  plot.attach(readout);
  self->annotation_text_ = readout;
  gui::ui::wake();
  if (on_dragging) on_dragging(*self, self->rect());
}

void ZoomRect::handler_dragged(gui::Item& target) {
  auto* self = zoom_rect_of_button(target);
  if (!self) return;
  if (self->drag_type_ != self->button_type(target)) {
    // The end of a drag of another grab area than the one in progress.
    self->hover_count_ = std::max(0, self->hover_count_ - 1);
    return;
  }
  self->was_dragging_ = false;
  self->hover_count_ = std::max(0, self->hover_count_ - 1);
  const Callback on_dragged = self->on_dragged;
  gui::ui::wake();
  if (on_dragged) on_dragged(*self, self->rect());
}

void ZoomRect::handler_release(gui::Item& target) {
  auto* self = zoom_rect_of_button(target);
  if (!self) return;
  plot::Plot& plot = self->find_plot();
  auto old_readout = self->annotation_text_.lock();
  self->annotation_text_.reset();
  const DataRect r = self->rect_;
  const bool empty = r.w() == 0.0 && r.h() == 0.0;
  self->set_show(false);
  Callback on_no_zoom;
  if (empty) {
    zoom_logger().debug("no box");
    on_no_zoom = self->on_no_zoom;
  }
  if (old_readout) old_readout->remove();
  if (!empty) {
    plot.axis(plot::AxisSlot::X1).set_range(r.x1, r.x2);
    plot.axis(plot::AxisSlot::Y1).set_range(r.y1, r.y2);
  }
  gui::ui::wake();
  if (on_no_zoom) {
    zoom_logger().debug("opening menu");
    on_no_zoom(*self, self->rect());
  }
}

// ---- clamping ----

void ZoomRect::set_clamp_inside(bool clamp) {
  if (clamp_inside_ == clamp) return;
  clamp_inside_ = clamp;
  plot::Plot& plot = find_plot();
  *clamp_active_ = clamp;
  if (!clamp || clamp_plot_ == plot.uid()) return;
  // One hook per plot, switched by the shared flag; it holds the rectangle weakly.
  clamp_plot_ = plot.uid();
  std::weak_ptr<ZoomRect> weak = std::static_pointer_cast<ZoomRect>(shared_from_this());
  plot.hooks.render.add([weak, active = clamp_active_](gui::Item& item) {
    auto self = weak.lock();
    if (self && *active) self->clamp_to_view(static_cast<plot::Plot&>(item));
  });
}

void ZoomRect::clamp_to_view(const plot::Plot& plot) {
  const auto& x = plot.plot_state().axis(x_axis_);
  const auto& y = plot.plot_state().axis(y_axis_);
  rect_ = clamp_rect(rect_, x.min(), x.max(), y.min(), y.max());
  update_rect_geometry();
}

}  // namespace trazzo::plotting
