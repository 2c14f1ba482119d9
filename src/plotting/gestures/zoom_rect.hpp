#pragma once
// A zoom rectangle for a plot: a rectangle gesture on the right mouse button. While dragged it
// shows where it would zoom to; on release it hides and zooms the plot's X1 and Y1 axes to
// itself, or, when it has neither width nor height, zooms nothing and calls `on_no_zoom`. It
// can be kept inside the plot's view. No part of the program places one yet; it is offered to
// the plot cells' owners.

#include <cstdint>
#include <memory>
#include <optional>

#include "plotting/gestures/rect_gesture.hpp"

namespace trazzo::plotting {

class ZoomRect : public RectGestureOf<ZoomRect> {
 public:
  // The outline takes the active theme's markup colour unless `color` is given.
  explicit ZoomRect(std::optional<plot::Rgba> color = std::nullopt);

  Callback on_no_zoom;

  bool clamp_inside() const { return clamp_inside_; }
  // Keeps the rectangle inside the enclosing plot's view on every frame the plot draws.
  // Throws std::invalid_argument "clamp_inside requires to be in a plot" when the parents
  // reach the window's root before a plot element, std::logic_error "item not attached to
  // the rendering tree" when they end first. The switch keeps the new value either way.
  void set_clamp_inside(bool clamp);

  std::shared_ptr<plot::PlotAnnotation> annotation() const { return annotation_text_.lock(); }

 protected:
  // Shows the zoom readout beside the rectangle.
  void dragging(gui::Item& area, plot::Point deltas) override;
  void dragged(gui::Item& area) override;
  // Hides the rectangle and zooms to it.
  void released(gui::Item& area) override;

 private:
  // The enclosing plot; reads the plot element's axes. Throws as set_clamp_inside does.
  plot::Plot& find_plot();

  bool clamp_inside_ = false;
  std::weak_ptr<plot::PlotAnnotation> annotation_text_;
  // The clamping hook on the plot reads this switch; it is installed once per plot.
  std::shared_ptr<bool> clamp_active_ = std::make_shared<bool>(false);
  std::uint64_t clamp_plot_ = 0;
};

}  // namespace trazzo::plotting
