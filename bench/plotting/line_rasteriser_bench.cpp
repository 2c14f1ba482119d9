// The cost of a segment rasterised in memory, for lines like a crowded cell's at rest: 2,000
// points of a slow sine across a plot about 1,000 pixels wide whose view shows the lowest part of
// their values, each line scaled and shifted apart. The label carries a
// checksum of the image, so that two builds can be told to draw the same pixels.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plotting/raster/line_rasteriser.hpp"

#include "image_checksum.hpp"

namespace trazzo::plotting::raster {
namespace {

constexpr int kWidth = 1018;
constexpr int kHeight = 654;
constexpr int kLines = 200;
constexpr int kPoints = 2000;

// `decimated`: each pair of points the lowest and highest value of a column, as a min/max
// decimation leaves a noisy signal, so that most segments rise or fall within one column.
std::vector<std::vector<float>> sine_lines(bool decimated) {
  std::vector<std::vector<float>> lines;
  for (int l = 0; l < kLines; ++l) {
    const double share = static_cast<double>(l) / kLines;
    std::vector<float> points;
    for (int i = 0; i < kPoints; ++i) {
      const double spread = decimated ? (i % 2 == 0 ? -0.05 : 0.05) : 0.0;
      const double y = std::sin(i * 0.01) * (0.5 + share) + share + spread;
      const int column = decimated ? i / 2 * 2 : i;
      points.push_back(static_cast<float>(2.0 + column * (kWidth - 4.0) / (kPoints - 1)));
      points.push_back(static_cast<float>(kHeight * (1.0 - y)));
    }
    lines.push_back(std::move(points));
  }
  return lines;
}

using bench::checksum;

// Arguments: the line's weight in quarter pixels, decimated or not.
void BM_Segments(benchmark::State& state) {
  const auto lines = sine_lines(state.range(1) != 0);
  const float half = static_cast<float>(state.range(0)) / 8.0f;
  const RasterFrame frame{0, 0, kWidth, kHeight};
  const PixelRect clip{0, 0, kWidth, kHeight};
  gui::Image image;
  for (auto _ : state) {
    image = gui::Image::filled(kWidth, kHeight, 0);
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const plot::Rgba color{static_cast<std::uint8_t>(l * 37), 120, 200,
                             static_cast<std::uint8_t>(l % 3 == 0 ? 160 : 255)};
      rasterise_line(image, frame, {lines[l], color, half}, clip);
    }
    benchmark::DoNotOptimize(image.rgba.data());
  }
  state.counters["per_segment"] = benchmark::Counter(
      static_cast<double>(kLines) * (kPoints - 1),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(checksum(image));
}
BENCHMARK(BM_Segments)->Args({4, 0})->Args({10, 0})->Args({4, 1})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trazzo::plotting::raster

BENCHMARK_MAIN();
