#pragma once
// Draggable infinite lines: DragVLine, dragged along X, and DragHLine, dragged along Y. A
// line is a drawing list inside a plot's DrawInPlot: it draws its own segment at a
// screen-space thickness, placed every frame as a long segment around the plot's visible
// range, over an invisible grab strip (two for a horizontal line), its only children, through
// which the user hovers and drags it. The owner hears of hovers, drag steps and drag ends, and can
// add handlers of its own that run after the line's own handling of the same event.
//
// While a drag lasts, the position is the drag's start plus its total displacement, never an
// accumulation of steps; `backup_position` holds that start from the first step on, and
// owners read it as the position before the drag for their one undo step per drag.

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "plotting/annotations/markup.hpp"

namespace trazzo::plotting {

// The segment a line is drawn along: `margin_spans` visible spans beyond each end of the
// view, the span at least 1; the fixed ±`fallback_extend` when the view is unknown.
// Either limit missing counts as unknown. The margin is the span's size, so reversed limits
// still give a lower end below the upper one.
std::pair<double, double> line_extent(std::optional<double> lower, std::optional<double> upper,
                                      double fallback_extend);

inline constexpr double VLINE_FALLBACK_EXTEND = 1e8;
inline constexpr double HLINE_FALLBACK_EXTEND = 1e12;

// What a line draws: its segment, its colour and its thickness (negative: screen pixels).
struct LineSegment {
  plot::Point p1, p2;
  plot::Rgba color;
  double thickness = -2.0;
};

class DragLine : public DrawingList {
 public:
  // Owner callbacks: the line, and the position after the step (none for a hover).
  using Callback = std::function<void(DragLine& line, std::optional<double> position)>;
  using ClickHandler = std::function<void(DragLine& line, gui::MouseButton button)>;
  using MoveHandler = std::function<void(DragLine& line)>;

  bool vertical() const { return vertical_; }

  double position() const { return position_; }
  // Moves the line now; a drag in progress takes over again at its next step.
  void set_position(double value);
  // Where the current (or last) drag began.
  double backup_position() const { return backup_; }
  bool dragging() const { return was_dragging_; }

  // Negative: screen pixels.
  double thickness() const { return segment_.thickness; }
  void set_thickness(double value);
  plot::Rgba color() const;
  void set_color(plot::Rgba value);
  // The theme's markup colour when the line was made.
  plot::Rgba default_color() const { return default_color_; }
  // Least width of the grab strip across the line, in pixels.
  double grab_size() const { return grab_size_; }
  void set_grab_size(double value);

  // Keeps the line inside the range its plot shows on the line's axis, checked every frame.
  // Switching needs the line inside a plot: std::invalid_argument "clamp_inside requires to
  // be in a plot" when it is elsewhere, std::runtime_error "item not attached to the
  // rendering tree" when it hangs in no tree. The switch keeps the new value either way.
  bool clamp_inside() const { return clamp_inside_; }
  void set_clamp_inside(bool value);

  const Callback& on_hover() const { return on_hover_; }
  const Callback& on_dragging() const { return on_dragging_; }
  const Callback& on_dragged() const { return on_dragged_; }
  void set_on_hover(Callback callback) { on_hover_ = std::move(callback); }
  void set_on_dragging(Callback callback) { on_dragging_ = std::move(callback); }
  void set_on_dragged(Callback callback) { on_dragged_ = std::move(callback); }

  // Handlers of an owner, behind the line's own: a press of `button` on a grab strip, a drag
  // step and a drag end of the left button.
  void add_click_handler(ClickHandler handler);
  void add_dragging_handler(MoveHandler handler);
  void add_dragged_handler(MoveHandler handler);

  // The interaction state of the (right) grab strip.
  const gui::ItemState& state() const { return strips_.back()->state(); }
  // Switches user input to the grab strips off.
  bool no_input() const { return no_input_; }
  void set_no_input(bool value);

  // Both limits given: the view across the line; otherwise the plot's, if any.
  void update_line_geometry(std::optional<double> lower = {}, std::optional<double> upper = {});

  const LineSegment& drawn_line() const { return segment_; }
  const std::vector<std::shared_ptr<plot::DrawInvisibleButton>>& grab_strips() const {
    return strips_;
  }
  // Makes `tag` (the line's place on its axis) a handle of the line: a press on it grabs the
  // line as a press on a grab strip does.
  void grab_by(plot::AxisTag& tag) const { tag.handle = strips_.front()->uid(); }

  // The line's own handling of events on a grab strip `target` (whose parent is the line).
  static void handler_hover(gui::Item& target);
  static void handler_dragging(gui::Item& target, plot::Point drag_deltas);
  static void handler_dragged(gui::Item& target, plot::Point drag_deltas);

 protected:
  DragLine(bool vertical, double position, std::optional<plot::Rgba> color);
  void draw_in_space(const plot::PlotSpace& space, plot::PlotFrameContext& frame) override;

 private:
  static DragLine* line_of(gui::Item& target);
  void clamp_to(const plot::Plot& plot);

  bool vertical_;
  std::vector<std::shared_ptr<plot::DrawInvisibleButton>> strips_;
  LineSegment segment_;
  double position_;
  plot::Rgba default_color_;
  double grab_size_ = 5.0;
  double backup_ = 0.0;
  Callback on_hover_, on_dragging_, on_dragged_;
  bool clamp_inside_ = false;
  plot::AxisSlot clamp_axis_ = plot::AxisSlot::X1;
  bool was_dragging_ = false;
  bool no_input_ = false;
};

class DragVLine : public DragLine {
 public:
  explicit DragVLine(double x = 0.0, std::optional<plot::Rgba> color = std::nullopt)
      : DragLine(true, x, color) {}
  double x() const { return position(); }
  void set_x(double value) { set_position(value); }
  double backup_x() const { return backup_position(); }
  double button_width() const { return grab_size(); }
  void set_button_width(double value) { set_grab_size(value); }
};

class DragHLine : public DragLine {
 public:
  explicit DragHLine(double y = 0.0, std::optional<plot::Rgba> color = std::nullopt)
      : DragLine(false, y, color) {}
  double y() const { return position(); }
  void set_y(double value) { set_position(value); }
  double backup_y() const { return backup_position(); }
};

}  // namespace trazzo::plotting
