#include "plotting/raster/line_rasteriser.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  // Unsnapped, what the across distance is interpolated from: the window's pixels as the viewport
  // makes them, rows counted from the top.
  float fx = 0;
  float fy = 0;
  float across = 0;  // signed distance from the segment's middle, the shader's output
};

// a * b + c as the screen's rasteriser computes it: rounded once where it fuses the two steps,
// else twice. Rounded once from double precision, where the product of two floats is exact, and
// so is its sum with a third for the coordinates and distances a drawing takes (their bits span
// fewer than 53).
float multiply_add(float a, float b, float c, bool fused) {
  if (fused) return static_cast<float>(static_cast<double>(a) * b + c);
  return a * b + c;
}

#if defined(__x86_64__) || defined(_M_X64)
// multiply_add lane by lane, of the lanes of `a` and the numbers b and c.
__m128 multiply_add(__m128 a, float b, float c, bool fused) {
  if (!fused) return _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(b)), _mm_set1_ps(c));
  const __m128d times = _mm_set1_pd(b), plus = _mm_set1_pd(c);
  const auto half = [&](__m128 two) {
    return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(two), times), plus));
  };
  return _mm_movelh_ps(half(a), half(_mm_movehl_ps(a, a)));
}
#endif

// Four lanes of single precision, each computed as the same steps on one float would be.
using Float4 = float __attribute__((vector_size(16)));

// The window's pixels of four points in framebuffer pixels (rows from the top), through the same
// single-precision steps as the vertex shader and the viewport: clip coordinates and back. The
// viewport of a window (as of a target drawn top row first) counts its rows from the top, and its
// multiply-add rounds there: counted from the bottom it would round elsewhere, and a corner a hair
// from a step of the snap would fall on the step's other side. Snapped, the rows are turned to
// count from the bottom, which is exact.
std::array<Snapped, 4> snap(Float4 x, Float4 y, Float4 across, const RasterFrame& frame) {
  const auto w = static_cast<float>(frame.window_width);
  const auto h = static_cast<float>(frame.window_height);
  const Float4 clip_x = x / w * 2.0f - 1.0f;
  const Float4 clip_y = 1.0f - y / h * 2.0f;
  const std::int64_t last_row = static_cast<std::int64_t>(frame.window_height - 1) * kSubpixels;
  std::array<Snapped, 4> corners;
  for (int i = 0; i < 4; ++i) {
    const float window_x = multiply_add(clip_x[i], w * 0.5f, w * 0.5f, frame.fused);
    const float from_top = multiply_add(clip_y[i], -(h * 0.5f), h * 0.5f, frame.fused);
    // Pixel centres on whole subpixels.
    const float sub_x = (window_x - 0.5f) * static_cast<float>(kSubpixels);
    const float sub_top = (from_top - 0.5f) * static_cast<float>(kSubpixels);
    corners[i] = {round_to_int(sub_x), last_row - round_to_int(sub_top), window_x, from_top,
                  across[i]};
  }
  return corners;
}

// floor(a / b) for b > 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// What a line's pixels need to blend.
struct Shading {
  std::array<int, 3> color{};
#if defined(__x86_64__) || defined(_M_X64)
  __m128i color16{};  // the colour in 16-bit lanes, a fourth lane of 0
#endif
  float alpha = 1.0f;
  float reach = 1.0f;  // half the thickness plus half a pixel: where the coverage reaches zero
};

#if defined(__x86_64__) || defined(_M_X64)
// Per fragment alpha a, what a blend multiplies the colour and the pixel by in 16-bit lanes:
// a for the colour's three channels, 255 - a for the pixel's, 255 for the pixel's alpha so that
// it stays as it is.
struct alignas(16) BlendWeights {
  std::array<std::int16_t, 8> lanes;
};
constexpr std::array<BlendWeights, 256> kBlendWeights = [] {
  std::array<BlendWeights, 256> table{};
  for (int a = 0; a < 256; ++a) {
    const auto w = static_cast<std::int16_t>(a), b = static_cast<std::int16_t>(255 - a);
    table[a].lanes = {w, w, w, 0, b, b, b, 255};
  }
  return table;
}();
#endif

// The fragment's colour and alpha are stored in 8 bits before they blend, and each product of
// the blend is rounded to 8 bits.
void blend(std::uint8_t* pixel, const Shading& s, float across) {
  const float coverage = std::clamp(s.reach - std::abs(across), 0.0f, 1.0f);
  const int a = static_cast<int>(round_to_int(s.alpha * coverage * 255.0f));
  if (a == 0) return;
#if defined(__x86_64__) || defined(_M_X64)
  // The three channels in 16-bit lanes at once, colour beside pixel; every product fits 16 bits.
  std::int32_t bytes;
  std::memcpy(&bytes, pixel, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i both =
      _mm_unpacklo_epi64(s.color16, _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero));
  const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(&kBlendWeights[a]));
  const __m128i product = _mm_mullo_epi16(both, weights);
  const __m128i t = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(product, _mm_srli_epi16(product, 8)), _mm_set1_epi16(128)), 8);
  const __m128i sum = _mm_add_epi16(t, _mm_srli_si128(t, 8));
  bytes = _mm_cvtsi128_si32(_mm_packus_epi16(sum, zero));  // at most 255, as min(255, ...)
  std::memcpy(pixel, &bytes, 4);
#else
  // x * y / 255, rounded, as the screen's 8-bit blending multiplies.
  const auto times = [](int x, int y) {
    const int t = x * y;
    return (t + (t >> 8) + 128) >> 8;
  };
  for (int c = 0; c < 3; ++c)
    pixel[c] =
        static_cast<std::uint8_t>(std::min(255, times(s.color[c], a) + times(pixel[c], 255 - a)));
#endif
}

// The across distance as a plane over the window, set up from a triangle's unsnapped corners as
// the screen's rasteriser sets it up (rows counted from the top, a0 its value at the centre of
// pixel 0, 0), and each pixel's value from it, in single precision in that rasteriser's order:
// the coverage of a pixel that lies close to a step of 1/255 comes out the same.
struct Plane {
  float a0, dadx, dady;  // set by plane_of
  // At the centre of the pixel in column `col` and row `top_row`, counted from the top.
  float at(std::int64_t col, std::int64_t top_row, bool fused) const {
    return multiply_add(dady, static_cast<float>(top_row),
                        multiply_add(dadx, static_cast<float>(col), a0, fused), fused);
  }
};

// Of the corners in the order the rasteriser takes a triangle's: as given when they turn
// counter-clockwise, else the second, the first and the third (plane_of_triangle).
Plane plane_of(const Snapped& v0, const Snapped& v1, const Snapped& v2) {
  float dx01 = v0.fx - v1.fx, dy01 = v0.fy - v1.fy;
  float dx20 = v2.fx - v0.fx, dy20 = v2.fy - v0.fy;
  const float one_over_area = 1.0f / (dx01 * dy20 - dy01 * dx20);
  dx01 *= one_over_area, dy01 *= one_over_area, dx20 *= one_over_area, dy20 *= one_over_area;
  const float da01 = v0.across - v1.across, da20 = v2.across - v0.across;
  Plane plane;
  plane.dadx = da01 * dy20 - da20 * dy01;
  plane.dady = da20 * dx01 - da01 * dx20;
  plane.a0 = v0.across - (plane.dadx * (v0.fx - 0.5f) + plane.dady * (v0.fy - 0.5f));
  return plane;
}

// The plane of the triangle v0, v1, v2, whose snapped corners turn clockwise when `clockwise`.
Plane plane_of_triangle(const Snapped& v0, const Snapped& v1, const Snapped& v2, bool clockwise) {
  return clockwise ? plane_of(v1, v0, v2) : plane_of(v0, v1, v2);
}

// Whether the edge from a to b owns the centres on it: a left or a bottom edge of a
// counter-clockwise triangle.
bool owns_centres(const Snapped& a, const Snapped& b) {
  return b.y < a.y || (b.y == a.y && b.x > a.x);
}

// Fills the pixels whose centres lie inside the triangle, within `clip` (window pixels, rows
// from the bottom: [x0, x1) x [y0, y1)). A centre on an edge belongs to the triangle on the
// edge's inner side when the edge is a left or a bottom one, so that two triangles sharing an
// edge never both fill a pixel on it.
void fill_triangle(gui::Image& image, const RasterFrame& frame, Snapped v0, Snapped v1, Snapped v2,
                   const PixelRect& clip, const Shading& shading) {
  std::int64_t area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
  if (area == 0) return;
  const Plane plane = plane_of_triangle(v0, v1, v2, area < 0);
  if (area < 0) std::swap(v1, v2);  // counter-clockwise, the inside left of every edge
  const std::array<std::pair<const Snapped*, const Snapped*>, 3> edges{
      {{&v0, &v1}, {&v1, &v2}, {&v2, &v0}}};
  const auto lo_x = std::min({v0.x, v1.x, v2.x}), hi_x = std::max({v0.x, v1.x, v2.x});
  const auto lo_y = std::min({v0.y, v1.y, v2.y}), hi_y = std::max({v0.y, v1.y, v2.y});
  // The pixels whose centres lie in the triangle's box.
  const std::int64_t col0 = std::max<std::int64_t>(clip.x0, -floor_div(-lo_x, kSubpixels));
  const std::int64_t col1 = std::min<std::int64_t>(clip.x1 - 1, floor_div(hi_x, kSubpixels));
  const std::int64_t row0 = std::max<std::int64_t>(clip.y0, -floor_div(-lo_y, kSubpixels));
  const std::int64_t row1 = std::min<std::int64_t>(clip.y1 - 1, floor_div(hi_y, kSubpixels));
  if (col0 > col1 || row0 > row1) return;  // wholly outside the clip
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
    const bool owns = owns_centres(a, b);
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
    const std::int64_t top_row = frame.window_height - 1 - row;
    for (std::int64_t col = first; col <= last; ++col, pixel += 4)
      blend(pixel, shading, plane.at(col, top_row, frame.fused));
  }
}

// A triangle of a narrow quad, its edges stepped in 32 bits from the centre at the corner of the
// quad's box. Set up in place for every quad, so left uninitialised: only a triangle with an area
// has edges and a plane.
struct NarrowEdge {
  std::int32_t e;  // at the box's first centre, the ownership's 1 included
  std::int32_t per_row;
  std::int32_t step;  // per column, subtracted
};
struct NarrowTriangle {
  int turn;  // as given: 1 counter-clockwise, -1 clockwise (then turned), 0 no area
  std::array<NarrowEdge, 3> edges;
  Plane plane;
};
// The centres of [col0, col1] x [row0, row1] (window pixels, rows from the bottom) tested against
// the two triangles of a quad. `apart`: turned alike, the two lie on either side of their shared
// edge, whose centres only one of them owns: a centre lies in one of them at most, and it is
// blended once.
struct NarrowQuad {
  std::int32_t col0, col1, row0, row1;
  std::array<NarrowTriangle, 2> triangles;
  bool apart;
};
// Set up four at a time, its fields are written four at a time (set_up_narrow_quads).
static_assert(sizeof(NarrowEdge) == 12 && sizeof(Plane) == 12 && sizeof(NarrowTriangle) == 52 &&
              offsetof(NarrowQuad, triangles) == 16);

// The quad's pixels one at a time.
void fill_pixels(gui::Image& image, const RasterFrame& frame, NarrowQuad quad,
                 const Shading& shading) {
  auto& [one, other] = quad.triangles;
  for (std::int64_t row = quad.row0; row <= quad.row1; ++row) {
    // Rows of the image, and of the planes, count from the top.
    const std::int64_t top_row = frame.window_height - 1 - row;
    const std::int64_t image_row = top_row - frame.top;
    std::uint8_t* const first =
        image.rgba.data() + (static_cast<std::size_t>(image_row) * image.width +
                             static_cast<std::size_t>(quad.col0 - frame.left)) *
                                4;
    if (quad.apart) {
      std::int32_t a0 = one.edges[0].e, a1 = one.edges[1].e, a2 = one.edges[2].e;
      std::int32_t b0 = other.edges[0].e, b1 = other.edges[1].e, b2 = other.edges[2].e;
      for (NarrowTriangle& t : quad.triangles)
        for (NarrowEdge& edge : t.edges) edge.e += edge.per_row;
      std::uint8_t* pixel = first;
      for (std::int64_t col = quad.col0; col <= quad.col1; ++col, pixel += 4) {
        if ((a0 > 0) & (a1 > 0) & (a2 > 0))
          blend(pixel, shading, one.plane.at(col, top_row, frame.fused));
        else if ((b0 > 0) & (b1 > 0) & (b2 > 0))
          blend(pixel, shading, other.plane.at(col, top_row, frame.fused));
        a0 -= one.edges[0].step, a1 -= one.edges[1].step, a2 -= one.edges[2].step;
        b0 -= other.edges[0].step, b1 -= other.edges[1].step, b2 -= other.edges[2].step;
      }
      continue;
    }
    for (NarrowTriangle& t : quad.triangles) {
      if (t.turn == 0) continue;
      std::int32_t e0 = t.edges[0].e, e1 = t.edges[1].e, e2 = t.edges[2].e;
      for (NarrowEdge& edge : t.edges) edge.e += edge.per_row;
      std::uint8_t* pixel = first;
      for (std::int64_t col = quad.col0; col <= quad.col1; ++col, pixel += 4) {
        if ((e0 > 0) & (e1 > 0) & (e2 > 0))
          blend(pixel, shading, t.plane.at(col, top_row, frame.fused));
        e0 -= t.edges[0].step, e1 -= t.edges[1].step, e2 -= t.edges[2].step;
      }
    }
  }
}

#if defined(__x86_64__) || defined(_M_X64)
// Four pixels blended at once, each as blend() blends it with the 8-bit alpha of its lane of
// `alpha` (0: left as it is). `color` holds the line's colour twice in 16-bit lanes, r g b 0.
__m128i blend_four(__m128i pixels, __m128i alpha, __m128i color) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphas = _mm_packs_epi32(alpha, alpha);      // a0 a1 a2 a3 a0 a1 a2 a3
  const __m128i pairs = _mm_unpacklo_epi16(alphas, alphas);  // a0 a0 a1 a1 a2 a2 a3 a3
  const __m128i rgb = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
  // x * y / 255, rounded, lane by lane.
  const auto times = [](__m128i x, __m128i y) {
    const __m128i t = _mm_mullo_epi16(x, y);
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(128)), 8);
  };
  // Two pixels in 16-bit lanes with the alpha of each in its four lanes: the pixel's alpha is
  // weighed by 255, and the colour's by nothing.
  const auto two = [&](__m128i pixel, __m128i a) {
    const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(255), _mm_and_si128(a, rgb));
    return _mm_add_epi16(times(color, a), times(pixel, rest));
  };
  const __m128i low = two(_mm_unpacklo_epi8(pixels, zero), _mm_unpacklo_epi32(pairs, pairs));
  const __m128i high = two(_mm_unpackhi_epi8(pixels, zero), _mm_unpackhi_epi32(pairs, pairs));
  return _mm_packus_epi16(low, high);  // at most 255, as min(255, ...)
}

// The quad's pixels four at a time, each as fill_pixels blends it: the box's columns in windows
// of four from its first, the last window moved left to end in the clip (its columns
// [clip_x0, clip_x1) at least four), so that the pixels read and written lie in the clip; a box
// of one or two columns in windows of two columns of two rows. Edge values are stepped in 32
// bits, wrapping: exact at the centres of the box, the only ones used.
void fill_fours(gui::Image& image, const RasterFrame& frame, const NarrowQuad& quad,
                std::int64_t clip_x1, const Shading& shading) {
  const __m128 reach = _mm_set1_ps(shading.reach), alpha = _mm_set1_ps(shading.alpha);
  const __m128i color = _mm_unpacklo_epi64(shading.color16, shading.color16);
  const __m128i none = _mm_setzero_si128();
  // The 8-bit alpha of across distances, as blend() rounds it.
  const auto alpha_of = [&](__m128 across) {
    const __m128 distance = _mm_andnot_ps(_mm_set1_ps(-0.0f), across);
    const __m128 coverage =
        _mm_min_ps(_mm_max_ps(_mm_sub_ps(reach, distance), _mm_setzero_ps()), _mm_set1_ps(1.0f));
    return _mm_cvtps_epi32(_mm_mul_ps(_mm_mul_ps(alpha, coverage), _mm_set1_ps(255.0f)));
  };
  const auto positive = [&](__m128i e) { return _mm_cmpgt_epi32(e, none); };
  const auto& [one, other] = quad.triangles;
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  // kRows 1: the lanes are four columns of a row; 2: two columns of two rows.
  const auto fill_window = [&]<int kRows>(std::int64_t start, std::int64_t at,
                                          std::integral_constant<int, kRows>) {
    const __m128i lane_col = kRows == 1 ? _mm_setr_epi32(0, 1, 2, 3) : _mm_setr_epi32(0, 1, 0, 1);
    const __m128i cols = _mm_add_epi32(_mm_set1_epi32(static_cast<std::int32_t>(at)), lane_col);
    const __m128i wanted = _mm_andnot_si128(
        _mm_or_si128(_mm_cmplt_epi32(cols, _mm_set1_epi32(static_cast<std::int32_t>(start))),
                     _mm_cmpgt_epi32(cols, _mm_set1_epi32(static_cast<std::int32_t>(quad.col1)))),
        _mm_set1_epi32(-1));
    const __m128 cols_f = _mm_cvtepi32_ps(cols);
    const auto offset = static_cast<std::uint32_t>(at - quad.col0);
    // An edge's values at the lanes' centres in the box's first rows.
    const auto at_lanes = [&](const NarrowEdge& edge) {
      const auto step = static_cast<std::uint32_t>(edge.step);
      const std::uint32_t e = static_cast<std::uint32_t>(edge.e) - offset * step;
      const std::uint32_t last =
          kRows == 1 ? e - 2 * step : e + static_cast<std::uint32_t>(edge.per_row);
      return _mm_setr_epi32(static_cast<std::int32_t>(e), static_cast<std::int32_t>(e - step),
                            static_cast<std::int32_t>(last),
                            static_cast<std::int32_t>(last - step));
    };
    const auto per_step = [&](const NarrowEdge& edge) {
      return _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(edge.per_row) *
                                                      static_cast<std::uint32_t>(kRows)));
    };
    // A triangle's across distances at the lanes' centres as Plane::at makes them: along the
    // lanes' columns, the same in every row, then down to the lanes' rows. A fused step rounds
    // once from double precision, two lanes at a time.
    struct Across {
      __m128 along;                   // dadx * column + a0
      __m128d along_low, along_high;  // of lanes 0 and 1, and 2 and 3, when fused
      float dady;
    };
    const bool fused = frame.fused;
    const auto across_of = [&](const NarrowTriangle& t) {
      const Plane& plane = t.plane;
      Across across{};
      across.dady = plane.dady;
      across.along = multiply_add(cols_f, plane.dadx, plane.a0, fused);
      if (fused) {
        across.along_low = _mm_cvtps_pd(across.along);
        across.along_high = _mm_cvtps_pd(_mm_movehl_ps(across.along, across.along));
      }
      return across;
    };
    // In `row` (counted up; with two rows, the first two lanes' and the other two's the one
    // above), rows counted from the top.
    const auto across_in = [&](const Across& across, std::int64_t row) {
      const std::int64_t top = frame.window_height - 1 - row;
      const std::int64_t second = kRows == 1 ? top : top - 1;
      if (!fused) {
        const __m128 rows =
            kRows == 1 ? _mm_set1_ps(static_cast<float>(top))
                       : _mm_setr_ps(static_cast<float>(top), static_cast<float>(top),
                                     static_cast<float>(second), static_cast<float>(second));
        return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(across.dady), rows), across.along);
      }
      const double dady = across.dady;
      const __m128d low =
          _mm_add_pd(_mm_set1_pd(dady * static_cast<double>(top)), across.along_low);
      const __m128d high =
          _mm_add_pd(_mm_set1_pd(dady * static_cast<double>(second)), across.along_high);
      return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
    };
    std::uint8_t* pixel =
        image.rgba.data() +
        static_cast<std::size_t>(frame.window_height - 1 - quad.row0 - frame.top) * stride +
        static_cast<std::size_t>(at - frame.left) * 4;
    // Of two rows, the second (the one above: rows count up) only while there is one.
    const auto load = [&](bool single) {
      if constexpr (kRows == 1) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
      const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel));
      if (single) return first;
      return _mm_unpacklo_epi64(first,
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel - stride)));
    };
    const auto store = [&](__m128i v, bool single) {
      if constexpr (kRows == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel), v);
      } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pixel), v);
        if (!single)
          _mm_storel_epi64(reinterpret_cast<__m128i*>(pixel - stride), _mm_unpackhi_epi64(v, v));
      }
    };
    const __m128i first_row = _mm_setr_epi32(-1, -1, 0, 0);
    const auto rows_of = [&](bool single) {
      return kRows == 2 && single ? _mm_and_si128(wanted, first_row) : wanted;
    };
    if (quad.apart) {
      // The shared edge is the first triangle's second and the other's, turned, with the
      // ownership of its centres swapped: a centre lies on the first triangle's side of it
      // exactly when it does not lie on the other's.
      const NarrowEdge& shared = one.edges[1];
      const std::array<const NarrowEdge*, 2> rest =
          other.turn > 0 ? std::array{&other.edges[0], &other.edges[1]}
                         : std::array{&other.edges[1], &other.edges[2]};
      __m128i e_one0 = at_lanes(one.edges[0]), e_one2 = at_lanes(one.edges[2]);
      __m128i e_shared = at_lanes(shared);
      __m128i e_other0 = at_lanes(*rest[0]), e_other1 = at_lanes(*rest[1]);
      const Across across_one = across_of(one), across_other = across_of(other);
      for (std::int64_t row = quad.row0; row <= quad.row1; row += kRows, pixel -= kRows * stride) {
        const bool single = row == quad.row1;
        const __m128i first_side = positive(e_shared);
        const __m128i in_one = _mm_and_si128(positive(e_one0), positive(e_one2));
        const __m128i in_other = _mm_and_si128(positive(e_other0), positive(e_other1));
        const __m128i covered =
            _mm_and_si128(rows_of(single), _mm_or_si128(_mm_and_si128(first_side, in_one),
                                                        _mm_andnot_si128(first_side, in_other)));
        const __m128 side = _mm_castsi128_ps(first_side);
        const __m128 across = _mm_or_ps(_mm_and_ps(side, across_in(across_one, row)),
                                        _mm_andnot_ps(side, across_in(across_other, row)));
        store(blend_four(load(single), _mm_and_si128(alpha_of(across), covered), color), single);
        e_one0 = _mm_add_epi32(e_one0, per_step(one.edges[0]));
        e_one2 = _mm_add_epi32(e_one2, per_step(one.edges[2]));
        e_shared = _mm_add_epi32(e_shared, per_step(shared));
        e_other0 = _mm_add_epi32(e_other0, per_step(*rest[0]));
        e_other1 = _mm_add_epi32(e_other1, per_step(*rest[1]));
      }
      return;
    }
    struct Lanes {
      __m128i e[3];
      Across across;
    };
    Lanes lanes[2]{};
    for (int k = 0; k < 2; ++k) {
      const NarrowTriangle& t = quad.triangles[k];
      if (t.turn == 0) continue;
      for (int i = 0; i < 3; ++i) lanes[k].e[i] = at_lanes(t.edges[i]);
      lanes[k].across = across_of(t);
    }
    for (std::int64_t row = quad.row0; row <= quad.row1; row += kRows, pixel -= kRows * stride) {
      const bool single = row == quad.row1;
      __m128i pixels = load(single);
      for (int k = 0; k < 2; ++k) {
        const NarrowTriangle& t = quad.triangles[k];
        if (t.turn == 0) continue;
        Lanes& l = lanes[k];
        const __m128i inside = _mm_and_si128(
            rows_of(single),
            _mm_and_si128(_mm_and_si128(positive(l.e[0]), positive(l.e[1])), positive(l.e[2])));
        pixels =
            blend_four(pixels, _mm_and_si128(alpha_of(across_in(l.across, row)), inside), color);
        for (int i = 0; i < 3; ++i) l.e[i] = _mm_add_epi32(l.e[i], per_step(t.edges[i]));
      }
      store(pixels, single);
    }
  };
  if (quad.col1 - quad.col0 < 2 && quad.col0 + 1 < clip_x1) {
    fill_window(quad.col0, quad.col0, std::integral_constant<int, 2>{});
    return;
  }
  for (std::int64_t start = quad.col0; start <= quad.col1; start += 4)
    fill_window(start, std::min(start, clip_x1 - 4), std::integral_constant<int, 1>{});
}
#endif

// A narrow quad's pixels in `clip` (window pixels, rows from the bottom), which its box lies in.
void fill_quad(gui::Image& image, const RasterFrame& frame, const NarrowQuad& quad,
               const PixelRect& clip, const Shading& shading) {
  if (quad.col0 > quad.col1 || quad.row0 > quad.row1) return;  // wholly outside the clip
#if defined(__x86_64__) || defined(_M_X64)
  if (clip.x1 - clip.x0 >= 4) {
    fill_fours(image, frame, quad, clip.x1, shading);
    return;
  }
#endif
  fill_pixels(image, frame, quad, shading);
}

// Whether a quad whose corners span `width` x `height` subpixels is narrow: each row is passed
// over whole, and an edge value at a centre one step past the box is at most twice its width
// times its height (each one step more): below 2^31.
bool narrow_box(std::int64_t width, std::int64_t height) {
  return width <= 16 * kSubpixels && (width + kSubpixels) * (height + kSubpixels) < (1LL << 30);
}

// Most segments are short or steep (a decimated line rises and falls within a column): their
// quad's box is a few columns wide. Both of its triangles are filled in one pass over the
// centres of that box, each centre tested against the edges of each triangle in 32-bit steps
// from the box's corner, and blended as fill_triangle blends it, the first triangle's pixel
// first. False when the box is too wide for it.
bool fill_narrow_quad(gui::Image& image, const RasterFrame& frame, const std::array<Snapped, 4>& c,
                      const PixelRect& clip, const Shading& shading) {
  const auto lo_x = std::min({c[0].x, c[1].x, c[2].x, c[3].x});
  const auto hi_x = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
  const auto lo_y = std::min({c[0].y, c[1].y, c[2].y, c[3].y});
  const auto hi_y = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
  if (!narrow_box(hi_x - lo_x, hi_y - lo_y)) return false;
  const std::int64_t col0 = std::max<std::int64_t>(clip.x0, -floor_div(-lo_x, kSubpixels));
  const std::int64_t col1 = std::min<std::int64_t>(clip.x1 - 1, floor_div(hi_x, kSubpixels));
  const std::int64_t row0 = std::max<std::int64_t>(clip.y0, -floor_div(-lo_y, kSubpixels));
  const std::int64_t row1 = std::min<std::int64_t>(clip.y1 - 1, floor_div(hi_y, kSubpixels));
  if (col0 > col1 || row0 > row1) return true;
  // In the clip, whose pixels are those of an image: 32 bits hold them.
  NarrowQuad quad;
  quad.col0 = static_cast<std::int32_t>(col0), quad.col1 = static_cast<std::int32_t>(col1);
  quad.row0 = static_cast<std::int32_t>(row0), quad.row1 = static_cast<std::int32_t>(row1);
  const std::int64_t x0 = col0 * kSubpixels, y0 = row0 * kSubpixels;
  const auto triangle = [&](const Snapped& v0, const Snapped& b, const Snapped& d,
                            NarrowTriangle& t) {
    const std::int64_t area = (b.x - v0.x) * (d.y - v0.y) - (b.y - v0.y) * (d.x - v0.x);
    t.turn = area == 0 ? 0 : (area < 0 ? -1 : 1);
    if (area == 0) return;
    const Snapped& v1 = area < 0 ? d : b;  // counter-clockwise, the inside left of every edge
    const Snapped& v2 = area < 0 ? b : d;
    const std::array<std::pair<const Snapped*, const Snapped*>, 3> ends{
        {{&v0, &v1}, {&v1, &v2}, {&v2, &v0}}};
    for (std::size_t i = 0; i < 3; ++i) {
      const Snapped& from = *ends[i].first;
      const Snapped& to = *ends[i].second;
      const std::int64_t dx = to.x - from.x, dy = to.y - from.y;
      t.edges[i] = {static_cast<std::int32_t>(dx * (y0 - from.y) - dy * (x0 - from.x) +
                                              (owns_centres(from, to) ? 1 : 0)),
                    static_cast<std::int32_t>(dx * kSubpixels),
                    static_cast<std::int32_t>(dy * kSubpixels)};
    }
    t.plane = plane_of_triangle(v0, b, d, area < 0);
  };
  auto& [one, other] = quad.triangles;
  triangle(c[0], c[1], c[2], one);
  triangle(c[1], c[3], c[2], other);
  quad.apart = one.turn != 0 && one.turn == other.turn;
  fill_quad(image, frame, quad, clip, shading);
  return true;
}

#if defined(__x86_64__) || defined(_M_X64)
// The narrow quads of four segments set up at once, lane by lane through the steps
// fill_narrow_quad takes, from their corners in snapped subpixels (`x`, `y`) and unsnapped
// window pixels (`fx`, `fy`), corner k's across distance `across[k]`. Returns the lanes whose
// quads are narrow, set up in `quads`; the others are left to fill_narrow_quad.
int set_up_narrow_quads(const __m128i (&x)[4], const __m128i (&y)[4], const __m128 (&fx)[4],
                        const __m128 (&fy)[4], const Float4& across, const PixelRect& clip,
                        std::array<NarrowQuad, 4>& quads) {
  const auto select = [](__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  };
  const auto select_ps = [](__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
  };
  const auto min = [&](__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(a, b), b, a); };
  const auto max = [&](__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(a, b), a, b); };
  // The low 32 bits of the products, lane by lane.
  const auto times = [](__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  };
  const __m128i lo_x = min(min(x[0], x[1]), min(x[2], x[3]));
  const __m128i hi_x = max(max(x[0], x[1]), max(x[2], x[3]));
  const __m128i lo_y = min(min(y[0], y[1]), min(y[2], y[3]));
  const __m128i hi_y = max(max(y[0], y[1]), max(y[2], y[3]));
  // The box's pixels in the clip: centres at whole multiples of kSubpixels (2^8).
  const __m128i col0 =
      max(_mm_set1_epi32(clip.x0), _mm_srai_epi32(_mm_add_epi32(lo_x, _mm_set1_epi32(255)), 8));
  const __m128i col1 = min(_mm_set1_epi32(clip.x1 - 1), _mm_srai_epi32(hi_x, 8));
  const __m128i row0 =
      max(_mm_set1_epi32(clip.y0), _mm_srai_epi32(_mm_add_epi32(lo_y, _mm_set1_epi32(255)), 8));
  const __m128i row1 = min(_mm_set1_epi32(clip.y1 - 1), _mm_srai_epi32(hi_y, 8));
  const __m128i x0 = _mm_slli_epi32(col0, 8), y0 = _mm_slli_epi32(row0, 8);
  struct Corner {
    __m128i x, y;
    __m128 fx, fy, across;
  };
  // Per triangle and lane, as fill_narrow_quad's: edges, plane and turn. Wrapping in 32 bits
  // changes nothing in a narrow lane, whose every product stays below 2^30.
  struct Lanes {
    __m128i turn;
    __m128i e[3], per_row[3], step[3];
    __m128 a0, dadx, dady;
  };
  const auto triangle = [&](const Corner& v0, const Corner& b, const Corner& d) {
    Lanes t;
    const __m128i area = _mm_sub_epi32(times(_mm_sub_epi32(b.x, v0.x), _mm_sub_epi32(d.y, v0.y)),
                                       times(_mm_sub_epi32(b.y, v0.y), _mm_sub_epi32(d.x, v0.x)));
    const __m128i clockwise = _mm_cmplt_epi32(area, _mm_setzero_si128());
    const __m128i counter = _mm_cmpgt_epi32(area, _mm_setzero_si128());
    t.turn = _mm_sub_epi32(_mm_and_si128(counter, _mm_set1_epi32(1)),
                           _mm_and_si128(clockwise, _mm_set1_epi32(1)));
    const __m128 turned = _mm_castsi128_ps(clockwise);
    // Counter-clockwise, the inside left of every edge.
    const Corner v1{select(clockwise, d.x, b.x), select(clockwise, d.y, b.y),
                    select_ps(turned, d.fx, b.fx), select_ps(turned, d.fy, b.fy),
                    select_ps(turned, d.across, b.across)};
    const Corner v2{select(clockwise, b.x, d.x), select(clockwise, b.y, d.y),
                    select_ps(turned, b.fx, d.fx), select_ps(turned, b.fy, d.fy),
                    select_ps(turned, b.across, d.across)};
    const std::array<std::pair<const Corner*, const Corner*>, 3> ends{
        {{&v0, &v1}, {&v1, &v2}, {&v2, &v0}}};
    for (std::size_t i = 0; i < 3; ++i) {
      const Corner& from = *ends[i].first;
      const Corner& to = *ends[i].second;
      const __m128i dx = _mm_sub_epi32(to.x, from.x), dy = _mm_sub_epi32(to.y, from.y);
      // owns_centres: minus its mask adds its 1.
      const __m128i owns =
          _mm_or_si128(_mm_cmplt_epi32(to.y, from.y),
                       _mm_and_si128(_mm_cmpeq_epi32(to.y, from.y), _mm_cmpgt_epi32(to.x, from.x)));
      t.e[i] = _mm_sub_epi32(
          _mm_sub_epi32(times(dx, _mm_sub_epi32(y0, from.y)), times(dy, _mm_sub_epi32(x0, from.x))),
          owns);
      t.per_row[i] = _mm_slli_epi32(dx, 8);
      t.step[i] = _mm_slli_epi32(dy, 8);
    }
    // plane_of_triangle, lane by lane: the corners p0, p1 and d in the rasteriser's order.
    const __m128 p0_fx = select_ps(turned, b.fx, v0.fx), p0_fy = select_ps(turned, b.fy, v0.fy);
    const __m128 p0_across = select_ps(turned, b.across, v0.across);
    const __m128 p1_fx = select_ps(turned, v0.fx, b.fx), p1_fy = select_ps(turned, v0.fy, b.fy);
    const __m128 p1_across = select_ps(turned, v0.across, b.across);
    const __m128 one_over_area =
        _mm_div_ps(_mm_set1_ps(1.0f),
                   _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(p0_fx, p1_fx), _mm_sub_ps(d.fy, p0_fy)),
                              _mm_mul_ps(_mm_sub_ps(p0_fy, p1_fy), _mm_sub_ps(d.fx, p0_fx))));
    const __m128 dx01 = _mm_mul_ps(_mm_sub_ps(p0_fx, p1_fx), one_over_area);
    const __m128 dy01 = _mm_mul_ps(_mm_sub_ps(p0_fy, p1_fy), one_over_area);
    const __m128 dx20 = _mm_mul_ps(_mm_sub_ps(d.fx, p0_fx), one_over_area);
    const __m128 dy20 = _mm_mul_ps(_mm_sub_ps(d.fy, p0_fy), one_over_area);
    const __m128 da01 = _mm_sub_ps(p0_across, p1_across);
    const __m128 da20 = _mm_sub_ps(d.across, p0_across);
    t.dadx = _mm_sub_ps(_mm_mul_ps(da01, dy20), _mm_mul_ps(da20, dy01));
    t.dady = _mm_sub_ps(_mm_mul_ps(da20, dx01), _mm_mul_ps(da01, dx20));
    const __m128 half = _mm_set1_ps(0.5f);
    t.a0 = _mm_sub_ps(p0_across, _mm_add_ps(_mm_mul_ps(t.dadx, _mm_sub_ps(p0_fx, half)),
                                            _mm_mul_ps(t.dady, _mm_sub_ps(p0_fy, half))));
    return t;
  };
  std::array<Corner, 4> c;
  for (std::size_t k = 0; k < 4; ++k) c[k] = {x[k], y[k], fx[k], fy[k], _mm_set1_ps(across[k])};
  const std::array<Lanes, 2> triangles{triangle(c[0], c[1], c[2]), triangle(c[1], c[3], c[2])};
  // Lane by lane from here: each quad's fields in the order they lie in, four at a time.
  alignas(16) std::int32_t span[2][4];
  _mm_store_si128(reinterpret_cast<__m128i*>(span[0]), _mm_sub_epi32(hi_x, lo_x));
  _mm_store_si128(reinterpret_cast<__m128i*>(span[1]), _mm_sub_epi32(hi_y, lo_y));
  struct Rows {
    __m128 lanes[4];
  };
  const auto transposed = [](__m128 a, __m128 b, __m128 c, __m128 d) {
    _MM_TRANSPOSE4_PS(a, b, c, d);
    return Rows{{a, b, c, d}};
  };
  const auto as_ps = [](__m128i v) { return _mm_castsi128_ps(v); };
  Rows fields[7];
  fields[0] = transposed(as_ps(col0), as_ps(col1), as_ps(row0), as_ps(row1));
  for (std::size_t k = 0; k < 2; ++k) {
    const Lanes& t = triangles[k];
    fields[1 + 3 * k] =
        transposed(as_ps(t.turn), as_ps(t.e[0]), as_ps(t.per_row[0]), as_ps(t.step[0]));
    fields[2 + 3 * k] =
        transposed(as_ps(t.e[1]), as_ps(t.per_row[1]), as_ps(t.step[1]), as_ps(t.e[2]));
    fields[3 + 3 * k] = transposed(as_ps(t.per_row[2]), as_ps(t.step[2]), t.a0, t.dadx);
  }
  alignas(16) std::array<std::array<float, 4>, 2> dady;
  for (std::size_t k = 0; k < 2; ++k) _mm_store_ps(dady[k].data(), triangles[k].dady);
  int narrow = 0;
  for (std::size_t lane = 0; lane < 4; ++lane) {
    if (!narrow_box(span[0][lane], span[1][lane])) continue;
    narrow |= 1 << lane;
    NarrowQuad& quad = quads[lane];
    auto* const bytes = reinterpret_cast<unsigned char*>(&quad);
    _mm_storeu_ps(reinterpret_cast<float*>(bytes), fields[0].lanes[lane]);
    for (std::size_t k = 0; k < 2; ++k) {
      unsigned char* const triangle =
          bytes + offsetof(NarrowQuad, triangles) + k * sizeof(NarrowTriangle);
      for (std::size_t part = 0; part < 3; ++part)
        _mm_storeu_ps(reinterpret_cast<float*>(triangle + 16 * part),
                      fields[1 + 3 * k + part].lanes[lane]);
      quad.triangles[k].plane.dady = dady[k][lane];
    }
    const int turn = quad.triangles[0].turn;
    quad.apart = turn != 0 && turn == quad.triangles[1].turn;
  }
  return narrow;
}
#endif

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

// How a segment's quad is filled: narrow ones in one pass when `narrow_pass`, else every one as
// two triangles.
void draw_line(gui::Image& image, const RasterFrame& frame, const RasterLine& line, PixelRect clip,
               PixelRect part, bool narrow_pass) {
  clip.x0 = std::max(clip.x0, 0), clip.y0 = std::max(clip.y0, 0);
  clip.x1 = std::min(clip.x1, image.width), clip.y1 = std::min(clip.y1, image.height);
  part.x0 = std::max(part.x0, clip.x0), part.y0 = std::max(part.y0, clip.y0);
  part.x1 = std::min(part.x1, clip.x1), part.y1 = std::min(part.y1, clip.y1);
  if (part.x0 >= part.x1 || part.y0 >= part.y1 || line.points.size() < 4) return;
  // The part in window pixels, rows from the bottom.
  const PixelRect window{part.x0 + frame.left, frame.window_height - frame.top - part.y1,
                         part.x1 + frame.left, frame.window_height - frame.top - part.y0};
  const float reach = line.half + 0.5f;
  const float cap = std::max(line.half - 0.5f, 0.0f);
  // A rectangle in framebuffer pixels, widened on every side.
  struct Bounds {
    float left, top, right, bottom;
  };
  const auto widened = [&](const PixelRect& r, float by) {
    return Bounds{
        static_cast<float>(r.x0 + frame.left) - by, static_cast<float>(r.y0 + frame.top) - by,
        static_cast<float>(r.x1 + frame.left) + by, static_cast<float>(r.y1 + frame.top) + by};
  };
  // Segments with no pixel in the part are passed over (its first centres lie half a pixel
  // inside it). A segment is cut to the whole clip, widened by how far past its points its
  // corners can lie and a pixel more, so that its pixels in the part do not depend on where the
  // part lies.
  const Bounds near = widened(part, line_reach(line.half) - 0.5f);
  const Bounds cut = widened(clip, reach + cap + 1.0f);
  Shading shading;
  shading.color = {line.color.r, line.color.g, line.color.b};
#if defined(__x86_64__) || defined(_M_X64)
  shading.color16 = _mm_setr_epi16(line.color.r, line.color.g, line.color.b, 0, 0, 0, 0, 0);
#endif
  shading.alpha = static_cast<float>(line.color.a) / 255.0f;
  shading.reach = reach;
  const Float4 across{-reach, reach, -reach, reach};
  const auto fill = [&](const std::array<Snapped, 4>& corners) {
    if (narrow_pass && fill_narrow_quad(image, frame, corners, window, shading)) return;
    const auto& [c0, c1, c2, c3] = corners;
    fill_triangle(image, frame, c0, c1, c2, window, shading);
    fill_triangle(image, frame, c1, c3, c2, window, shading);
  };
  const auto draw_segment = [&](std::size_t i) {
    float ax = line.points[2 * i], ay = line.points[2 * i + 1];
    float bx = line.points[2 * i + 2], by = line.points[2 * i + 3];
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
      return;
    if (std::max(ax, bx) < near.left || std::min(ax, bx) > near.right ||
        std::max(ay, by) < near.top || std::min(ay, by) > near.bottom)
      return;
    const float dx = bx - ax, dy = by - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Ends too far apart to square in single precision make the shader's quad a point.
    if (std::isinf(length)) return;
    const float ux = length > 1e-4f ? dx / length : 1.0f;
    const float uy = length > 1e-4f ? dy / length : 0.0f;
    const float nx = -uy, ny = ux;
    // A segment inside the rectangle is left as it is: only one reaching out needs cutting.
    const bool inside = std::min(ax, bx) >= cut.left && std::max(ax, bx) <= cut.right &&
                        std::min(ay, by) >= cut.top && std::max(ay, by) <= cut.bottom;
    if (!inside && !clip_segment(ax, ay, bx, by, cut.left, cut.top, cut.right, cut.bottom)) return;
    // The quad's corners as the shader makes them: 0, 1 at the start, 2, 3 at the end, the
    // odd ones on the normal's side.
    const float sx = ax - ux * cap, sy = ay - uy * cap;
    const float ex = bx + ux * cap, ey = by + uy * cap;
    fill(snap(Float4{sx, sx, ex, ex} + nx * across, Float4{sy, sy, ey, ey} + ny * across, across,
              frame));
  };
  const std::size_t n = line.points.size() / 2;
  std::size_t i = 0;
#if defined(__x86_64__) || defined(_M_X64)
  // Four segments set up at once, lane by lane through the steps draw_segment takes: those
  // with an end not a number, reaching out of the cut rectangle, or with a corner too far out
  // to round in 32 bits are drawn by it instead, in their turn.
  const float* const p = line.points.data();
  const auto w = static_cast<float>(frame.window_width);
  const auto h = static_cast<float>(frame.window_height);
  const __m128 zero = _mm_setzero_ps();
  const auto finite = [&](__m128 v) { return _mm_cmpeq_ps(_mm_sub_ps(v, v), zero); };
  const auto all = [](float v) { return _mm_set1_ps(v); };
  for (; i + 4 < n; i += 4) {
    const __m128 p0 = _mm_loadu_ps(p + 2 * i), p1 = _mm_loadu_ps(p + 2 * i + 4);
    const __m128 q0 = _mm_loadu_ps(p + 2 * i + 2), q1 = _mm_loadu_ps(p + 2 * i + 6);
    const __m128 ax = _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 ay = _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 bx = _mm_shuffle_ps(q0, q1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 by = _mm_shuffle_ps(q0, q1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 lo_x = _mm_min_ps(ax, bx), hi_x = _mm_max_ps(ax, bx);
    const __m128 lo_y = _mm_min_ps(ay, by), hi_y = _mm_max_ps(ay, by);
    const __m128 wanted = _mm_and_ps(
        _mm_and_ps(_mm_and_ps(finite(ax), finite(ay)), _mm_and_ps(finite(bx), finite(by))),
        _mm_and_ps(
            _mm_and_ps(_mm_cmpge_ps(hi_x, all(near.left)), _mm_cmple_ps(lo_x, all(near.right))),
            _mm_and_ps(_mm_cmpge_ps(hi_y, all(near.top)), _mm_cmple_ps(lo_y, all(near.bottom)))));
    const int wanted_lanes = _mm_movemask_ps(wanted);
    if (wanted_lanes == 0) continue;  // each passed over by draw_segment too
    const __m128 inside = _mm_and_ps(
        _mm_and_ps(_mm_cmpge_ps(lo_x, all(cut.left)), _mm_cmple_ps(hi_x, all(cut.right))),
        _mm_and_ps(_mm_cmpge_ps(lo_y, all(cut.top)), _mm_cmple_ps(hi_y, all(cut.bottom))));
    const __m128 dx = _mm_sub_ps(bx, ax), dy = _mm_sub_ps(by, ay);
    const __m128 length = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)));
    const __m128 longer = _mm_cmpgt_ps(length, all(1e-4f));
    const auto choose = [](__m128 mask, __m128 yes, __m128 no) {
      return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
    };
    const __m128 ux = choose(longer, _mm_div_ps(dx, length), all(1.0f));
    const __m128 uy = choose(longer, _mm_div_ps(dy, length), zero);
    const __m128 nx = _mm_xor_ps(uy, all(-0.0f)), ny = ux;
    const __m128 sx = _mm_sub_ps(ax, _mm_mul_ps(ux, all(cap)));
    const __m128 sy = _mm_sub_ps(ay, _mm_mul_ps(uy, all(cap)));
    const __m128 ex = _mm_add_ps(bx, _mm_mul_ps(ux, all(cap)));
    const __m128 ey = _mm_add_ps(by, _mm_mul_ps(uy, all(cap)));
    // Per corner of the four quads: its window pixels as snap() makes them, unsnapped (rows from
    // the top) and snapped.
    __m128 window_x[4], window_y[4];
    __m128i sub_x[4], sub_y[4];
    __m128 fits = _mm_and_ps(inside, _mm_cmpneq_ps(length, all(INFINITY)));
    const __m128 limit = all(static_cast<float>(1 << 30));
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128i last_row =
        _mm_set1_epi32(static_cast<std::int32_t>((frame.window_height - 1) * kSubpixels));
    for (std::size_t k = 0; k < 4; ++k) {
      const __m128 x = _mm_add_ps(k < 2 ? sx : ex, _mm_mul_ps(nx, all(across[k])));
      const __m128 y = _mm_add_ps(k < 2 ? sy : ey, _mm_mul_ps(ny, all(across[k])));
      const __m128 clip_x = _mm_sub_ps(_mm_mul_ps(_mm_div_ps(x, all(w)), all(2.0f)), all(1.0f));
      const __m128 clip_y = _mm_sub_ps(all(1.0f), _mm_mul_ps(_mm_div_ps(y, all(h)), all(2.0f)));
      window_x[k] = multiply_add(clip_x, w * 0.5f, w * 0.5f, frame.fused);
      window_y[k] = multiply_add(clip_y, -(h * 0.5f), h * 0.5f, frame.fused);  // from the top
      const __m128 subpixels = all(static_cast<float>(kSubpixels));
      const __m128 fx = _mm_mul_ps(_mm_sub_ps(window_x[k], all(0.5f)), subpixels);
      const __m128 fy = _mm_mul_ps(_mm_sub_ps(window_y[k], all(0.5f)), subpixels);
      fits = _mm_and_ps(fits, _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(fx, magnitude), limit),
                                         _mm_cmplt_ps(_mm_and_ps(fy, magnitude), limit)));
      sub_x[k] = _mm_cvtps_epi32(fx);
      sub_y[k] = _mm_sub_epi32(last_row, _mm_cvtps_epi32(fy));
    }
    const int quick = _mm_movemask_ps(fits) & wanted_lanes;
    std::array<NarrowQuad, 4> quads;
    const int narrow =
        narrow_pass && quick != 0
            ? set_up_narrow_quads(sub_x, sub_y, window_x, window_y, across, window, quads) & quick
            : 0;
    alignas(16) std::array<std::array<float, 4>, 4> wx, wy;
    alignas(16) std::array<std::array<std::int32_t, 4>, 4> ix, iy;
    for (std::size_t k = 0; k < 4; ++k) {
      _mm_store_ps(wx[k].data(), window_x[k]);
      _mm_store_ps(wy[k].data(), window_y[k]);
      _mm_store_si128(reinterpret_cast<__m128i*>(ix[k].data()), sub_x[k]);
      _mm_store_si128(reinterpret_cast<__m128i*>(iy[k].data()), sub_y[k]);
    }
    for (std::size_t lane = 0; lane < 4; ++lane) {
      if (!(wanted_lanes >> lane & 1)) continue;
      if (!(quick >> lane & 1)) {
        draw_segment(i + lane);
        continue;
      }
      if (narrow >> lane & 1) {
        fill_quad(image, frame, quads[lane], window, shading);
        continue;
      }
      std::array<Snapped, 4> corners;
      for (std::size_t k = 0; k < 4; ++k)
        corners[k] = {ix[k][lane], iy[k][lane], wx[k][lane], wy[k][lane], across[k]};
      fill(corners);
    }
  }
#endif
  for (; i + 1 < n; ++i) draw_segment(i);
}

}  // namespace

bool screen_fuses_multiply_add() {
#if defined(__x86_64__) || defined(_M_X64)
  static const bool fuses = __builtin_cpu_supports("fma");
  return fuses;
#else
  return true;  // the 64-bit ARM processors have them
#endif
}

float line_reach(float half) { return half + 0.5f + std::max(half - 0.5f, 0.0f) + 1.0f / 16; }

void rasterise_line(gui::Image& image, const RasterFrame& frame, const RasterLine& line,
                    PixelRect clip) {
  draw_line(image, frame, line, clip, clip, true);
}

void rasterise_line(gui::Image& image, const RasterFrame& frame, const RasterLine& line,
                    PixelRect clip, PixelRect part) {
  draw_line(image, frame, line, clip, part, true);
}

void rasterise_line_by_triangles(gui::Image& image, const RasterFrame& frame,
                                 const RasterLine& line, PixelRect clip) {
  draw_line(image, frame, line, clip, clip, false);
}

}  // namespace trazzo::plotting::raster
