#include "plotting/raster/line_rasteriser.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

namespace trazzo::plotting::raster {
namespace {

// std::lrint of a float, kept inline: to the nearest integer, ties to even, under the default
// rounding mode. It runs for every pixel a line blends.
std::int64_t round_to_int(float v) {
#if defined(__x86_64__) || defined(_M_X64)
  return _mm_cvtss_si64(_mm_set_ss(v));
#else
  return std::lrint(v);
#endif
}

// Corners are snapped to 1/256 of a pixel, as the screen's rasteriser does.
constexpr std::int64_t kSubpixels = 256;

// A corner in snapped window coordinates: rows counted from the bottom, as OpenGL counts them,
// and every pixel's centre on a whole multiple of kSubpixels.
struct Snapped {
  std::int64_t x = 0;
  std::int64_t y = 0;
  float fx = 0;  // unsnapped, what the across distance is interpolated from
  float fy = 0;
  float across = 0;  // signed distance from the segment's middle, the shader's output
};

// The window's pixel of a point in framebuffer pixels (rows from the top), through the same
// single-precision steps as the vertex shader and the viewport: clip coordinates and back.
Snapped snap(float x, float y, float across, const RasterFrame& frame) {
  const auto w = static_cast<float>(frame.window_width);
  const auto h = static_cast<float>(frame.window_height);
  const float clip_x = x / w * 2.0f - 1.0f;
  const float clip_y = 1.0f - y / h * 2.0f;
  const float window_x = clip_x * (w * 0.5f) + w * 0.5f;
  const float window_y = clip_y * (h * 0.5f) + h * 0.5f;
  return {round_to_int((window_x - 0.5f) * kSubpixels),
          round_to_int((window_y - 0.5f) * kSubpixels), window_x - 0.5f, window_y - 0.5f, across};
}

// floor(a / b) for b > 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// What a line's pixels need to blend.
struct Shading {
  std::array<int, 3> color{};
  float alpha = 1.0f;
  float reach = 1.0f;  // half the thickness plus half a pixel: where the coverage reaches zero
};

// a * b / 255, rounded, as 8-bit blending multiplies.
int times(int a, int b) {
  const int t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// The fragment's colour and alpha are stored in 8 bits before they blend, and each product of
// the blend is rounded to 8 bits.
void blend(std::uint8_t* pixel, const Shading& s, float across) {
  const float coverage = std::clamp(s.reach - std::abs(across), 0.0f, 1.0f);
  const int a = static_cast<int>(round_to_int(s.alpha * coverage * 255.0f));
  if (a == 0) return;
  for (int c = 0; c < 3; ++c)
    pixel[c] =
        static_cast<std::uint8_t>(std::min(255, times(s.color[c], a) + times(pixel[c], 255 - a)));
}

// Fills the pixels whose centres lie inside the triangle, within `clip` (window pixels, rows
// from the bottom: [x0, x1) x [y0, y1)). A centre on an edge belongs to the triangle on the
// edge's inner side when the edge is a left or a bottom one, so that two triangles sharing an
// edge never both fill a pixel on it.
void fill_triangle(gui::Image& image, const RasterFrame& frame, Snapped v0, Snapped v1, Snapped v2,
                   const PixelRect& clip, const Shading& shading) {
  std::int64_t area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
  if (area == 0) return;
  if (area < 0) std::swap(v1, v2);  // counter-clockwise, the inside left of every edge
  const std::array<std::pair<const Snapped*, const Snapped*>, 3> edges{
      {{&v0, &v1}, {&v1, &v2}, {&v2, &v0}}};
  const auto lo_x = std::min({v0.x, v1.x, v2.x}), hi_x = std::max({v0.x, v1.x, v2.x});
  const auto lo_y = std::min({v0.y, v1.y, v2.y}), hi_y = std::max({v0.y, v1.y, v2.y});
  const std::int64_t col0 = std::max<std::int64_t>(clip.x0, floor_div(lo_x, kSubpixels));
  const std::int64_t col1 = std::min<std::int64_t>(clip.x1 - 1, floor_div(hi_x, kSubpixels) + 1);
  const std::int64_t row0 = std::max<std::int64_t>(clip.y0, floor_div(lo_y, kSubpixels));
  const std::int64_t row1 = std::min<std::int64_t>(clip.y1 - 1, floor_div(hi_y, kSubpixels) + 1);
  if (col0 > col1 || row0 > row1) return;  // wholly outside the clip
  // The across distance as a plane over the window from the corners' unsnapped positions, and
  // each pixel's value from it, in single precision in the screen's rasteriser's order: the
  // coverage of a pixel that lies close to a step of 1/255 comes out the same.
  const float dx01 = v0.fx - v1.fx, dy01 = v0.fy - v1.fy;
  const float dx20 = v2.fx - v0.fx, dy20 = v2.fy - v0.fy;
  const float one_over_area = 1.0f / (dx01 * dy20 - dx20 * dy01);
  const float da01 = v0.across - v1.across, da20 = v2.across - v0.across;
  const float dadx = (da01 * dy20 - dy01 * da20) * one_over_area;
  const float dady = (da20 * dx01 - dx20 * da01) * one_over_area;
  const float a0 = v0.across - (dadx * v0.fx + dady * v0.fy);
  // Per edge: inside where e(col) = dx * (py - a.y) - dy * (col * kSubpixels - a.x) > 0 (>= 0
  // when the edge owns its centres), e falling by `step` a column and rising by `per_row` a row.
  struct Edge {
    std::int64_t e = 0;  // e(0) on the row being filled, the ownership's 1 included
    std::int64_t per_row = 0;
    std::int64_t step = 0;
    double inverse = 0;  // 1 / |step|: a quotient estimated, then made exact
  };
  // A triangle a few columns wide (a short segment's) finds each row's span by stepping in
  // from the ends of its box, without the division a quotient costs.
  const bool narrow = col1 - col0 < 8;
  std::array<Edge, 3> steps;
  for (std::size_t i = 0; i < 3; ++i) {
    const Snapped& a = *edges[i].first;
    const Snapped& b = *edges[i].second;
    const std::int64_t dx = b.x - a.x, dy = b.y - a.y;
    const bool owns = dy < 0 || (dy == 0 && dx > 0);
    Edge& edge = steps[i];
    edge.e = dx * (row0 * kSubpixels - a.y) + dy * a.x + (owns ? 1 : 0);
    edge.per_row = dx * kSubpixels;
    edge.step = dy * kSubpixels;
    if (edge.step != 0 && !narrow) edge.inverse = 1.0 / static_cast<double>(std::abs(edge.step));
  }
  // The largest q with q * d <= n, for d > 0: estimated by truncation, then made exact.
  const auto quotient = [](std::int64_t n, std::int64_t d, double inverse) {
    auto q = static_cast<std::int64_t>(static_cast<double>(n) * inverse);
    while (q * d > n) --q;
    while ((q + 1) * d <= n) ++q;
    return q;
  };
  for (std::int64_t row = row0; row <= row1; ++row) {
    std::int64_t first = col0, last = col1;
    for (Edge& edge : steps) {
      const std::int64_t e0 = edge.e;
      edge.e += edge.per_row;
      if (first > last) continue;
      if (edge.step == 0) {
        if (e0 <= 0) first = last + 1;
      } else if (narrow) {
        // Inside where e0 - step * col > 0.
        if (edge.step < 0) {
          while (first <= last && e0 - edge.step * first <= 0) ++first;
        } else {
          while (first <= last && e0 - edge.step * last <= 0) --last;
        }
      } else if (edge.step < 0) {
        first =
            std::max(first, quotient(-e0, -edge.step, edge.inverse) + 1);  // e0 - step * col > 0
      } else {
        last = std::min(last, quotient(e0 - 1, edge.step, edge.inverse));  // col < e0 / step
      }
    }
    if (first > last) continue;
    // Rows of the image count from the top.
    const std::int64_t image_row = frame.window_height - 1 - row - frame.top;
    std::uint8_t* pixel = image.rgba.data() + (static_cast<std::size_t>(image_row) * image.width +
                                               static_cast<std::size_t>(first - frame.left)) *
                                                  4;
    const float down = dady * static_cast<float>(row);
    for (std::int64_t col = first; col <= last; ++col, pixel += 4) {
      blend(pixel, shading, (a0 + dadx * static_cast<float>(col)) + down);
    }
  }
}

// Cuts the segment a-b down to the part inside [left, right] x [top, bottom]; false when none
// is. An end inside stays exactly where it is. A segment from far outside (the neighbour of the
// points in view once zoomed in deep) keeps the pixels it covers in the rectangle, as long as
// the rectangle reaches past them by more than the line's half width, and its corners stay
// small enough to snap.
bool clip_segment(float& ax, float& ay, float& bx, float& by, float left, float top, float right,
                  float bottom) {
  const double dx = static_cast<double>(bx) - ax, dy = static_cast<double>(by) - ay;
  double t0 = 0.0, t1 = 1.0;
  // Per side: the segment is inside where p * t <= q.
  const std::array<std::pair<double, double>, 4> sides{{{-dx, static_cast<double>(ax) - left},
                                                        {dx, static_cast<double>(right) - ax},
                                                        {-dy, static_cast<double>(ay) - top},
                                                        {dy, static_cast<double>(bottom) - ay}}};
  for (const auto& [p, q] : sides) {
    if (p == 0.0) {
      if (q < 0.0) return false;
    } else if (p < 0.0) {
      t0 = std::max(t0, q / p);
    } else {
      t1 = std::min(t1, q / p);
    }
  }
  if (t0 > t1) return false;
  const double x0 = ax, y0 = ay;
  if (t0 > 0.0) ax = static_cast<float>(x0 + t0 * dx), ay = static_cast<float>(y0 + t0 * dy);
  if (t1 < 1.0) bx = static_cast<float>(x0 + t1 * dx), by = static_cast<float>(y0 + t1 * dy);
  return true;
}

}  // namespace

void rasterise_line(gui::Image& image, const RasterFrame& frame, const RasterLine& line,
                    PixelRect clip) {
  clip.x0 = std::max(clip.x0, 0), clip.y0 = std::max(clip.y0, 0);
  clip.x1 = std::min(clip.x1, image.width), clip.y1 = std::min(clip.y1, image.height);
  if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1 || line.points.size() < 4) return;
  // The clip in window pixels, rows from the bottom.
  const PixelRect window{clip.x0 + frame.left, frame.window_height - frame.top - clip.y1,
                         clip.x1 + frame.left, frame.window_height - frame.top - clip.y0};
  const float reach = line.half + 0.5f;
  const float cap = std::max(line.half - 0.5f, 0.0f);
  // How far past its points a segment's pixels can lie, and the clip in framebuffer pixels.
  const float margin = reach + cap + 1.0f;
  const auto left = static_cast<float>(clip.x0 + frame.left) - margin;
  const auto right = static_cast<float>(clip.x1 + frame.left) + margin;
  const auto top = static_cast<float>(clip.y0 + frame.top) - margin;
  const auto bottom = static_cast<float>(clip.y1 + frame.top) + margin;
  Shading shading;
  shading.color = {line.color.r, line.color.g, line.color.b};
  shading.alpha = static_cast<float>(line.color.a) / 255.0f;
  shading.reach = reach;
  const std::size_t n = line.points.size() / 2;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    float ax = line.points[2 * i], ay = line.points[2 * i + 1];
    float bx = line.points[2 * i + 2], by = line.points[2 * i + 3];
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
      continue;
    if (std::max(ax, bx) < left || std::min(ax, bx) > right || std::max(ay, by) < top ||
        std::min(ay, by) > bottom)
      continue;
    const float dx = bx - ax, dy = by - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Ends too far apart to square in single precision make the shader's quad a point.
    if (std::isinf(length)) continue;
    const float ux = length > 1e-4f ? dx / length : 1.0f;
    const float uy = length > 1e-4f ? dy / length : 0.0f;
    const float nx = -uy, ny = ux;
    // A segment inside the rectangle is left as it is: only one reaching out needs cutting.
    const bool inside = std::min(ax, bx) >= left && std::max(ax, bx) <= right &&
                        std::min(ay, by) >= top && std::max(ay, by) <= bottom;
    if (!inside && !clip_segment(ax, ay, bx, by, left, top, right, bottom)) continue;
    // The quad's corners as the shader makes them: 0, 1 at the start, 2, 3 at the end, the
    // odd ones on the normal's side.
    const float sx = ax - ux * cap, sy = ay - uy * cap;
    const float ex = bx + ux * cap, ey = by + uy * cap;
    const Snapped c0 = snap(sx + nx * -reach, sy + ny * -reach, -reach, frame);
    const Snapped c1 = snap(sx + nx * reach, sy + ny * reach, reach, frame);
    const Snapped c2 = snap(ex + nx * -reach, ey + ny * -reach, -reach, frame);
    const Snapped c3 = snap(ex + nx * reach, ey + ny * reach, reach, frame);
    fill_triangle(image, frame, c0, c1, c2, window, shading);
    fill_triangle(image, frame, c1, c3, c2, window, shading);
  }
}

}  // namespace trazzo::plotting::raster
