#pragma once
// A draggable and resizable rectangle.
//
// The rectangle lives in a plot, in the data units of the in-plot container holding it. It is
// dragged by its inside and resized by its four edges and four corners with the right mouse
// button, through nine invisible grab areas; while any of them is hovered its two diagonals
// show. It offers callbacks for hovers, drag steps and drag ends, and can be kept inside the
// plot's view. A rectangle released with neither width nor height hides itself.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plotting/annotations/markup.hpp"
#include "plotting/gestures/gesture_support.hpp"

namespace trazzo::plotting {

class DragRect : public DrawingList {
 public:
  // Called as (the rectangle, a copy of its corners).
  using Callback = std::function<void(DragRect&, const DataRect&)>;

  // What reached a grab area, for the handlers of an owner.
  struct GrabEvent {
    enum Kind { hover_begin, hover_end, click, drag, drag_end, release } kind;
    gui::MouseButton button = gui::MouseButton::right;
    plot::Point deltas;  // drags: the movement since the press, in data units
  };
  using Handler = std::function<void(DragRect&, gui::Item& grab_area, const GrabEvent&)>;

  // The outline and diagonals take the active theme's markup colour unless `color` is given.
  explicit DragRect(std::optional<plot::Rgba> color = std::nullopt);

  // The corners as stored: nothing puts x1 before x2 or y1 before y2.
  DataRect rect() const { return rect_; }
  void set_rect(const DataRect& rect);
  // Of the outline and the diagonals; negative: screen pixels.
  double thickness() const { return thickness_; }
  void set_thickness(double thickness);
  plot::Rgba color() const { return color_; }
  void set_color(plot::Rgba color);
  plot::Rgba fill() const { return fill_; }
  void set_fill(plot::Rgba fill);
  // The least size of each grab area across, in pixels.
  double grab_thickness() const { return grab_thickness_; }
  void set_grab_thickness(double thickness);

  Callback on_hover, on_dragging, on_dragged;

  // The interaction state of the inside grab area.
  const gui::ItemState& state() const { return buttons_[center]->state(); }
  // Whether the grab areas ignore the mouse; read from the inside area.
  bool no_input() const { return buttons_[center]->buttons.empty(); }
  void set_no_input(bool no_input);

  // Handlers of an owner, run on every grab area after the rectangle's own handling. Setting
  // them replaces the ones set before.
  const std::vector<Handler>& handlers() const { return handlers_; }
  void set_handlers(std::vector<Handler> handlers) { handlers_ = std::move(handlers); }

  // Keeps the rectangle inside the view of the plot it is drawn in, on every frame. Switching
  // reads the axes of the enclosing plot element: std::invalid_argument "clamp_inside requires
  // to be in a plot" when there is none, std::runtime_error "item not attached to the
  // rendering tree" when the rectangle hangs in no tree. The switch keeps the new value either
  // way.
  bool clamp_inside() const { return clamp_inside_; }
  void set_clamp_inside(bool clamp);
  // Pushes the rectangle into the plot's current view without changing its size.
  void clamp_to_view(const plot::Plot& plot);

  // An item of the owner that a rectangle released empty deletes with hiding itself.
  std::weak_ptr<gui::Item> overlay_text;

  // The grab areas in the order of kGrabAreaDragTypes.
  enum GrabArea { center, edge_top, edge_bottom, edge_left, edge_right, corner_tl, corner_tr, corner_bl, corner_br };
  plot::DrawInvisibleButton& grab_area(GrabArea area) const { return *buttons_[area]; }
  const plot::DrawRect& visible_rect() const { return *visible_rect_; }
  const plot::DrawLine& diagonal1() const { return *diagonal1_; }
  const plot::DrawLine& diagonal2() const { return *diagonal2_; }
  // The drag type of a grab area of this rectangle; "unknown" for any other item.
  std::string button_type(const gui::Item& button) const;

  // The reactions of the grab areas; each finds the rectangle as the parent of `target` and
  // does nothing without one.
  static void handler_hover(gui::Item& target);
  static void handler_got_hover(gui::Item& target);
  static void handler_lost_hover(gui::Item& target);
  static void handler_dragging(gui::Item& target, plot::Point deltas);
  static void handler_dragged(gui::Item& target);
  // Refreshes the clamping axes; an empty rectangle hides and deletes `overlay_text`. Throws
  // as set_clamp_inside does for a rectangle outside any plot.
  static void handler_release(gui::Item& target);

  int hover_count() const { return hover_count_; }
  bool was_dragging() const { return was_dragging_; }
  const std::string& drag_type() const { return drag_type_; }

 protected:
  void draw_in_space(const plot::PlotSpace& space, plot::PlotFrameContext& frame) override;

 private:
  void setup_callbacks();
  void update_rect_geometry();
  void read_axes();
  void run_handlers(gui::Item& grab_area, const GrabEvent& event);
  // What the rectangle draws changed: a frozen image of its plot is stale.
  void changed();

  std::shared_ptr<plot::DrawRect> visible_rect_;
  std::shared_ptr<plot::DrawLine> diagonal1_;
  std::shared_ptr<plot::DrawLine> diagonal2_;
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
  std::vector<Handler> handlers_;
  plot::AxisSlot x_axis_ = plot::AxisSlot::X1;
  plot::AxisSlot y_axis_ = plot::AxisSlot::Y1;
};

}  // namespace trazzo::plotting
