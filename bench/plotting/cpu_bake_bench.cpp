// What a bake in memory (the software renderer's) costs to draw a crowded cell's lines, as the
// cell of open_rest_bench shows them once its workspace is open: 10,000 lines of 2,000 points
// of a slow sine, each scaled and shifted apart, across a plot area of 1,018 x 654 pixels whose
// view shows the lowest part of their values, drawn by the bake's pool of threads in batches of
// 1,000 lines, on the program's heap (a few arenas shared by all threads). One iteration is one
// bake. Counters: bake_cpu_s, the CPU seconds of the pool's threads a bake takes (besides the
// wall seconds of the iteration); the label carries a checksum of the image, so that two builds
// can be told to draw the same pixels.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory.hpp"
#include "plot/plot_item.hpp"
#include "plotting/raster/cpu_canvas.hpp"
#include "support/threads_cpu.hpp"

#include "image_checksum.hpp"

namespace trazzo::plotting::raster {
namespace {

constexpr int kLines = 10000;
constexpr int kPoints = 2000;
constexpr int kBatch = 1000;

BakeArgs cell_args() {
  BakeArgs args;
  args.width = 1018;
  args.height = 654;
  args.origin = {249, 88};
  args.clip = {249, 88, 249 + 1018, 88 + 654};
  args.window = {1280, 800};
  args.x = {0.0, 2.0, plot::AxisScale::Linear, 249, 249 + 1018};
  args.y1 = {0.0, 1.0, plot::AxisScale::Linear, 88 + 654, 88};
  args.y2 = args.y1;
  return args;
}

std::vector<BakeSeriesSpec> cell_lines() {
  std::vector<BakeSeriesSpec> lines;
  for (int l = 0; l < kLines; ++l) {
    const double share = static_cast<double>(l) / kLines;
    auto data = std::make_shared<plot::SeriesData>();
    for (int i = 0; i < kPoints; ++i) {
      data->x.push_back(i * 1e-3);
      data->y.push_back(std::sin(i * 0.01) * (0.5 + share) + share);
    }
    BakeSeriesSpec spec;
    spec.data = std::move(data);
    spec.rgba = {static_cast<std::uint8_t>(l * 37), 120, 200, 255};
    spec.points = kPoints;
    lines.push_back(std::move(spec));
  }
  return lines;
}

using bench::checksum;

void BM_CrowdedCellBake(benchmark::State& state) {
  const BakeArgs args = cell_args();
  const std::vector<BakeSeriesSpec> lines = cell_lines();
  plot::Plot plot("bench");
  std::string drawn;
  double cpu_s = 0.0;
  for (auto _ : state) {
    const double cpu_before = test::threads_cpu_seconds("line-bake-cpu");
    auto canvas = open_cpu_canvas(args, plot);
    for (std::size_t first = 0; first < lines.size(); first += kBatch) {
      canvas->draw(
          std::span(lines).subspan(first, std::min<std::size_t>(kBatch, lines.size() - first)));
      while (canvas->drawing()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto images = canvas->read();
    cpu_s += test::threads_cpu_seconds("line-bake-cpu") - cpu_before;
    if (images) drawn = checksum(images->drawn);
  }
  state.counters["bake_cpu_s"] = benchmark::Counter(cpu_s, benchmark::Counter::kAvgIterations);
  state.SetLabel(drawn);
}
BENCHMARK(BM_CrowdedCellBake)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace trazzo::plotting::raster

int main(int argc, char** argv) {
  // Before any thread starts, as the program does: the pool's threads then share its heaps.
  trazzo::platform::return_large_blocks_to_system();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
