// Lines rasterised in memory: which pixels a segment covers (its ends, its width, its clip, a
// gap), how much (coverage falling off across it), and how its colour blends over the image.

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "plotting/raster/line_rasteriser.hpp"

namespace trazzo::plotting::raster {
namespace {

constexpr int kSize = 32;
constexpr std::uint8_t kBackdrop = 10;

// The red channel each pixel of a kSize image should hold: `value` on rows [row0, row1) and
// columns [col0, col1), the backdrop elsewhere.
struct Band {
  int row0, row1, col0, col1;
  int value;
};

struct Case {
  std::string name;
  std::vector<float> points;  // window pixels
  plot::Rgba color{255, 0, 0, 255};
  float half = 0.5f;
  PixelRect clip{0, 0, kSize, kSize};
  RasterFrame frame{0, 0, 64, 48};
  std::vector<Band> expected;
};

int expected_at(const Case& c, int x, int y) {
  for (const Band& b : c.expected)
    if (y >= b.row0 && y < b.row1 && x >= b.col0 && x < b.col1) return b.value;
  return kBackdrop;
}

TEST(LineRasteriserTest, CoversThePixelsTheLineShaderCovers) {
  const float nan = std::nanf("");
  const std::vector<Case> cases{
      {.name = "a thin line on a row's centres, its ends at the points",
       .points = {5, 10.5f, 20, 10.5f},
       .expected = {{10, 11, 5, 20, 255}}},
      // In a window whose height puts the line exactly between the rows: in most, the
      // window's coordinates round it a hair towards one of them.
      {.name = "a thin line between two rows, half on each",
       .points = {5, 10, 20, 10},
       .frame = {0, 0, 64, 64},
       .expected = {{9, 11, 5, 20, 133}}},
      {.name = "three pixels wide, its ends pushed out by one",
       .points = {5, 10.5f, 20, 10.5f},
       .half = 1.5f,
       .expected = {{9, 12, 4, 21, 255}}},
      {.name = "half transparent",
       .points = {5, 10.5f, 20, 10.5f},
       .color = {255, 0, 0, 128},
       .expected = {{10, 11, 5, 20, 133}}},
      {.name = "a vertical line", .points = {7.5f, 3, 7.5f, 9}, .expected = {{3, 9, 7, 8, 255}}},
      // The quad's two triangles share a diagonal through the centre of pixel 6, 5: blended
      // once there, whichever way the line runs.
      {.name = "a translucent line's shared diagonal on a pixel centre",
       .points = {5.5f, 5.5f, 7.5f, 5.5f},
       .color = {255, 0, 0, 128},
       .expected = {{5, 6, 5, 7, 133}}},
      {.name = "the same line drawn the other way",
       .points = {7.5f, 5.5f, 5.5f, 5.5f},
       .color = {255, 0, 0, 128},
       .expected = {{5, 6, 5, 7, 133}}},
      {.name = "the same line upright",
       .points = {5.5f, 5.5f, 5.5f, 7.5f},
       .color = {255, 0, 0, 128},
       .expected = {{6, 8, 5, 6, 133}}},
      {.name = "clipped to the plot area",
       .points = {5, 10.5f, 20, 10.5f},
       .clip = {0, 0, 10, kSize},
       .expected = {{10, 11, 5, 10, 255}}},
      {.name = "a gap where a point is not a number",
       .points = {5, 10.5f, 10, 10.5f, nan, nan, 15, 10.5f, 20, 10.5f},
       .expected = {{10, 11, 5, 10, 255}, {10, 11, 15, 20, 255}}},
      // Far outside the window, as the neighbours of the points in view are once zoomed in deep.
      {.name = "a line from far outside the window across it",
       .points = {-1e13f, 10.5f, 1e13f, 10.5f},
       .expected = {{10, 11, 0, kSize, 255}}},
      {.name = "a vertical line from far above to far below",
       .points = {7.5f, -1e13f, 7.5f, 1e13f},
       .expected = {{0, kSize, 7, 8, 255}}},
      {.name = "ends too far apart to square in single precision, drawn as a point",
       .points = {-1e20f, 10.5f, 1e20f, 10.5f},
       .expected = {}},
      {.name = "a line wholly outside the window",
       .points = {-1e13f, -5, 1e13f, -5},
       .expected = {}},
      {.name = "an image at the window's lower right",
       .points = {37, 26.5f, 52, 26.5f},
       .frame = {32, 16, 64, 48},
       .expected = {{10, 11, 5, 20, 255}}},
  };
  for (const Case& c : cases) {
    for (const bool fused : {false, true}) {
      SCOPED_TRACE(c.name + (fused ? ", multiply-adds fused" : ""));
      gui::Image image = gui::Image::filled(kSize, kSize, 0);
      for (std::size_t i = 0; i < image.rgba.size(); i += 4) image.rgba[i] = kBackdrop;
      RasterFrame frame = c.frame;
      frame.fused = fused;
      rasterise_line(image, frame, {c.points, c.color, c.half}, c.clip);
      int wrong = 0;
      for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
          const int red = image.rgba[(static_cast<std::size_t>(y) * kSize + x) * 4];
          if (red != expected_at(c, x, y) && wrong++ < 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " is " << red << ", not "
                          << expected_at(c, x, y);
        }
      }
    }
  }
}

// A bake draws each band of the clip apart and passes over the stretches of a line outside it:
// the image must come out as one drawing of the whole line over the whole clip, whether the bands
// are rows or columns, and for segments short and long, thin and thick.
TEST(LineRasteriserTest, ALineDrawnInBandsAndStretchesEqualsItsWholeDrawing) {
  std::vector<float> points;  // a steep zigzag, partly above and below the window
  for (int i = 0; i < 40; ++i) {
    points.push_back(0.8f * static_cast<float>(i) - 0.3f);
    points.push_back(i % 3 == 0 ? -6.0f
                                : (i % 3 == 1 ? 37.2f : 15.5f + 0.1f * static_cast<float>(i)));
  }
  points[20] = std::nanf("");     // a gap
  for (int i = 0; i < 60; ++i) {  // then a wave of short segments
    points.push_back(0.5f * static_cast<float>(i) + 0.1f);
    points.push_back(16.0f + 9.0f * std::sin(0.35f * static_cast<float>(i)));
  }
  const RasterFrame frame{0, 0, 64, 48};
  const plot::Rgba color{200, 40, 10, 180};
  const PixelRect clip{0, 0, kSize, kSize};
  const auto fresh = [] {
    gui::Image image = gui::Image::filled(kSize, kSize, 0);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) image.rgba[i] = kBackdrop;
    return image;
  };
  for (const bool columns : {false, true}) {
    for (const float half : {0.5f, 2.0f}) {
      SCOPED_TRACE(std::string(columns ? "columns" : "rows") + ", half " + std::to_string(half));
      gui::Image whole = fresh();
      rasterise_line(whole, frame, {points, color, half}, clip);
      gui::Image pieces = fresh();
      const std::span<const float> all = points;
      for (int at = 0; at < kSize; at += 5) {
        const int end = std::min(at + 5, kSize);
        const PixelRect part =
            columns ? PixelRect{at, 0, end, kSize} : PixelRect{0, at, kSize, end};
        // Stretches of 7 segments sharing their end points, each drawn alone.
        for (std::size_t first = 0; first + 1 < all.size() / 2; first += 7) {
          const std::size_t last = std::min(first + 7, all.size() / 2 - 1);
          rasterise_line(pieces, frame,
                         {all.subspan(2 * first, 2 * (last - first + 1)), color, half}, clip, part);
        }
      }
      EXPECT_EQ(whole.rgba, pieces.rgba);
    }
  }
}

// The one-pass fill of a narrow quad must draw what the general fill of its two triangles draws,
// at the edges of what it handles: every direction, sub-pixel lengths and offsets, ends on pixel
// centres, the clip cutting through at each side, gaps, zero length, thick lines, translucency;
// quads set up one at a time and four at a time (lines of five points and more), their rows
// filled four columns at a time (boxes of several such windows, the last moved left to end in the
// clip) and, in a clip narrower than that, a pixel at a time.
TEST(LineRasteriserTest, NarrowQuadsFillAsTheirTwoTriangles) {
  const float nan = std::nanf("");
  struct Drawing {
    std::string name;
    std::vector<float> points;
    float half = 0.5f;
    PixelRect clip{0, 0, kSize, kSize};
    bool draws = true;
  };
  std::vector<Drawing> drawings{
      {.name = "horizontal, on centres", .points = {3.5f, 9.5f, 9.5f, 9.5f}},
      {.name = "horizontal, between rows", .points = {3.25f, 9, 5.75f, 9}},
      {.name = "vertical, on centres", .points = {7.5f, 3.5f, 7.5f, 14.5f}},
      {.name = "vertical, between columns", .points = {7, 3.3f, 7, 14.9f}},
      {.name = "diagonal down", .points = {2.1f, 2.2f, 12.3f, 12.4f}},
      {.name = "diagonal up", .points = {2.6f, 20.1f, 9.4f, 13.3f}},
      {.name = "diagonal through centres", .points = {4.5f, 4.5f, 8.5f, 8.5f}},
      {.name = "sub-pixel", .points = {10.3f, 10.6f, 10.45f, 10.8f}},
      {.name = "sub-pixel, across a centre", .points = {10.5f, 10.4f, 10.5f, 10.65f}},
      {.name = "zero length, thin: no area", .points = {12.2f, 8.7f, 12.2f, 8.7f}, .draws = false},
      {.name = "zero length, thick", .points = {12.2f, 8.7f, 12.2f, 8.7f}, .half = 2.5f},
      {.name = "steep, thick", .points = {15.2f, 1.3f, 16.9f, 28.4f}, .half = 1.5f},
      {.name = "wide, thick", .points = {1.2f, 15.3f, 30.4f, 17.1f}, .half = 3.0f},
      {.name = "a gap", .points = {3.1f, 3.3f, 4.2f, 9.8f, nan, 5, 5.3f, 12.1f, 6.4f, 3.2f}},
      {.name = "clipped left", .points = {2.3f, 4.1f, 9.6f, 9.2f}, .clip = {5, 0, kSize, kSize}},
      {.name = "clipped right", .points = {20.3f, 4.1f, 27.6f, 9.2f}, .clip = {0, 0, 24, kSize}},
      {.name = "clipped above", .points = {8.3f, 1.1f, 9.6f, 12.2f}, .clip = {0, 6, kSize, kSize}},
      {.name = "clipped below", .points = {8.3f, 20.1f, 9.6f, 31.2f}, .clip = {0, 0, kSize, 25}},
      {.name = "cut by the window's edges", .points = {-3.3f, -2.1f, 1.2f, 40.6f}},
      {.name = "a box of three windows, the last moved left",
       .points = {2.2f, 7.3f, 12.7f, 7.9f},
       .clip = {0, 0, 12, kSize}},
      {.name = "at the image's lower right corner", .points = {29.6f, 31.4f, 31.7f, 30.2f}},
      {.name = "a zigzag of short steep segments",
       .points = {3.1f, 4.2f,  3.6f, 12.8f, 4.0f, 6.6f,  4.6f, 19.9f, 5.1f, 3.3f,
                  5.5f, 14.2f, 6.1f, 8.8f,  6.4f, 25.1f, 7.2f, 2.7f,  7.9f, 16.4f}},
      {.name = "a zigzag, thick", .points = {}, .half = 1.5f},
      {.name = "a zigzag in a clip four columns wide", .points = {}, .clip = {10, 0, 14, kSize}},
      {.name = "a zigzag in a clip three columns wide", .points = {}, .clip = {10, 0, 13, kSize}},
      {.name = "a zigzag cut above and below", .points = {}, .clip = {0, 7, kSize, 20}},
  };
  for (int i = 0; i < 15; ++i) {  // the zigzags across the clips above
    for (std::size_t d = drawings.size() - 4; d < drawings.size(); ++d) {
      drawings[d].points.push_back(6.3f + 0.7f * static_cast<float>(i));
      drawings[d].points.push_back(i % 2 == 0 ? 3.4f + 0.3f * static_cast<float>(i) : 24.6f);
    }
  }
  // A decimated wave: pairs of points a column apart rising and falling within it.
  Drawing wave{.name = "a decimated wave", .points = {}};
  for (int i = 0; i < 120; ++i) {
    const float column = 1.0f + 0.25f * static_cast<float>(i / 2 * 2);
    wave.points.push_back(column);
    wave.points.push_back(16.0f + 12.0f * std::sin(0.2f * static_cast<float>(i)) +
                          (i % 2 == 0 ? -0.7f : 0.7f));
  }
  drawings.push_back(wave);
  for (const Drawing& d : drawings) {
    for (const auto& [color, fused] : {std::pair{plot::Rgba{200, 40, 10, 255}, false},
                                       std::pair{plot::Rgba{30, 220, 90, 100}, false},
                                       std::pair{plot::Rgba{30, 220, 90, 100}, true}}) {
      SCOPED_TRACE(d.name + ", alpha " + std::to_string(color.a) +
                   (fused ? ", multiply-adds fused" : ""));
      const auto fresh = [] {
        gui::Image image = gui::Image::filled(kSize, kSize, 0);
        for (std::size_t i = 0; i < image.rgba.size(); ++i)
          image.rgba[i] = static_cast<std::uint8_t>(i * 7 % 256);
        return image;
      };
      const RasterFrame frame{0, 0, 64, 48, fused};
      gui::Image narrow = fresh();
      rasterise_line(narrow, frame, {d.points, color, d.half}, d.clip);
      gui::Image triangles = fresh();
      rasterise_line_by_triangles(triangles, frame, {d.points, color, d.half}, d.clip);
      EXPECT_EQ(narrow.rgba != fresh().rgba, d.draws);
      const auto [at, _] =
          std::mismatch(narrow.rgba.begin(), narrow.rgba.end(), triangles.rgba.begin());
      if (at != narrow.rgba.end()) {
        const auto pixel = (at - narrow.rgba.begin()) / 4;
        ADD_FAILURE() << "pixel " << pixel % kSize << "," << pixel / kSize << " differs";
      }
    }
  }
}

// Segments are set up four at a time where they can be: a line must draw as its segments each
// drawn alone, whichever of them lie in one group of four, and whatever sends one of a group back
// to being set up alone (an end not a number, a cut at the clip, ends too far apart, corners too
// far out for 32 bits).
TEST(LineRasteriserTest, ALineDrawsAsItsSegmentsDrawnOneByOne) {
  const float nan = std::nanf("");
  struct Polyline {
    std::string name;
    std::vector<float> points;
    float half = 0.5f;
  };
  std::vector<Polyline> polylines{
      {.name = "short steep steps",
       .points = {2.2f, 5.1f, 2.7f, 11.3f, 3.1f, 4.2f, 3.6f, 12.8f, 4.0f, 6.6f, 4.6f, 9.9f, 5.1f,
                  3.3f, 5.5f, 14.2f, 6.1f, 8.8f}},
      {.name = "gaps in every lane", .points = {3,  3,  5,  6,  nan, 7,   9,  8, 11, nan, 13, 12,
                                                15, 10, 17, 17, nan, nan, 21, 5, 23, 9,   25, 14}},
      {.name = "cut at every side",
       .points = {-9, 16, 6, 12, 12, -7, 16, 20, 40, 22, 24, 45, 18, 26, 20, 14, 27, 6}},
      {.name = "ends too far apart to square",
       .points = {4, 4, 8, 9, -1e20f, 10, 1e20f, 11, 12, 12, 16, 18, 20, 7, 24, 15}},
      {.name = "zero lengths and ends on centres",
       .points = {6.5f, 6.5f, 6.5f, 6.5f, 9.5f, 6.5f, 9.5f, 6.5f, 9.5f, 12.5f, 14, 14, 14, 14,
                  18.5f, 3.5f, 22.5f, 28.5f}},
      {.name = "thick", .points = {}, .half = 2.5f},
      {.name = "corners too far out for 32 bits", .points = {}, .half = 5e6f},
  };
  for (int i = 0; i < 13; ++i) {  // a zigzag for the thick lines
    polylines[5].points.push_back(1.5f + 2.3f * static_cast<float>(i));
    polylines[5].points.push_back(i % 2 == 0 ? 6.2f : 25.7f);
  }
  polylines[6].points = {10, 10, 12, 12, 14, 11, 16, 15, 18, 9, 20, 13};
  const PixelRect clip{1, 2, 30, 29};
  const plot::Rgba color{90, 160, 230, 170};
  for (const Polyline& line : polylines) {
    for (const bool fused : {false, true}) {
      SCOPED_TRACE(line.name + (fused ? ", multiply-adds fused" : ""));
      const RasterFrame frame{0, 0, 64, 48, fused};
      gui::Image whole = gui::Image::filled(kSize, kSize, 0);
      rasterise_line(whole, frame, {line.points, color, line.half}, clip);
      gui::Image alone = gui::Image::filled(kSize, kSize, 0);
      const std::span<const float> all = line.points;
      for (std::size_t i = 0; i + 1 < all.size() / 2; ++i)
        rasterise_line(alone, frame, {all.subspan(2 * i, 4), color, line.half}, clip);
      EXPECT_NE(whole.rgba, gui::Image::filled(kSize, kSize, 0).rgba) << "the line draws nothing";
      const auto [at, _] = std::mismatch(whole.rgba.begin(), whole.rgba.end(), alone.rgba.begin());
      if (at != whole.rgba.end()) {
        const auto pixel = (at - whole.rgba.begin()) / 4;
        ADD_FAILURE() << "pixel " << pixel % kSize << "," << pixel / kSize << " differs";
      }
    }
  }
}

}  // namespace
}  // namespace trazzo::plotting::raster
