// A drop of 20 series of 10 million float32 points onto an empty plot cell: the time until
// every new series is attached and drawable with its preview (the first frame after the
// drop), and until every series draws the detail of its pyramid. And a whole file of 200 or
// 3 200 channels of 1 000 points dropped on one cell, with the program's legend popups
// (transform controls) and series colours: the time until every series is attached.

#include <chrono>
#include <map>
#include <thread>

#include <benchmark/benchmark.h>

#include "core/scope_guard.hpp"
#include "data/random_walk.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/menus/series_drag.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {
namespace {

constexpr std::size_t series_count = 20;

// Random walks over one time axis, all in memory.
class WalkFile final : public SeriesFileData {
 public:
  explicit WalkFile(std::size_t points, std::size_t channels = series_count) {
    for (std::size_t k = 0; k < channels; ++k) {
      auto walk = bench::random_walk(points, static_cast<unsigned>(k + 1));
      if (!time_) time_ = std::make_shared<data::Column>(std::move(walk.x));
      columns_[std::string("S").append(std::to_string(k + 1))] =
          std::make_shared<data::Column>(std::move(walk.y));
    }
  }
  data::ColumnPtr time_seconds() const override { return time_; }
  data::ColumnPtr column(const std::string& name) const override { return columns_.at(name); }
  void load_columns(const std::vector<std::string>&) const override {}
  bool in_memory(const std::string&) const override { return true; }
  data::DatasetPtr table() const override { return nullptr; }

 private:
  data::ColumnPtr time_;
  std::map<std::string, data::ColumnPtr> columns_;
};

// The channels of `file` as a drop takes them.
std::vector<SeriesSource> sources_of(const std::shared_ptr<WalkFile>& file, std::size_t channels) {
  std::vector<SeriesSource> sources;
  for (std::size_t k = 0; k < channels; ++k) {
    SeriesSource s;
    s.label = s.column_name = std::string("S").append(std::to_string(k + 1));
    s.file_label = "walks.parquet";
    s.file = file;
    sources.push_back(std::move(s));
  }
  return sources;
}

void BM_DropToFirstFrame(benchmark::State& state) {
  gui::ScopedUiQueue queue;
  auto file = std::make_shared<WalkFile>(static_cast<std::size_t>(state.range(0)));
  const auto sources = sources_of(file, series_count);
  double detail_seconds = 0.0;
  for (auto _ : state) {
    auto tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
    auto& cell = *tab->plot_list()[0];
    bool done = false;
    const auto start = std::chrono::steady_clock::now();
    CellDropOptions options;
    options.record_undo = false;
    options.on_done = [&](const SeriesItems&) { done = true; };
    drop_series_on_cell(*tab, cell, sources, std::move(options));
    while (plot_lines(cell).size() < series_count)
      queue.queue().wait_and_run_until(std::chrono::steady_clock::now() +
                                       std::chrono::milliseconds(1));
    const auto first_frame = std::chrono::steady_clock::now();
    while (!done)
      queue.queue().wait_and_run_until(std::chrono::steady_clock::now() +
                                       std::chrono::milliseconds(1));
    const auto detail = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(first_frame - start).count());
    detail_seconds += std::chrono::duration<double>(detail - start).count();
  }
  state.counters["detail_s"] = detail_seconds / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * state.range(0) *
                          static_cast<std::int64_t>(series_count));
}
BENCHMARK(BM_DropToFirstFrame)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_DropOfAWholeFileOnOneCell(benchmark::State& state) {
  gui::ScopedUiQueue queue;
  install_series_edit();
  const core::ScopedOverride colors(core::app().services<SeriesServices>().series_colors, [] {
    return std::vector<plot::Rgba>{{31, 119, 180, 255}, {255, 127, 14, 255}, {44, 160, 44, 255}};
  });
  const auto channels = static_cast<std::size_t>(state.range(0));
  auto file = std::make_shared<WalkFile>(1000, channels);
  const auto sources = sources_of(file, channels);
  for (auto _ : state) {
    auto tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
    auto& cell = *tab->plot_list()[0];
    const auto start = std::chrono::steady_clock::now();
    CellDropOptions options;
    options.record_undo = false;
    drop_series_on_cell(*tab, cell, sources, std::move(options));
    while (plot_lines(cell).size() < channels)
      queue.queue().wait_and_run_until(std::chrono::steady_clock::now() +
                                       std::chrono::milliseconds(1));
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(channels));
}
BENCHMARK(BM_DropOfAWholeFileOnOneCell)
    ->Arg(200)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropOfAWholeFileOnOneCell)
    ->Arg(3200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trazzo::plotting

BENCHMARK_MAIN();
