#pragma once
// A zoom rectangle for a plot: a rectangle in the coordinates of the in-plot container holding
// it, moved by its inside and resized by its four edges and four corners with the right mouse
// button through nine invisible grab areas. While dragged it shows where it would zoom to; on
// release it hides and zooms the plot's X1 and Y1 axes to itself, or, when it has neither
// width nor height, zooms nothing and calls `on_no_zoom`. It can be kept inside the plot's
// view. No part of the program places one yet; it is offered to the plot cells' owners.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plot/draw_in_plot.hpp"
#include "plotting/gestures/gesture_support.hpp"

namespace trazzo::plotting {

class ZoomRect : public DrawingList {
 public:
  // Called as (the rectangle, its rectangle).
  using Callback = std::function<void(ZoomRect&, const DataRect&)>;

  // The outline takes the active theme's markup colour unless `color` is given.
  explicit ZoomRect(std::optional<plot::Rgba> color = std::nullopt);

  DataRect rect() const { return rect_; }
  void set_rect(const DataRect& rect);
  double thickness() const { return thickness_; }
  void set_thickness(double thickness);
  plot::Rgba color() const { return color_; }
  void set_color(plot::Rgba color);
  plot::Rgba fill() const { return fill_; }
  void set_fill(plot::Rgba fill);
  double grab_thickness() const { return grab_thickness_; }
  void set_grab_thickness(double thickness);
  bool no_input() const { return buttons_[center]->buttons.empty(); }
  void set_no_input(bool no_input);
  // The interaction state of the inside grab area.
  const gui::ItemState& state() const { return buttons_[center]->state(); }

  Callback on_hover, on_dragging, on_dragged, on_no_zoom;

  bool clamp_inside() const { return clamp_inside_; }
  // Keeps the rectangle inside the enclosing plot's view on every frame the plot draws.
  // Throws std::invalid_argument "clamp_inside requires to be in a plot" when the parents
  // reach the window's root before a plot element, std::logic_error "item not attached to
  // the rendering tree" when they end first. The switch keeps the new value either way.
  void set_clamp_inside(bool clamp);
  // Pushes the rectangle into the plot's current view without changing its size.
  void clamp_to_view(const plot::Plot& plot);

  // The grab areas in the order of kGrabAreaDragTypes.
  enum GrabArea { center, edge_top, edge_bottom, edge_left, edge_right, corner_tl, corner_tr, corner_bl, corner_br };
  plot::DrawInvisibleButton& grab_area(GrabArea area) const { return *buttons_[area]; }
  const plot::DrawRect& visible_rect() const { return *visible_rect_; }
  std::string button_type(const gui::Item& button) const;

  // The reactions of the grab areas; each finds the rectangle as the parent of `target`.
  static void handler_got_hover(gui::Item& target);
  static void handler_lost_hover(gui::Item& target);
  static void handler_dragging(gui::Item& target, plot::Point deltas);
  static void handler_dragged(gui::Item& target);
  static void handler_release(gui::Item& target);

  int hover_count() const { return hover_count_; }
  bool was_dragging() const { return was_dragging_; }
  const std::string& drag_type() const { return drag_type_; }
  std::shared_ptr<plot::PlotAnnotation> annotation() const { return annotation_text_.lock(); }

 private:
  void update_rect_geometry();
  void setup_callbacks();
  // The enclosing plot; copies the plot element's axes. Throws as set_clamp_inside does.
  plot::Plot& find_plot();

  std::shared_ptr<plot::DrawRect> visible_rect_;
  GrabAreaButtons buttons_;
  DataRect rect_;
  DataRect backup_rect_;
  double thickness_ = -1.0;
  plot::Rgba color_;
  plot::Rgba fill_{0, 0, 0, 0};
  double grab_thickness_ = 5.0;
  bool clamp_inside_ = false;
  bool was_dragging_ = false;
  int hover_count_ = 0;
  std::string drag_type_ = "unknown";
  std::weak_ptr<plot::PlotAnnotation> annotation_text_;
  plot::AxisSlot x_axis_ = plot::AxisSlot::X1;
  plot::AxisSlot y_axis_ = plot::AxisSlot::Y1;
  // The clamping hook on the plot reads this switch; it is installed once per plot.
  std::shared_ptr<bool> clamp_active_ = std::make_shared<bool>(false);
  std::uint64_t clamp_plot_ = 0;
};

}  // namespace trazzo::plotting
