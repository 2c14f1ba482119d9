#include "plotting/gestures/zoom_rect.hpp"

#include <stdexcept>

#include "core/logging.hpp"
#include "plotting/gestures/plot_zoom.hpp"

namespace trazzo::plotting {

namespace {

const core::Logger& zoom_logger() {
  static const core::Logger logger = core::get_logger("ZOOM");
  return logger;
}

constexpr plot::Rgba readout_background{238, 190, 190, 255};

// On the right button; the inside grab area is the middle quarter in each direction.
constexpr RectGesture::Kind zoom_kind{"zoom_rect", "zoom_", gui::MouseButton::right, 5.0, 0.75,
                                      0.25,        true};

}  // namespace

ZoomRect::ZoomRect(std::optional<plot::Rgba> color)
    : RectGestureOf(zoom_kind, {}, color.value_or(markup_default_color()), {0, 0, 0, 0}) {}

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
  set_clamp_axes(element.x_axis, element.y_axis);
  auto* plot = dynamic_cast<plot::Plot*>(element.parent());
  if (!plot) throw std::logic_error("item not attached to the rendering tree");
  return *plot;
}

void ZoomRect::dragging(gui::Item& area, plot::Point deltas) {
  drag_to(area, deltas);
  auto old_readout = annotation_text_.lock();
  annotation_text_.reset();
  plot::Plot& plot = find_plot();
  if (old_readout) old_readout->remove();
  const DataRect r = rect();
  auto readout = std::make_shared<plot::PlotAnnotation>(zoom_text(r, plot) + "##Annotation");
  readout->set_x(r.x2);
  readout->set_y(r.y2);
  readout->set_offset({10, 10});
  readout->set_bg(readout_background);
  readout->set_clamp(true);
  plot.attach(readout);
  annotation_text_ = readout;
  notify(on_dragging);
}

void ZoomRect::dragged(gui::Item& area) {
  if (end_drag(area)) notify(on_dragged);
}

void ZoomRect::released(gui::Item&) {
  plot::Plot& plot = find_plot();
  auto old_readout = annotation_text_.lock();
  annotation_text_.reset();
  const DataRect r = rect();
  const bool empty = r.w() == 0.0 && r.h() == 0.0;
  set_show(false);
  Callback on_no_zoom_now;
  if (empty) {
    zoom_logger().debug("no box");
    on_no_zoom_now = on_no_zoom;
  }
  if (old_readout) old_readout->remove();
  if (!empty) {
    plot.axis(plot::AxisSlot::X1).set_range(r.x1, r.x2);
    plot.axis(plot::AxisSlot::Y1).set_range(r.y1, r.y2);
  }
  gui::ui::wake();
  if (on_no_zoom_now) {
    zoom_logger().debug("opening menu");
    call(on_no_zoom_now);
  }
}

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

}  // namespace trazzo::plotting
