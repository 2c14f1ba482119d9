#pragma once
// The gesture that draws a plot cell's query window: a drag with the left button while either
// Ctrl key is held, or with the middle button, started over the plot area. The press removes
// the cell's window at once and remembers its corners; once the pointer has moved the drag
// threshold a new window follows it with a live "Query Area" readout; at the drag end a window
// of meaningful area stays, runs its query and is recorded as one "Add Query Window" step,
// while one that is too small goes again. A press that only removed the old window is recorded
// as one "Remove Query Window" step at the release. A gesture leaves at most one undo step.

#include <memory>
#include <optional>

#include "plot/draw_in_plot.hpp"
#include "plotting/gestures/gesture_support.hpp"

namespace trazzo::plotting {

class PlotCell;
class QueryRect;

class PlotQueryHandler : public std::enable_shared_from_this<PlotQueryHandler> {
 public:
  explicit PlotQueryHandler(PlotCell& plot) : plot_(&plot) {}

  // Hooks the gesture to the plot's left and middle button press, drag, drag end and release.
  void setup_handlers();

  void start_query();
  // `middle`: the report is of a middle-button drag.
  void on_dragging(bool middle);
  void on_dragged();
  void commit_removal();

  bool in_progress() const { return drag_start_coords_.has_value(); }
  bool is_creating() const { return is_creating_; }
  const std::optional<DataRect>& removed_coords() const { return removed_coords_; }
  std::shared_ptr<plot::PlotAnnotation> drag_annotation() const { return drag_annotation_.lock(); }

  static constexpr double kMinDragThreshold = 5.0;  // screen pixels, each axis on its own

 private:
  void create_query_rect();
  void update_drag_annotation(const DataRect& rect);
  void cleanup_drag_annotation();
  void cleanup_current_query();
  void cleanup_existing_query();
  void reset_state();

  PlotCell* plot_;  // the plot keeps the hooks that keep this handler
  bool is_creating_ = false;
  std::optional<ImVec2> drag_start_pos_;
  std::optional<plot::Point> drag_start_coords_;
  std::weak_ptr<plot::DrawInPlot> current_query_container_;
  std::weak_ptr<QueryRect> current_query_rect_;
  std::weak_ptr<plot::PlotAnnotation> drag_annotation_;
  std::optional<DataRect> removed_coords_;
};

std::shared_ptr<PlotQueryHandler> install_query_gesture(PlotCell& cell);

}  // namespace trazzo::plotting
