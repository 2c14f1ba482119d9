#pragma once
// Reading colours out of a screenshot: a pixel, the colour that fills a box, and how far two
// colours stand apart (the WCAG contrast ratio).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <map>

#include <imgui.h>

#include "gui/image.hpp"
#include "gui/item.hpp"

namespace trazzo::ui_test {

using Pixel = std::array<int, 3>;

inline Pixel pixel_at(const gui::Image& image, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]};
}

inline Pixel to_pixel(const ImVec4& c) {
  const auto channel = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
  return {channel(c.x), channel(c.y), channel(c.z)};
}

// `over` drawn with opacity `alpha` on `ground`.
inline Pixel blend(const Pixel& ground, const Pixel& over, double alpha) {
  Pixel out;
  for (int i = 0; i < 3; ++i)
    out[i] = static_cast<int>(std::lround(ground[i] + (over[i] - ground[i]) * alpha));
  return out;
}

// Within `tolerance` in every channel.
inline bool near(const Pixel& a, const Pixel& b, int tolerance = 3) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// WCAG relative luminance and contrast ratio.
inline double luminance(const Pixel& p) {
  const auto channel = [](int c) {
    const double s = c / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(p[0]) + 0.7152 * channel(p[1]) + 0.0722 * channel(p[2]);
}

inline double contrast(const Pixel& a, const Pixel& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A box in screen pixels: x0, y0 left and top, x1, y1 right and bottom (not included). A plot
// rectangle, with the same members, serves as well.
struct Box {
  double x0, y0, x1, y1;
};

inline Box box_of(const gui::Rect& r) { return {r.min.x, r.min.y, r.max.x, r.max.y}; }

// The whole pixels of box `r` inside the image: columns [x0, x1), rows [y0, y1).
struct PixelSpan {
  int x0, x1, y0, y1;
};
template <class R>
PixelSpan pixel_span(const gui::Image& image, const R& r) {
  return {std::max(0, static_cast<int>(std::ceil(r.x0))),
          std::min(image.width, static_cast<int>(r.x1)),
          std::max(0, static_cast<int>(std::ceil(r.y0))),
          std::min(image.height, static_cast<int>(r.y1))};
}

// The colour most pixels of the box have, and the pixel that stands out most from it (the
// core of the text or mark drawn there).
struct Measured {
  Pixel background;
  Pixel strongest;
};

template <class R = Box>
Measured measure(const gui::Image& image, const R& r) {
  std::map<Pixel, int> counts;
  const auto [x0, x1, y0, y1] = pixel_span(image, r);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) ++counts[pixel_at(image, x, y)];
  Measured m{};
  int best = 0;
  for (const auto& [p, n] : counts)
    if (n > best) best = n, m.background = p;
  m.strongest = m.background;
  for (const auto& [p, n] : counts)
    if (contrast(p, m.background) > contrast(m.strongest, m.background)) m.strongest = p;
  return m;
}

// One past the rightmost column of the box that holds a pixel standing out from the box's
// background by `min_contrast`: where the text drawn in it ends. The box's left edge when none.
template <class R = Box>
int ink_right(const gui::Image& image, const R& r, double min_contrast = 1.5) {
  const Pixel ground = measure(image, r).background;
  const auto [x0, x1, y0, y1] = pixel_span(image, r);
  for (int x = x1 - 1; x >= x0; --x)
    for (int y = y0; y < y1; ++y)
      if (contrast(pixel_at(image, x, y), ground) >= min_contrast) return x + 1;
  return x0;
}

// The topmost row of the box that holds a pixel standing out from the box's background by
// `min_contrast`: where text drawn upwards in it ends. The box's bottom edge when none.
template <class R = Box>
int ink_top(const gui::Image& image, const R& r, double min_contrast = 1.5) {
  const Pixel ground = measure(image, r).background;
  const auto [x0, x1, y0, y1] = pixel_span(image, r);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (contrast(pixel_at(image, x, y), ground) >= min_contrast) return y;
  return y1;
}

// How many pixels of the box are within `tolerance` of `colour` in every channel: how much of
// the box is drawn in it.
template <class R = Box>
std::size_t pixels_near(const gui::Image& image, const R& r, const Pixel& colour,
                        int tolerance = 12) {
  const auto [x0, x1, y0, y1] = pixel_span(image, r);
  std::size_t count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (near(pixel_at(image, x, y), colour, tolerance)) ++count;
  return count;
}

}  // namespace trazzo::ui_test
