#include "plot/label_layer.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/text.hpp"
#include "plot/drawable.hpp"

namespace trazzo::plot {
namespace {

// The pixels of a plot area that opaque labels cover, one bit each, row by row.
class Coverage {
 public:
  explicit Coverage(const Rect& area)
      : x0_(static_cast<long>(std::floor(area.x0))),
        y0_(static_cast<long>(std::floor(area.y0))),
        width_(static_cast<long>(std::ceil(area.x1)) - x0_),
        height_(static_cast<long>(std::ceil(area.y1)) - y0_),
        words_((width_ + 63) / 64),
        bits_(static_cast<std::size_t>(words_ * height_)) {}

  // Marks the pixels wholly inside `r`.
  void cover(const Rect& r) {
    for_each_word(inner(r), [&](std::size_t word, std::uint64_t mask) {
      bits_[word] |= mask;
      return true;
    });
  }
  // Whether every pixel of the area that `r` touches is marked.
  bool covers(const Rect& r) const {
    return for_each_word(outer(r), [&](std::size_t word, std::uint64_t mask) {
      return (bits_[word] & mask) == mask;
    });
  }

 private:
  struct Span {
    long x0, y0, x1, y1;  // pixels [x0, x1) x [y0, y1) of the area
  };
  Span clipped(double x0, double y0, double x1, double y1) const {
    const auto at = [](double v, long origin, long size) {
      return static_cast<long>(
          std::clamp(v - static_cast<double>(origin), 0.0, static_cast<double>(size)));
    };
    return {at(x0, x0_, width_), at(y0, y0_, height_), at(x1, x0_, width_), at(y1, y0_, height_)};
  }
  Span inner(const Rect& r) const {
    return clipped(std::ceil(r.x0), std::ceil(r.y0), std::floor(r.x1), std::floor(r.y1));
  }
  Span outer(const Rect& r) const {
    return clipped(std::floor(r.x0), std::floor(r.y0), std::ceil(r.x1), std::ceil(r.y1));
  }
  // Calls `apply` with each word of the span's rows and the mask of the span's pixels in it,
  // while it returns true; returns whether it always did.
  template <class Apply>
  bool for_each_word(const Span& s, Apply apply) const {
    for (long y = s.y0; y < s.y1; ++y)
      for (long x = s.x0; x < s.x1;) {
        const long word = x / 64, end = std::min(s.x1, (word + 1) * 64), count = end - x;
        const std::uint64_t mask =
            (count == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << count) - 1)) << (x % 64);
        if (!apply(static_cast<std::size_t>(y * words_ + word), mask)) return false;
        x = end;
      }
    return true;
  }

  long x0_, y0_, width_, height_, words_;
  std::vector<std::uint64_t> bits_;
};

// The most pixels whose coverage is followed; a larger area draws every label.
constexpr double kMostCoveragePixels = 64.0 * 1024 * 1024;
// How far a label's paint may reach past its box and leader line: the line's width and
// smoothing, a glyph's overhang.
constexpr double kPaintMargin = 2.0;

}  // namespace

std::size_t LabelLayer::add(const void* owner, const Annotation& annotation) {
  const std::size_t index = added_++;
  if (index == inputs_.size()) {
    inputs_.push_back(annotation);
    owners_.push_back(owner);
    inputs_changed_ = true;
    return index;
  }
  if (!(inputs_[index] == annotation)) {
    inputs_[index] = annotation;
    inputs_changed_ = true;
  }
  if (owners_[index] != owner) {
    owners_[index] = owner;
    inputs_changed_ = true;
  }
  return index;
}

void LabelLayer::place(Point padding, const Rect& plot_area, const TextMeasurer& font,
                       std::uint64_t font_generation) {
  if (added_ != inputs_.size()) {
    inputs_.resize(added_);
    owners_.resize(added_);
    inputs_changed_ = true;
  }
  added_ = 0;
  unchanged_ = !std::exchange(inputs_changed_, false) && padding == padding_ &&
               plot_area == plot_area_ && font_generation == font_generation_ &&
               shown_.size() == inputs_.size();
  if (unchanged_) return;
  padding_ = padding;
  plot_area_ = plot_area;
  font_generation_ = font_generation;
  shown_.assign(inputs_.size(), std::nullopt);
  PlacedLabels placed;
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    const Annotation& a = inputs_[i];
    std::string text = core::fit_for_display(a.text);
    if (const auto box = place_annotation(a, font.size_of(text), padding, plot_area, placed))
      shown_[i] = Shown{std::move(text), *box};
  }
  find_covered();
}

void LabelLayer::find_covered() {
  const Rect& area = plot_area_;
  if (!(area.width() > 0 && area.height() > 0) ||
      area.width() * area.height() > kMostCoveragePixels || !drawable(Point{area.x0, area.y0}) ||
      !drawable(Point{area.x1, area.y1}))
    return;
  Coverage covered(area);
  // From the last drawn to the first: a label is hidden where those drawn after it cover all it
  // paints.
  for (std::size_t i = shown_.size(); i-- > 0;) {
    if (!shown_[i]) continue;
    const Annotation& a = inputs_[i];
    const Rect& box = shown_[i]->box;
    Rect paint = box;
    if (a.offset.x != 0 || a.offset.y != 0) {
      paint = {std::min(paint.x0, a.anchor.x), std::min(paint.y0, a.anchor.y),
               std::max(paint.x1, a.anchor.x), std::max(paint.y1, a.anchor.y)};
    }
    paint = {paint.x0 - kPaintMargin, paint.y0 - kPaintMargin, paint.x1 + kPaintMargin,
             paint.y1 + kPaintMargin};
    const bool finite = drawable(Point{paint.x0, paint.y0}) && drawable(Point{paint.x1, paint.y1});
    if (finite && covered.covers(paint)) {
      shown_[i].reset();
      continue;
    }
    if (a.bg.a == 255 && drawable(Point{box.x0, box.y0}) && drawable(Point{box.x1, box.y1}))
      covered.cover(box);
  }
}

}  // namespace trazzo::plot
