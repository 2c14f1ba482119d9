// Time to export a plot tab of 3 x 2 cells, each with three series of 1 M points all in view
// (the visible slice is the whole series), from the tab's snapshot to the document text.

#include <cmath>
#include <memory>

#include <benchmark/benchmark.h>

#include "export/svg_render.hpp"

namespace {

using namespace trazzo;

std::shared_ptr<const plot::SeriesData> sine(std::size_t n, double phase) {
  plot::SeriesData d;
  d.x.resize(n);
  d.y.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    d.x[i] = static_cast<double>(i) * 1e-3;
    d.y[i] = std::sin(d.x[i] * 7.0 + phase);
  }
  return std::make_shared<const plot::SeriesData>(std::move(d));
}

exporting::SubplotSnapshot grid(std::size_t points) {
  exporting::SubplotSnapshot s;
  s.crop = {0, 0, 1800, 1000};
  std::unordered_map<char32_t, double> advances;
  for (char32_t c = 32; c < 127; ++c) advances[c] = 7.0;
  s.font = std::make_shared<const exporting::FontMetrics>(12, 12.0, 9.0, std::move(advances));
  s.background = {30, 30, 30, 255};
  const double span = static_cast<double>(points) * 1e-3;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 2; ++col) {
      exporting::CellSnapshot cell;
      const double x0 = col * 900.0, y0 = row * 333.0;
      cell.setup.frame = {x0, y0, x0 + 900, y0 + 333};
      cell.setup.plot_area = {x0 + 60, y0 + 20, x0 + 890, y0 + 300};
      auto& x = cell.setup.axes[0];
      x.enabled = true;
      x.min = 0;
      x.max = span;
      auto& y = cell.setup.axes[3];
      y.enabled = true;
      y.min = -1.2;
      y.max = 1.2;
      for (int k = 0; k < 3; ++k) {
        plot::PlotItem item;
        item.label = "series " + std::to_string(k);
        item.data = sine(points, k);
        item.color = {76, 114, 176, 255};
        cell.items.push_back(std::move(item));
      }
      s.cells.push_back(std::move(cell));
    }
  }
  return s;
}

void BM_ExportGrid3x2(benchmark::State& state) {
  const auto snapshot = grid(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string doc = exporting::render_document(snapshot, true);
    bytes = doc.size();
    benchmark::DoNotOptimize(doc.data());
  }
  state.counters["document_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["points"] = static_cast<double>(state.range(0)) * 18;
}
BENCHMARK(BM_ExportGrid3x2)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The number formats alone, per vertex.
void BM_AppendVertex(benchmark::State& state) {
  std::string out;
  double x = 0.0;
  for (auto _ : state) {
    out.clear();
    exporting::append_vertex(out, x, 1234.5678 - x);
    x += 0.37;
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AppendVertex);

}  // namespace

BENCHMARK_MAIN();
