#pragma once
// A rectangle in the data units of the in-plot container holding it, moved by its inside and
// resized by its four edges and four corners through nine invisible grab areas: what the zoom
// box, the query window and the draggable markup rectangle share. A kind chooses its mouse
// button, the size of its inside area and what a drag step, a drag end and a release do.

#include <functional>
#include <string>
#include <utility>

#include "gui/ui_queue.hpp"
#include "plot/draw_in_plot.hpp"
#include "plotting/gestures/gesture_support.hpp"

namespace trazzo::plotting {

class RectGesture : public DrawingList {
 public:
  // What a kind of rectangle chooses.
  struct Kind {
    const char* name;        // the item's label after "##"; the outline adds "_outline"
    const char* area_label;  // a grab area's label after "##", before its drag type
    gui::MouseButton button;
    double grab_thickness;
    // The inside grab area spans from centre_weight * centre + corner_weight * (x1, y1) to
    // the same with (x2, y2).
    double centre_weight, corner_weight;
    // Whether a release of the button on a grab area reaches `released`.
    bool reacts_to_release;
    // Whether the cell's wheel zoom and double-click fit work over the grab areas.
    bool passes_view_gestures = false;
  };

  using GrabArea = plotting::GrabArea;
  using enum GrabArea;

  // The corners as stored: nothing puts x1 before x2 or y1 before y2.
  DataRect rect() const { return rect_; }
  void set_rect(const DataRect& rect);
  // Of the outline; negative: screen pixels.
  double thickness() const { return thickness_; }
  void set_thickness(double thickness);
  plot::Rgba color() const { return color_; }
  void set_color(plot::Rgba color);
  plot::Rgba fill() const { return fill_; }
  void set_fill(plot::Rgba fill);
  // The least size of each grab area across, in pixels.
  double grab_thickness() const { return grab_thickness_; }
  void set_grab_thickness(double thickness);
  // True: no grab area takes the mouse; read from the inside area.
  bool no_input() const { return buttons_[center]->buttons.empty(); }
  void set_no_input(bool no_input);
  // The interaction state of the inside grab area.
  const gui::ItemState& state() const { return buttons_[center]->state(); }

  plot::DrawInvisibleButton& grab_area(GrabArea area) const { return *buttons_[area]; }
  const plot::DrawRect& visible_rect() const { return *visible_rect_; }
  // "move", "edge_top", ..., "corner_br"; "unknown" for anything else.
  std::string button_type(const gui::Item& button) const;

  // Pushes the rectangle into the plot's current view (on the axes last read) without
  // changing its size.
  void clamp_to_view(const plot::Plot& plot);

  // The reactions of the grab areas; each finds the rectangle as the parent of `target` and
  // does nothing without one. Drags carry the pointer's displacement since the press in
  // data units.
  static void handler_hover(gui::Item& target);
  static void handler_got_hover(gui::Item& target);
  static void handler_lost_hover(gui::Item& target);
  static void handler_dragging(gui::Item& target, plot::Point deltas);
  static void handler_dragged(gui::Item& target);
  static void handler_release(gui::Item& target);

  // Grab areas hovered, plus drags in progress.
  int hover_count() const { return hover_count_; }
  bool was_dragging() const { return was_dragging_; }
  const std::string& drag_type() const { return drag_type_; }

 protected:
  RectGesture(const Kind& kind, const DataRect& rect, plot::Rgba color, plot::Rgba fill);

  // Places the outline and the grab areas on the rectangle and style, then `place_drawings`.
  void update_rect_geometry();
  // Places what a kind draws besides the outline.
  virtual void place_drawings() {}
  // What the rectangle draws changed.
  virtual void changed() {}
  virtual void hover_began() {}
  virtual void hover_ended() {}

  // Once per drawn frame while a grab area is hovered.
  virtual void hovered() = 0;
  virtual void dragging(gui::Item& area, plot::Point deltas) = 0;
  virtual void dragged(gui::Item& area) = 0;
  virtual void released(gui::Item& area) = 0;

  // Moves the rectangle by a drag step of `area` from where the drag found it. True when the
  // step starts a drag: a new one, or another grab area took over.
  bool drag_to(const gui::Item& area, plot::Point deltas);
  // A drag of `area` ended: gives its hover count back; false when another area's drag is in
  // progress, which goes on.
  bool end_drag(const gui::Item& area);
  DataRect drag_start_rect() const { return backup_rect_; }

  void set_clamp_axes(plot::AxisSlot x, plot::AxisSlot y);

 private:
  void setup_callbacks();

  Kind kind_;
  std::shared_ptr<plot::DrawRect> visible_rect_;
  GrabAreaButtons buttons_;
  DataRect rect_;
  DataRect backup_rect_;
  double thickness_ = -1.0;
  plot::Rgba color_;
  plot::Rgba fill_;
  double grab_thickness_;
  bool was_dragging_ = false;
  int hover_count_ = 0;
  std::string drag_type_ = "unknown";
  plot::AxisSlot x_axis_ = plot::AxisSlot::X1;
  plot::AxisSlot y_axis_ = plot::AxisSlot::Y1;
};

// A kind of rectangle gesture whose callbacks receive the kind itself.
template <class Self>
class RectGestureOf : public RectGesture {
 public:
  // Called as (the rectangle, its rectangle).
  using Callback = std::function<void(Self&, const DataRect&)>;
  Callback on_hover, on_dragging, on_dragged;

 protected:
  using RectGesture::RectGesture;

  void hovered() override { call(on_hover); }
  // Wakes the frame loop, then calls `callback`.
  void notify(Callback callback) {
    gui::ui::wake();
    call(std::move(callback));
  }
  // Takes a copy: the callback may replace itself.
  void call(Callback callback) {
    if (callback) callback(static_cast<Self&>(*this), rect());
  }
};

}  // namespace trazzo::plotting
