#pragma once
// Vertical and horizontal line annotations: an infinite line the user drags, in the next
// colour of its kind's theme cycle, with its position in a tag on the matching axis and,
// while switched on, labels where it meets the cell's series. A vertical line labels each
// line or stairs series' value at its x; a horizontal line labels the x positions at which
// the series on its Y axis cross its level inside the visible X range (at most 50).
//
// Every move gesture (a drag, one gesture on the menu's number input, one applied date-time
// edit) moves the line live and records nothing; when it ends, one move command with the
// position before the gesture becomes one undo step of the cell's plot tab. Deleting a line
// through its own menu is immediate and records no step; the undoable delete is a command.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "commands/command.hpp"
#include "gui/context_menu.hpp"
#include "plotting/annotations/drag_lines.hpp"
#include "plotting/line_labels.hpp"
#include "plotting/plot_events.hpp"
#include "plotting/series_intersections.hpp"

namespace trazzo::plotting {

// --- the crossing maths of the labels ---

// One place where a series meets a horizontal line's level.
struct Crossing {
  double x = 0.0;
  plot::Rgba color;
};

// Where a series meets `level` inside [x_min, x_max]: its crossings; failing those, the
// visible sample nearest the level when it lies within 1% of the series' value range. A
// level outside the series' range meets nothing; a NaN sample makes the range NaN, which
// never rejects a level and never accepts a nearest sample.
std::vector<double> hline_crossings(const IntersectionSeries& series, double level, double x_min,
                                    double x_max, HoldMode hold = HoldMode::None);

// At most `max_count` crossings: all of them when few enough (in their order), else spread
// evenly over their ascending x order, starting with the leftmost.
std::vector<Crossing> limit_intersections(std::vector<Crossing> crossings,
                                          std::size_t max_count = MAX_HLINE_LABELS);

// What the crossing maths reads of a plotted series: its full-resolution data when it has
// some, else what it draws.
IntersectionSource intersection_source(const plot::PlotSeries& series);
// The background of a series' labels: the colour it is given, else the one it last drew with,
// opaque.
plot::Rgba series_label_color(const plot::PlotSeries& series);
// The value of a line or stairs series at `x` (held on steps), or none outside its data or
// when not finite.
std::optional<double> series_value_at(const plot::PlotSeries& series, double x);
// One label per enabled line or stairs series of `plot` showing its value at `x`, on the
// series' own axes, in the series' colour.
std::vector<std::shared_ptr<plot::PlotAnnotation>> add_value_labels(plot::Plot& plot, double x);
// Removes the labels and empties the list.
void delete_labels(std::vector<std::shared_ptr<plot::PlotAnnotation>>& labels);
// More enabled line or stairs series on the plot than labels follow live during a drag.
bool too_many_series_for_live_intersections(const gui::Item& plot);

// While one lasts, the line annotations of `plot` are added or updated in numbers: they read the
// plot's series from one walk of its children made when it began, instead of one walk each (a
// walk that grows with the lines' own tags and labels), and the labels they take off leave the
// plot together when it ends, in one pass over its children instead of a search each. For what
// adds no series meanwhile.
class ManyLineUpdates {
 public:
  explicit ManyLineUpdates(plot::Plot& plot);
  ~ManyLineUpdates();
  ManyLineUpdates(const ManyLineUpdates&) = delete;
  ManyLineUpdates& operator=(const ManyLineUpdates&) = delete;

  // The series of `plot`, in child order: those held for it, else a walk of its children.
  static std::vector<std::shared_ptr<plot::PlotSeries>> series_of(const plot::Plot& plot);
  // Takes a label off its plot: when the one that lasts for that plot ends, else at once.
  static void remove_label(const std::shared_ptr<plot::PlotAnnotation>& label);

 private:
  plot::Plot* plot_;
  std::vector<std::shared_ptr<plot::PlotSeries>> series_;
  std::unordered_set<const gui::Item*> leaving_;
  ManyLineUpdates* outer_;
};

// --- the annotations ---

class LineAnnotation : public DrawingList, public PlotContentObserver, public LineLabelOwner {
 public:
  bool vertical() const { return vertical_; }
  // x of a vertical line, y of a horizontal one.
  double position() const { return position_; }
  bool show_intersections() const { return show_intersections_; }
  // The positional colour, opaque.
  plot::Rgba color() const { return color_; }
  std::shared_ptr<plot::Plot> plot() const { return plot_.lock(); }
  DragLine& line() const { return *line_; }
  const std::shared_ptr<plot::AxisTag>& axis_tag() const { return axis_tag_; }
  const std::vector<std::shared_ptr<plot::PlotAnnotation>>& intersection_annotations() const {
    return labels_;
  }
  std::optional<double> drag_undo_prev() const { return drag_undo_prev_; }

  // After a theme switch: the entry of the cycle at `index`, the line's position among the
  // cell's lines of its kind.
  void refresh_theme_color(long index);
  void refresh_labels() override { on_plot_content_changed(); }
  // The tag on the line's current position, with its text for the axis as it now stands.
  void place_tag();
  void on_plot_content_changed() override;
  std::string observer_name() const override;

  // What shows the line's record: a move, its colour, whether its crossing labels show, and
  // its removal from the cell with its tag and labels. None records anything.
  void set_position(double value);
  void set_color(plot::Rgba color);
  void show_intersections(bool on);
  void remove_from_cell();
  // The menu's Delete and its switch of the crossing labels: they write the line's record (the
  // item alone when it shows none); no undo step.
  void delete_line();
  void toggle_intersections();
  void show_context_menu();
  std::vector<gui::ContextMenuItem> context_menu_items();

  // The drag gesture: every step, and once at its end.
  void on_position_dragging();
  void on_position_changed();
  // One move step from `prev` to the current position, when they differ and the line shows a
  // record.
  void commit_move_for_undo(std::optional<double> prev);

  // Brings the crossing labels in line with the series; callers test show_intersections.
  virtual void update_intersections() = 0;
  void clear_intersection_annotations();

 protected:
  LineAnnotation(plot::Plot& plot, bool vertical, double position, bool show_intersections);
  // Builds the line, its tag and labels and subscribes to the cell's content changes, once
  // the annotation hangs in its container. Without `color` the line takes its theme colour.
  void build(plot::AxisSlot tag_axis, std::optional<plot::Rgba> color);
  virtual std::string tag_text(double position) const = 0;
  virtual std::vector<plot::Rgba> palette() const = 0;
  // The move step of the last gesture (markup_steps.hpp); none when the line shows no record.
  virtual std::shared_ptr<commands::Command> move_command(double prev) = 0;
  // "vertical" or "horizontal", for the log.
  const char* kind_name() const { return vertical() ? "vertical" : "horizontal"; }
  std::weak_ptr<plot::Plot> plot_;
  std::vector<std::shared_ptr<plot::PlotAnnotation>> labels_;

 private:
  plot::Rgba themed_color() const;

  bool vertical_;
  double position_;
  bool show_intersections_;
  plot::Rgba color_;
  std::shared_ptr<DragLine> line_;
  std::shared_ptr<plot::AxisTag> axis_tag_;
  std::optional<double> drag_undo_prev_;
  bool drag_defer_intersections_ = false;
};

class VerticalLineAnnotation : public LineAnnotation {
 public:
  // The annotation at `x` of `plot`, the last child of `container`; in `color` when given
  // (a saved line), else in the next colour of the cycle.
  static std::shared_ptr<VerticalLineAnnotation> create(
      plot::Plot& plot, gui::Item& container, double x, bool show_intersections = true,
      std::optional<plot::Rgba> color = std::nullopt);
  double x_position() const { return position(); }
  void update_intersections() override;

  VerticalLineAnnotation(plot::Plot& plot, double x, bool show_intersections)
      : LineAnnotation(plot, true, x, show_intersections) {}

 protected:
  std::string tag_text(double x) const override;
  std::vector<plot::Rgba> palette() const override { return vline_colors(); }
  std::shared_ptr<commands::Command> move_command(double prev) override;
};

class HorizontalLineAnnotation : public LineAnnotation {
 public:
  // `y_axis` "Y2" puts the line (and its container) on the second Y axis; anything else on Y1.
  // `color` as for vertical lines.
  static std::shared_ptr<HorizontalLineAnnotation> create(
      plot::Plot& plot, gui::Item& container, double y, std::string_view y_axis = "Y1",
      bool show_intersections = true, std::optional<plot::Rgba> color = std::nullopt);
  double y_position() const { return position(); }
  // "Y1" or "Y2".
  const std::string& y_axis() const { return y_axis_; }
  void update_intersections() override;
  // The crossings of the series with the line inside the plot's visible X range.
  std::vector<double> find_intersection(const plot::PlotSeries& series) const;
  std::string format_intersection_text(double x) const;

  HorizontalLineAnnotation(plot::Plot& plot, double y, std::string_view y_axis,
                           bool show_intersections)
      : LineAnnotation(plot, false, y, show_intersections), y_axis_(y_axis == "Y2" ? "Y2" : "Y1") {}

 protected:
  std::string tag_text(double y) const override;
  std::vector<plot::Rgba> palette() const override { return hline_colors(); }
  std::shared_ptr<commands::Command> move_command(double prev) override;

 private:
  plot::AxisSlot target_axis() const {
    return y_axis_ == "Y2" ? plot::AxisSlot::Y2 : plot::AxisSlot::Y1;
  }
  void update_annotations_efficiently(const std::vector<Crossing>& crossings);

  std::string y_axis_;
};

// --- placing markup on a cell: each item in a DrawInPlot container of its own ---

void add_vertical_line(plot::Plot& plot, double x);
void add_horizontal_line(plot::Plot& plot, double y, std::string_view y_axis = "Y1");
// The cell's axes changed: horizontal lines label the crossings of the new visible X range.
void update_horizontal_line_annotations(plot::Plot& cell);
// The cell's axes changed: the X tags of its vertical lines, linked copies included, show the
// fraction of a second its time axis now shows.
void update_vertical_line_tags(plot::Plot& cell);
// Makes the crossing labels of every line of the cell that shows them (linked copies included)
// again, in the colours its series now have.
void update_crossing_labels(plot::Plot& cell);

}  // namespace trazzo::plotting
