// The bake's canvas in memory: its batches draw each line as the rasteriser draws it over the
// whole plot area, however the pool cuts the area into bands and whatever part of a line lies
// above or below the view.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plot/plot_item.hpp"
#include "plotting/raster/cpu_canvas.hpp"
#include "plotting/raster/line_rasteriser.hpp"

namespace trazzo::plotting::raster {
namespace {

// A plot area of 64 x 48 pixels at (10, 6) in a window of 100 x 80, one pixel a unit: the
// canvas' points are the data's, moved, exactly.
BakeArgs small_area() {
  BakeArgs args;
  args.width = 64;
  args.height = 48;
  args.origin = {10, 6};
  args.clip = {10, 6, 74, 54};
  args.window = {100, 80};
  args.x = {0.0, 64.0, plot::AxisScale::Linear, 10, 74};
  args.y1 = {0.0, 48.0, plot::AxisScale::Linear, 54, 6};
  args.y2 = args.y1;
  return args;
}

struct Line {
  std::vector<double> x, y;
  plot::Rgba color;
  double weight_px;
};

// A steep wave reaching far above and below the view, with a gap; a thick translucent line in
// and out of the view (runs wholly above, wholly below, and across); runs of points just outside
// the top, then the bottom, within a line's reach of the area.
std::vector<Line> lines_in_and_out_of_view() {
  const double nan = std::nan("");
  Line wave{{}, {}, {200, 40, 10, 255}, 1.0};
  for (int i = 0; i <= 128; ++i) {
    wave.x.push_back(i * 0.5);
    wave.y.push_back(i == 70 ? nan : 24.0 + (i % 8 < 4 ? 1 : -1) * 10.0 * (i % 4) * (i % 3));
  }
  Line thick{{}, {}, {30, 220, 90, 120}, 5.0};
  for (int i = 0; i <= 64; ++i) {
    thick.x.push_back(i);
    thick.y.push_back(i < 16 ? 60.0 + i : (i < 32 ? -12.0 - i : (i % 2 == 0 ? 80.0 : -30.0)));
  }
  Line edges{{}, {}, {90, 160, 230, 255}, 1.0};
  for (int i = 0; i < 18; ++i) {
    edges.x.push_back(2.0 + 3.5 * i);
    edges.y.push_back(i < 9 ? 48.375 : -0.375);
  }
  return {wave, thick, edges};
}

// The canvas' picture of `batches` drawn one after the other.
gui::Image drawn_by_canvas(const std::vector<std::vector<Line>>& batches) {
  plot::Plot plot("canvas");
  const auto canvas = open_cpu_canvas(small_area(), plot);
  if (!canvas) return {};
  for (const auto& lines : batches) {
    std::vector<BakeSeriesSpec> batch;
    for (const Line& line : lines) {
      BakeSeriesSpec spec;
      spec.data = std::make_shared<plot::SeriesData>(plot::SeriesData{line.x, line.y, {}});
      spec.rgba = line.color;
      spec.weight_px = line.weight_px;
      spec.points = line.x.size();
      batch.push_back(spec);
    }
    if (!canvas->draw(batch)) return {};
    while (canvas->drawing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (canvas->failed()) return {};
  }
  const auto images = canvas->read();
  return images ? images->drawn : gui::Image{};
}

// The rasteriser's picture of `lines` over the whole area.
gui::Image rasterised(const std::vector<Line>& lines) {
  const BakeArgs args = small_area();
  gui::Image image = gui::Image::filled(args.width, args.height, 0);
  for (const Line& line : lines) {
    std::vector<float> points;
    for (std::size_t i = 0; i < line.x.size(); ++i) {
      points.push_back(static_cast<float>(10.0 + line.x[i]));
      points.push_back(static_cast<float>(54.0 - line.y[i]));
    }
    rasterise_line(image, {10, 6, 100, 80},
                   {points, line.color, static_cast<float>(line.weight_px / 2)},
                   {0, 0, args.width, args.height});
  }
  return image;
}

void expect_same_pixels(const gui::Image& expected, const gui::Image& drawn) {
  ASSERT_EQ(drawn.rgba.size(), expected.rgba.size());
  const auto [at, _] = std::mismatch(expected.rgba.begin(), expected.rgba.end(), drawn.rgba.begin(),
                                     drawn.rgba.end());
  if (at != expected.rgba.end()) {
    const auto pixel = (at - expected.rgba.begin()) / 4;
    ADD_FAILURE() << "pixel " << pixel % expected.width << "," << pixel / expected.width
                  << " differs";
  }
}

TEST(CpuCanvasTest, ABatchDrawsEachLineAsTheRasteriserDrawsItOverTheWholeArea) {
  const std::vector<Line> lines = lines_in_and_out_of_view();
  const gui::Image expected = rasterised(lines);
  EXPECT_NE(expected.rgba, gui::Image::filled(expected.width, expected.height, 0).rgba);
  expect_same_pixels(expected, drawn_by_canvas({lines}));
}

// A later batch writes the points of its lines where an earlier one's lay: a line of its that
// has nothing in view, taking the place of a longer one drawn before, draws nothing.
TEST(CpuCanvasTest, BatchesDrawnOneAfterTheOtherDrawOnlyTheirOwnLines) {
  const std::vector<Line> lines = lines_in_and_out_of_view();
  Line right_of_view{{1000.0, 1001.0, 1002.0}, {10.0, 20.0, 30.0}, {250, 250, 0, 255}, 3.0};
  const gui::Image expected = rasterised(lines);
  expect_same_pixels(expected, drawn_by_canvas({{lines[0], lines[1]}, {right_of_view, lines[2]}}));
  expect_same_pixels(expected, drawn_by_canvas({{lines[0]}, {lines[1], lines[2]}, {}}));
}

}  // namespace
}  // namespace trazzo::plotting::raster
