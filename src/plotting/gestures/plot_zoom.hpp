#pragma once
// The right-button gestures of a plot cell: a right drag over the plot area draws a zoom box
// with a readout of the corners and, when it ends, zooms the cell's X1 and Y1 axes to the box
// and gives every other cell of the tab the new X range; a right click that moves less than
// the drag threshold opens the cell's menu. A zoom is a change of the view, not an edit: it
// leaves no undo step and does not mark the workspace unsaved.
//
// The gesture follows the plot's own mouse hooks rather than buttons laid over the plot,
// which lose track of fast drags; the box is purely visual.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plot/draw_in_plot.hpp"
#include "plotting/gestures/gesture_support.hpp"

namespace trazzo::plotting {

class CellGrid;
class PlotCell;

// A dragged rectangle counts only when it is wider than this fraction of the X1 span and
// taller than this fraction of the Y1 span (both strictly).
inline constexpr double MIN_AREA_FRACTION = 0.0001;
bool meaningful_area(const DataRect& rect, const plot::Plot& plot);

// "Zooming to (x1=.., y1=..), (x2=.., y2=..)": x as times of day on a time axis, else and
// y always with two decimals.
std::string zoom_text(const DataRect& rect, const plot::Plot& plot);

// The zoom box: a filled, outlined rectangle in the coordinates of the container holding it,
// and a readout annotation in the plot at its second corner.
class PlotZoomRect : public DrawingList {
 public:
  PlotZoomRect();

  DataRect rect() const { return rect_; }
  void set_rect(const DataRect& rect);
  // Replaces the readout: none while the box is too small to count.
  void update_zoom_annotation(plot::Plot& plot);
  void clear_annotation();
  bool has_area(const plot::Plot& plot) const { return meaningful_area(rect_, plot); }
  std::shared_ptr<plot::PlotAnnotation> annotation() const { return annotation_.lock(); }
  const plot::DrawRect& visible_rect() const { return *visible_rect_; }

 private:
  void update_rect_geometry();

  std::shared_ptr<plot::DrawRect> visible_rect_;
  DataRect rect_;
  double thickness_ = -1.0;
  plot::Rgba color_;
  plot::Rgba fill_;
  std::weak_ptr<plot::PlotAnnotation> annotation_;  // belongs to the plot, not to the box
};

class PlotZoomHandler : public std::enable_shared_from_this<PlotZoomHandler> {
 public:
  // `show_menu` opens the cell's menu at the pointer.
  PlotZoomHandler(PlotCell& plot, CellGrid& grid, std::function<void()> show_menu);

  // Hooks the gesture to the plot's right-button press, release, drag and drag end.
  void setup_handlers();

  void on_mouse_down();
  void on_dragging();
  void on_dragged();
  void on_mouse_release();
  // A release off the plot area (an axis, the legend, outside the cell) ends a press that
  // never became a drag, without a menu, so that the next press starts afresh.
  void on_release_elsewhere();

  bool in_progress() const { return drag_start_coords_.has_value(); }
  bool is_dragging() const { return is_dragging_; }
  std::shared_ptr<PlotZoomRect> zoom_rect() const { return current_zoom_rect_.lock(); }

  static constexpr double kMinDragThreshold = 5.0;  // screen pixels, each axis on its own

 private:
  void create_zoom_rect();
  void cleanup_zoom_rect();
  void reset_state();
  bool moved_past_threshold(const PointerReading& now) const;
  void apply_zoom(const DataRect& rect);

  PlotCell* plot_;  // the plot keeps the hooks that keep this handler
  CellGrid* grid_;
  std::function<void()> show_menu_;
  bool is_dragging_ = false;
  std::optional<ImVec2> drag_start_pos_;
  std::optional<plot::Point> drag_start_coords_;
  std::weak_ptr<PlotZoomRect> current_zoom_rect_;
  std::weak_ptr<plot::DrawInPlot> zoom_container_;
};

// Gives `cell` its zoom gesture; a right click without a drag calls `show_menu`.
std::shared_ptr<PlotZoomHandler> install_zoom_gesture(PlotCell& cell, CellGrid& grid,
                                                      std::function<void()> show_menu);

}  // namespace trazzo::plotting
