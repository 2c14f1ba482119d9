#pragma once
// The query window of a plot cell: a rectangle in data coordinates, held in an in-plot
// container of the cell, that the user moves by its inside and resizes by its four edges and
// four corners with the left button. When a drag of it ends (or a refresh is asked for) it
// queries the series inside it and shows their statistics as the cell's "Query Results"
// annotation; each finished drag is one undo step of the cell's plot tab.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plot/draw_in_plot.hpp"
#include "plotting/gestures/gesture_support.hpp"
#include "plotting/query/query_stats.hpp"

namespace trazzo::plotting {

class QueryRect : public DrawingList {
 public:
  // Called as (the rectangle, its rectangle).
  using Callback = std::function<void(QueryRect&, const DataRect&)>;

  // Colours default to the active theme's query accent and its fill.
  explicit QueryRect(const DataRect& rect = {}, std::optional<plot::Rgba> color = std::nullopt,
                     std::optional<plot::Rgba> fill = std::nullopt);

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
  // True: no grab area takes the mouse.
  bool no_input() const { return buttons_[center]->buttons.empty(); }
  void set_no_input(bool no_input);

  Callback on_hover, on_dragging, on_dragged, on_query;

  // Set from anywhere on the UI thread to have the readout recomputed on the next frame in
  // which the rectangle is drawn; several requests before it give one refresh.
  bool pending_refresh = false;

  // The grab areas in the order of kGrabAreaDragTypes.
  enum GrabArea { center, edge_top, edge_bottom, edge_left, edge_right, corner_tl, corner_tr, corner_bl, corner_br };
  plot::DrawInvisibleButton& grab_area(GrabArea area) const { return *buttons_[area]; }
  const plot::DrawRect& visible_rect() const { return *visible_rect_; }
  // "move", "edge_top", ..., "corner_br"; "unknown" for anything else.
  std::string button_type(const gui::Item& button) const;

  // The drag step of a grab area, with the pointer's displacement since the press in data
  // units; the drag end; the release processing that queries the data inside and shows the
  // readout. Each takes the grab area concerned and finds the rectangle as its parent.
  static void handler_dragging(gui::Item& target, plot::Point deltas);
  static void handler_dragged(gui::Item& target);
  static void handler_release(gui::Item& target);

  // Queries again now, even when the rectangle has not changed.
  void refresh_query();

  std::shared_ptr<plot::PlotAnnotation> results_annotation() const { return annotation_text_.lock(); }
  std::shared_ptr<plot::PlotAnnotation> drag_annotation() const { return drag_annotation_.lock(); }
  bool was_dragging() const { return was_dragging_; }
  const std::string& drag_type() const { return drag_type_; }

 private:
  void update_rect_geometry();
  void setup_callbacks();
  void release();
  void commit_drag_for_undo(const DataRect& prev, const DataRect& now);
  QueryResults query_plot_of(const plot::Plot* plot) const;
  void show_results(plot::Plot& plot, const std::string& text, plot::Point anchor);

  std::shared_ptr<plot::DrawRect> visible_rect_;
  GrabAreaButtons buttons_;
  DataRect rect_;
  DataRect backup_rect_;
  double thickness_ = -1.0;
  plot::Rgba color_;
  plot::Rgba fill_;
  double grab_thickness_ = 8.0;
  bool was_dragging_ = false;
  std::string drag_type_ = "unknown";
  std::weak_ptr<plot::PlotAnnotation> annotation_text_;
  std::optional<DataRect> last_queried_rect_;
  bool is_new_rectangle_ = true;
  bool release_processed_ = false;
  std::weak_ptr<plot::PlotAnnotation> drag_annotation_;
};

// The query rectangle whose grab area `target` is; null for any other item.
QueryRect* query_rect_of_button(gui::Item& target);

class PlotWidget;
class SubplotWidget;
// Asks the query windows of the cell, or of all 15 cells of the tab, to refresh their readout
// on their next drawn frame.
void request_query_refresh(plot::Plot& cell);
void request_query_refresh(SubplotWidget& tab);

}  // namespace trazzo::plotting
