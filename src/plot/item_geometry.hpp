#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plot/draw_list.hpp"
#include "plot/geometry.hpp"
#include "plot/scale.hpp"
#include "plot/text.hpp"

namespace trazzo::plot {

// Samples [first, last) of a series to draw for the visible X range [x_min, x_max]: the samples
// inside plus one neighbour on each side. Series of fewer than 3 samples, or whose finite X
// values go back anywhere, are drawn whole.
std::pair<std::size_t, std::size_t> visible_slice(std::span<const double> xs, double x_min,
                                                  double x_max);

enum class StairsMode {
  None,  // plain line
  Post,  // each value holds to the right up to the next sample
  Pre,   // each value holds to the left back to the previous sample
};

// Connected runs of pixel points; a non-finite point ends a run and is not drawn.
struct PolylineRuns {
  std::vector<Point> points;
  std::vector<std::size_t> run_starts;  // index into points where each run begins

  std::size_t run_count() const { return run_starts.size(); }
  std::span<const Point> run(std::size_t i) const;
};

// A line or stairs series, culled to the visible slice of its X axis and mapped to pixels.
PolylineRuns line_runs(const AxisMapping& x_axis, const AxisMapping& y_axis,
                       std::span<const double> xs, std::span<const double> ys,
                       StairsMode stairs = StairsMode::None);

// Closed outlines of a band between two curves: for each run of at least two drawable samples,
// the Y1 edge forwards then the Y2 edge backwards.
std::vector<std::vector<Point>> band_outlines(const AxisMapping& x_axis, const AxisMapping& y_axis,
                                              std::span<const double> xs,
                                              std::span<const double> y1,
                                              std::span<const double> y2);

// Marker centres within `radius` of the plot area, snapped to a quarter pixel, each position
// once, ordered by x then y. The 32-bit Y values are a series' own full-resolution points.
std::vector<Point> scatter_markers(const AxisMapping& x_axis, const AxisMapping& y_axis,
                                   std::span<const double> xs, std::span<const double> ys,
                                   const Rect& plot_area, double radius);
std::vector<Point> scatter_markers(const AxisMapping& x_axis, const AxisMapping& y_axis,
                                   std::span<const double> xs, std::span<const float> ys,
                                   const Rect& plot_area, double radius);

// One line across the whole plot area per finite value: vertical at X values, horizontal at
// Y values.
std::vector<std::pair<Point, Point>> inf_lines(const AxisMapping& axis,
                                               std::span<const double> values, bool horizontal,
                                               const Rect& plot_area);

// A text box tied to a data point: offset 0 centres the box on the point, a positive offset
// puts its near edge that far right (down), a negative one its far edge that far left (up).
struct Annotation {
  Point anchor;  // pixels
  std::string text;
  Rgba bg;       // transparent: text only, in the inlay text colour
  Point offset;  // pixels, y downward
  bool clamp = false;
  // One of a row of labels along a line (a horizontal line's crossings): left out where its box
  // would run into that of such a label drawn before it at the same height, of whose text only
  // the first letters would show, as if they began this one.
  bool gives_way = false;
  // Held inside the plot area while its anchor lies in it (the label of a point in view); one
  // whose anchor is out of view stands where it is, clipped. `clamp` holds any inside.
  bool keep_inside = false;
  friend bool operator==(const Annotation&, const Annotation&) = default;
};

// The boxes of the labels that give way drawn so far, with their anchors' heights, filed by
// where they lie so that a new box meets only its neighbours: a plot of many lines places tens
// of thousands of labels in a frame.
class PlacedLabels {
 public:
  struct Label {
    double anchor_y = 0.0;
    Rect box;
  };
  void add(double anchor_y, const Rect& box);
  // The first box placed, in their order, that overlaps `box`; none when none does.
  const Label* first_overlapping(const Rect& box) const;
  // Whether a box placed for an anchor at `anchor_y` overlaps `box`.
  bool overlaps_at_height(const Rect& box, double anchor_y) const;
  std::size_t size() const { return labels_.size(); }

 private:
  // Calls `visit` with lists of the boxes, by index in the order placed, among which lie all
  // that overlap `box` (a box may be in several), until it returns false.
  template <class Visit>
  void visit_near(const Rect& box, Visit visit) const;

  std::vector<Label> labels_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;  // cell -> boxes in it
  std::vector<std::uint32_t> unfiled_;  // boxes too large for cells, met by every query
};

// Box of an annotation after placement and clamping.
Rect annotation_box(const Annotation& a, Size text_size, Point padding, const Rect& plot_area);

// Where an annotation's box goes among the labels placed before it: none where the clip hides it
// whole or where it gives way to a label at its height. A label that gives way joins `placed`.
std::optional<Rect> place_annotation(const Annotation& a, Size text_size, Point padding,
                                     const Rect& plot_area, PlacedLabels& placed);
// Leader line, box and text of an annotation placed at `box`; `text` is its text fitted for
// display.
void draw_placed_annotation(const Annotation& a, const std::string& text, const Rect& box,
                            Point padding, Rgba inlay_text, DrawList& out);

// Leader line, box and text of every annotation, clipped to the plot area. `placed` carries
// the labels that give way over several calls (one per annotation); none: over this call.
void draw_annotations(std::span<const Annotation> annotations, Point padding, Rgba inlay_text,
                      const Rect& plot_area, const TextMeasurer& font, DrawList& out,
                      PlacedLabels* placed = nullptr);

}  // namespace trazzo::plot
