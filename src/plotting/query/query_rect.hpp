#pragma once
// The query window of a plot cell: a rectangle in data coordinates, held in an in-plot
// container of the cell, that the user moves by its inside and resizes by its four edges and
// four corners with the left button. When a drag of it ends (or a refresh is asked for) it
// queries the series inside it and shows their statistics as the cell's "Query Results"
// annotation; each finished drag is one undo step of the cell's plot tab.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plotting/gestures/rect_gesture.hpp"
#include "plotting/query/query_stats.hpp"

namespace trazzo::plotting {

// A rectangle gesture on the left button whose inside grab area is the whole rectangle.
class QueryRect : public RectGestureOf<QueryRect> {
 public:
  // Colours default to the active theme's query accent and its fill.
  explicit QueryRect(const DataRect& rect = {}, std::optional<plot::Rgba> color = std::nullopt,
                     std::optional<plot::Rgba> fill = std::nullopt);

  Callback on_query;

  // Set from anywhere on the UI thread to have the readout recomputed on the next frame in
  // which the rectangle is drawn; several requests before it give one refresh.
  bool pending_refresh = false;

  // Queries again now, even when the rectangle has not changed.
  void refresh_query();

  std::shared_ptr<plot::PlotAnnotation> results_annotation() const {
    return annotation_text_.lock();
  }
  std::shared_ptr<plot::PlotAnnotation> drag_annotation() const { return drag_annotation_.lock(); }

 protected:
  // A drag step of the grab area the pointer holds shows where the window goes; the drag's
  // end is one undo step and runs the release processing, which queries the data inside and
  // shows the readout. The window reacts to no release outside a drag.
  void dragging(gui::Item& area, plot::Point deltas) override;
  void dragged(gui::Item& area) override;
  void released(gui::Item& area) override;

 private:
  void release();
  void commit_drag_for_undo(const DataRect& prev, const DataRect& now);
  QueryResults query_plot_of(const plot::Plot* plot) const;
  void show_results(plot::Plot& plot, const std::string& text, plot::Point anchor);

  std::weak_ptr<plot::PlotAnnotation> annotation_text_;
  std::optional<DataRect> last_queried_rect_;
  bool is_new_rectangle_ = true;
  bool release_processed_ = false;
  std::weak_ptr<plot::PlotAnnotation> drag_annotation_;
};

class PlotCell;
// Asks the query windows of the cell, or of the cells (a tab's), to refresh their readout on
// their next drawn frame.
void request_query_refresh(plot::Plot& cell);
void request_query_refresh(const std::vector<std::shared_ptr<PlotCell>>& cells);

}  // namespace trazzo::plotting
