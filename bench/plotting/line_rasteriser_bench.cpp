// The cost of a segment rasterised in memory, for lines like a crowded cell's at rest: 2,000
// points of a slow sine across a plot about 1,000 pixels wide whose view shows the lowest part of
// their values, each line scaled and shifted apart, drawn whole or in column parts as a bake's
// bands draw them. The label carries a
// checksum of the image, so that two builds can be told to draw the same pixels.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plotting/raster/line_rasteriser.hpp"

namespace trazzo::plotting::raster {
namespace {

constexpr int kWidth = 1018;
constexpr int kHeight = 654;
constexpr int kLines = 200;
constexpr int kPoints = 2000;

std::vector<std::vector<float>> sine_lines() {
  std::vector<std::vector<float>> lines;
  for (int l = 0; l < kLines; ++l) {
    const double share = static_cast<double>(l) / kLines;
    std::vector<float> points;
    for (int i = 0; i < kPoints; ++i) {
      const double y = std::sin(i * 0.01) * (0.5 + share) + share;
      points.push_back(static_cast<float>(2.0 + i * (kWidth - 4.0) / (kPoints - 1)));
      points.push_back(static_cast<float>(kHeight * (1.0 - y)));
    }
    lines.push_back(std::move(points));
  }
  return lines;
}

std::string checksum(const gui::Image& image) {
  std::uint64_t h = 1469598103934665603ULL;
  for (const std::uint8_t b : image.rgba) h = (h ^ b) * 1099511628211ULL;
  char text[32];
  std::snprintf(text, sizeof text, "image %016llx", static_cast<unsigned long long>(h));
  return text;
}

// Arguments: the number of column parts, the line's weight in quarter pixels.
void BM_Segments(benchmark::State& state) {
  const auto lines = sine_lines();
  const int parts = static_cast<int>(state.range(0));
  const float half = static_cast<float>(state.range(1)) / 8.0f;
  const RasterFrame frame{0, 0, kWidth, kHeight};
  const PixelRect clip{0, 0, kWidth, kHeight};
  gui::Image image;
  for (auto _ : state) {
    image = gui::Image::filled(kWidth, kHeight, 0);
    for (int p = 0; p < parts; ++p) {
      const PixelRect part{kWidth * p / parts, 0, kWidth * (p + 1) / parts, kHeight};
      for (std::size_t l = 0; l < lines.size(); ++l) {
        const plot::Rgba color{static_cast<std::uint8_t>(l * 37), 120, 200,
                               static_cast<std::uint8_t>(l % 3 == 0 ? 160 : 255)};
        rasterise_line(image, frame, {lines[l], color, half}, clip, part);
      }
    }
    benchmark::DoNotOptimize(image.rgba.data());
  }
  state.counters["per_segment"] = benchmark::Counter(
      static_cast<double>(kLines) * (kPoints - 1),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(checksum(image));
}
BENCHMARK(BM_Segments)->Args({1, 4})->Args({32, 4})->Args({1, 10})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trazzo::plotting::raster

BENCHMARK_MAIN();
