#include "plot/item_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include "core/text.hpp"

namespace trazzo::plot {

namespace {

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Finite X values never decrease (gaps allowed), with at least two of them.
bool ascending_where_finite(std::span<const double> xs) {
  double prev = -std::numeric_limits<double>::infinity();
  std::size_t count = 0;
  for (double x : xs) {
    if (!std::isfinite(x)) continue;
    if (x < prev) return false;
    prev = x;
    ++count;
  }
  return count >= 2;
}

// First index whose finite value is not below `v` (or above it, with `after`); non-finite
// values are skipped by looking at the nearest finite value to their right.
std::size_t bisect(std::span<const double> xs, double v, bool after) {
  std::size_t lo = 0;
  std::size_t hi = xs.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    std::size_t probe = mid;
    while (probe < hi && !std::isfinite(xs[probe])) ++probe;
    if (probe == hi) {
      hi = mid;
      continue;
    }
    const bool left = after ? xs[probe] <= v : xs[probe] < v;
    if (left) {
      lo = probe + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::vector<Point> map_points(const AxisMapping& x_axis, const AxisMapping& y_axis,
                              std::span<const double> xs, std::span<const double> ys) {
  const std::size_t n = std::min(xs.size(), ys.size());
  std::vector<double> px(n), py(n);
  x_axis.to_px(xs.first(n), px);
  y_axis.to_px(ys.first(n), py);
  std::vector<Point> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = {px[i], py[i]};
  return out;
}

}  // namespace

std::pair<std::size_t, std::size_t> visible_slice(std::span<const double> xs, double x_min,
                                                  double x_max) {
  const std::size_t n = xs.size();
  if (n < 3 || !ascending_where_finite(xs)) return {0, n};
  const std::size_t lo = bisect(xs, x_min, false);
  const std::size_t hi = bisect(xs, x_max, true);
  return {lo > 0 ? lo - 1 : 0, std::min(n, hi + 1)};
}

std::span<const Point> PolylineRuns::run(std::size_t i) const {
  const std::size_t begin = run_starts[i];
  const std::size_t end = i + 1 < run_starts.size() ? run_starts[i + 1] : points.size();
  return std::span<const Point>(points).subspan(begin, end - begin);
}

PolylineRuns line_runs(const AxisMapping& x_axis, const AxisMapping& y_axis,
                       std::span<const double> xs, std::span<const double> ys, StairsMode stairs) {
  const std::size_t n = std::min(xs.size(), ys.size());
  const auto [first, last] = visible_slice(xs.first(n), x_axis.min, x_axis.max);
  const std::vector<Point> px =
      map_points(x_axis, y_axis, xs.subspan(first, last - first), ys.subspan(first, last - first));
  PolylineRuns out;
  out.points.reserve(stairs == StairsMode::None ? px.size() : 2 * px.size());
  for (std::size_t i = 0; i < px.size();) {
    if (!finite(px[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < px.size() && finite(px[j])) ++j;
    out.run_starts.push_back(out.points.size());
    out.points.push_back(px[i]);
    for (std::size_t k = i + 1; k < j; ++k) {
      // Stairs add the corner between two samples; runs never bridge a gap.
      if (stairs == StairsMode::Post) out.points.push_back({px[k].x, px[k - 1].y});
      if (stairs == StairsMode::Pre) out.points.push_back({px[k - 1].x, px[k].y});
      out.points.push_back(px[k]);
    }
    i = j;
  }
  return out;
}

std::vector<std::vector<Point>> band_outlines(const AxisMapping& x_axis, const AxisMapping& y_axis,
                                              std::span<const double> xs,
                                              std::span<const double> y1,
                                              std::span<const double> y2) {
  std::vector<std::vector<Point>> rings;
  const std::size_t n = std::min({xs.size(), y1.size(), y2.size()});
  if (n < 2) return rings;
  const auto [first, last] = visible_slice(xs.first(n), x_axis.min, x_axis.max);
  const auto xv = xs.subspan(first, last - first);
  const std::vector<Point> top = map_points(x_axis, y_axis, xv, y1.subspan(first, last - first));
  const std::vector<Point> bottom = map_points(x_axis, y_axis, xv, y2.subspan(first, last - first));
  const auto drawable = [&](std::size_t i) { return finite(top[i]) && std::isfinite(bottom[i].y); };
  for (std::size_t i = 0; i < top.size();) {
    if (!drawable(i)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < top.size() && drawable(j)) ++j;
    if (j - i >= 2) {
      std::vector<Point> ring(top.begin() + static_cast<std::ptrdiff_t>(i),
                              top.begin() + static_cast<std::ptrdiff_t>(j));
      for (std::size_t k = j; k-- > i;) ring.push_back(bottom[k]);
      rings.push_back(std::move(ring));
    }
    i = j;
  }
  return rings;
}

namespace {

template <class Y>
std::vector<Point> markers_of(const AxisMapping& x_axis, const AxisMapping& y_axis,
                              std::span<const double> xs, std::span<const Y> ys, const Rect& r,
                              double radius) {
  std::vector<Point> out;
  const std::size_t n = std::min(xs.size(), ys.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Point p{x_axis.to_px(xs[i]), y_axis.to_px(ys[i])};
    if (!finite(p) || p.x < r.x0 - radius || p.x > r.x1 + radius || p.y < r.y0 - radius ||
        p.y > r.y1 + radius) {
      continue;
    }
    out.push_back({round_half_even(p.x * 4) / 4.0, round_half_even(p.y * 4) / 4.0});
  }
  std::sort(out.begin(), out.end(),
            [](Point a, Point b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

std::vector<Point> scatter_markers(const AxisMapping& x_axis, const AxisMapping& y_axis,
                                   std::span<const double> xs, std::span<const double> ys,
                                   const Rect& plot_area, double radius) {
  return markers_of(x_axis, y_axis, xs, ys, plot_area, radius);
}

std::vector<Point> scatter_markers(const AxisMapping& x_axis, const AxisMapping& y_axis,
                                   std::span<const double> xs, std::span<const float> ys,
                                   const Rect& plot_area, double radius) {
  return markers_of(x_axis, y_axis, xs, ys, plot_area, radius);
}

std::vector<std::pair<Point, Point>> inf_lines(const AxisMapping& axis,
                                               std::span<const double> values, bool horizontal,
                                               const Rect& r) {
  std::vector<std::pair<Point, Point>> out;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    const double p = axis.to_px(v);
    if (horizontal) {
      out.push_back({{r.x0, p}, {r.x1, p}});
    } else {
      out.push_back({{p, r.y0}, {p, r.y1}});
    }
  }
  return out;
}

Rect annotation_box(const Annotation& a, Size text, Point pad, const Rect& r) {
  const Size box{text.w + 2 * pad.x, text.h + 2 * pad.y};
  const auto place = [](double anchor, double offset, double size) {
    if (offset == 0) return anchor - size / 2;
    return offset > 0 ? anchor + offset : anchor - (size - offset);
  };
  double x = place(a.anchor.x, a.offset.x, box.w);
  double y = place(a.anchor.y, a.offset.y, box.h);
  const bool anchor_inside =
      a.anchor.x >= r.x0 && a.anchor.x <= r.x1 && a.anchor.y >= r.y0 && a.anchor.y <= r.y1;
  if (a.clamp || (a.keep_inside && anchor_inside)) {
    x = std::max(x, r.x0);
    y = std::max(y, r.y0);
    if (x + box.w > r.x1) x = r.x1 - box.w;
    if (y + box.h > r.y1) y = r.y1 - box.h;
  }
  return {x, y, x + box.w, y + box.h};
}

namespace {

bool overlap(const Rect& a, const Rect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// The side of a square cell that files placed labels, in pixels, and the most cells one box
// is filed in.
constexpr double kLabelCellPx = 32.0;
constexpr double kMostLabelCells = 64.0;

bool finite_box(const Rect& box) { return finite({box.x0, box.y0}) && finite({box.x1, box.y1}); }

// The cells a finite box covers, [first, last] in each direction.
struct CellSpan {
  std::int64_t x0, y0, x1, y1;
  double count() const {
    return (static_cast<double>(x1 - x0) + 1) * (static_cast<double>(y1 - y0) + 1);
  }
};
CellSpan cells_of(const Rect& box) {
  const auto cell = [](double px) {
    return static_cast<std::int64_t>(std::floor(px / kLabelCellPx));
  };
  return {cell(box.x0), cell(box.y0), cell(box.x1), cell(box.y1)};
}

std::uint64_t cell_key(std::int64_t x, std::int64_t y) {
  return (static_cast<std::uint64_t>(x) << 32) ^ (static_cast<std::uint64_t>(y) & 0xffffffffu);
}

}  // namespace

void PlacedLabels::add(double anchor_y, const Rect& box) {
  const auto index = static_cast<std::uint32_t>(labels_.size());
  labels_.push_back({anchor_y, box});
  if (!finite_box(box)) return;  // overlaps nothing
  const CellSpan span = cells_of(box);
  if (span.count() > kMostLabelCells) {
    unfiled_.push_back(index);
    return;
  }
  for (std::int64_t y = span.y0; y <= span.y1; ++y)
    for (std::int64_t x = span.x0; x <= span.x1; ++x) cells_[cell_key(x, y)].push_back(index);
}

template <class Visit>
void PlacedLabels::visit_near(const Rect& box, Visit visit) const {
  if (!finite_box(box)) return;
  if (!visit(std::span<const std::uint32_t>(unfiled_))) return;
  const CellSpan span = cells_of(box);
  if (span.count() > kMostLabelCells) {
    for (const auto& [key, indices] : cells_)
      if (!visit(std::span<const std::uint32_t>(indices))) return;
    return;
  }
  for (std::int64_t y = span.y0; y <= span.y1; ++y)
    for (std::int64_t x = span.x0; x <= span.x1; ++x) {
      const auto cell = cells_.find(cell_key(x, y));
      if (cell != cells_.end() && !visit(std::span<const std::uint32_t>(cell->second))) return;
    }
}

const PlacedLabels::Label* PlacedLabels::first_overlapping(const Rect& box) const {
  std::optional<std::uint32_t> first;
  visit_near(box, [&](std::span<const std::uint32_t> indices) {
    for (const std::uint32_t index : indices) {
      if (first && index >= *first) break;  // the lists run in the order placed
      if (overlap(box, labels_[index].box)) {
        first = index;
        break;
      }
    }
    return true;
  });
  return first ? &labels_[*first] : nullptr;
}

bool PlacedLabels::overlaps_at_height(const Rect& box, double anchor_y) const {
  bool found = false;
  visit_near(box, [&](std::span<const std::uint32_t> indices) {
    found = std::any_of(indices.begin(), indices.end(), [&](std::uint32_t index) {
      return labels_[index].anchor_y == anchor_y && overlap(box, labels_[index].box);
    });
    return !found;
  });
  return found;
}

namespace {

// `box` moved up (else down, where up leaves the plot area) just clear of the labels placed at
// other heights that it runs into: labels of several series at nearly one height stack, each
// still tied to its point by its leader line.
Rect clear_of(Rect box, const PlacedLabels& placed, const Rect& plot_area) {
  const auto moved = [&](double direction) {
    Rect at = box;
    for (std::size_t tries = 0; tries <= placed.size(); ++tries) {
      const auto* hit = placed.first_overlapping(at);
      if (!hit) return std::optional<Rect>(at);
      const double shift = direction < 0 ? hit->box.y0 - at.y1 : hit->box.y1 - at.y0;
      at.y0 += shift;
      at.y1 += shift;
    }
    return std::optional<Rect>();
  };
  if (const auto up = moved(-1); up && up->y0 >= plot_area.y0) return *up;
  if (const auto down = moved(1); down && down->y1 <= plot_area.y1) return *down;
  return box;
}

}  // namespace

std::optional<Rect> place_annotation(const Annotation& a, Size text_size, Point pad, const Rect& r,
                                     PlacedLabels& placed) {
  Rect box = annotation_box(a, text_size, pad, r);
  if (box.x1 <= r.x0 || box.x0 >= r.x1 || box.y1 <= r.y0 || box.y0 >= r.y1) return std::nullopt;
  if (a.gives_way) {
    if (placed.overlaps_at_height(box, a.anchor.y)) return std::nullopt;
    box = clear_of(box, placed, r);
    placed.add(a.anchor.y, box);
  }
  return box;
}

void draw_placed_annotation(const Annotation& a, const std::string& text, const Rect& box,
                            Point pad, Rgba inlay_text, DrawList& out) {
  const Rgba fg = a.bg.a == 0 ? inlay_text : contrast_text_color(a.bg);
  if (a.offset.x != 0 || a.offset.y != 0) {
    const Point corners[] = {
        {box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}};
    const auto dist = [&](Point c) {
      return (a.anchor.x - c.x) * (a.anchor.x - c.x) + (a.anchor.y - c.y) * (a.anchor.y - c.y);
    };
    Point nearest = corners[0];
    for (const Point& c : corners) {
      if (dist(c) < dist(nearest)) nearest = c;
    }
    out.line(a.anchor, nearest, a.bg, 1.0);
  }
  out.filled_rect(box, a.bg);
  out.text({box.x0 + pad.x, box.y0 + pad.y}, text, fg);
}

void draw_annotations(std::span<const Annotation> annotations, Point pad, Rgba inlay_text,
                      const Rect& r, const TextMeasurer& font, DrawList& out,
                      PlacedLabels* placed) {
  if (annotations.empty()) return;
  PlacedLabels placed_here;
  if (!placed) placed = &placed_here;
  out.push_clip(r);
  // Anchor, offset and text of each label drawn: a second label exactly on top of another is
  // left out. One at a point that is not finite equals none (NaN equals nothing).
  std::set<std::tuple<double, double, double, double, std::string_view>> drawn;
  for (const Annotation& a : annotations) {
    const auto key =
        std::tuple(a.anchor.x, a.anchor.y, a.offset.x, a.offset.y, std::string_view(a.text));
    const bool keyed = finite(a.anchor) && finite(a.offset);
    if (keyed && drawn.contains(key)) continue;
    const std::string text = core::fit_for_display(a.text);
    const auto box = place_annotation(a, font.size_of(text), pad, r, *placed);
    if (!box) continue;
    if (keyed) drawn.insert(key);
    draw_placed_annotation(a, text, *box, pad, inlay_text, out);
  }
  out.pop_clip();
}

}  // namespace trazzo::plot
