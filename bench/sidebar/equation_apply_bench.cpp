// Applying an equation channel over 10 million rows end to end: reading the inputs as 64-bit
// floats, evaluating, and storing the column with its series row (eager file), or as an
// in-memory column of a lazy file with its preview values and statistics. An edit of an
// existing channel is timed, so every iteration stores over the same column. The engine's
// compute alone over the same data is the floor. The apply runs on this thread as the UI
// thread, so its hand-overs to the UI thread run inline.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "data/lazy_frame.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "sidebar/equation_channels.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/selection.hpp"

namespace {

using namespace trazzo;

constexpr std::size_t ROWS = 10'000'000;

std::vector<data::Field> fields(bool lazy) {
  std::vector<double> t(ROWS);
  std::vector<float> a(ROWS), b(ROWS);
  for (std::size_t i = 0; i < ROWS; ++i) {
    t[i] = static_cast<double>(i) * 1e-4;
    a[i] = static_cast<float>(std::sin(static_cast<double>(i) * 1e-3));
    b[i] = 1.0f + static_cast<float>(i % 97) * 0.01f;
  }
  std::vector<data::Field> out{
      {lazy ? "time" : "__index__", std::make_shared<data::Column>(std::move(t))}};
  out.push_back({"Va", std::make_shared<data::Column>(std::move(a))});
  out.push_back({"Vb", std::make_shared<data::Column>(std::move(b))});
  return out;
}

equations::Equation channel() {
  return {.name = "P",
          .expression = "sqrt(A * A + B * B) * k",
          .inputs = {{"A", "Va"}, {"B", "Vb"}},
          .constants = {{"k", 2.0}},
          .description = {},
          .hints = {}};
}

void run(benchmark::State& state, bool lazy) {
  gui::ScopedUiQueue ui_thread;
  auto area = std::make_shared<gui::VerticalLayout>("files");
  auto model = std::make_shared<files::FileModel>();
  if (lazy) {
    auto whole = std::make_shared<data::Dataset>(fields(true));
    model->lazy = std::make_shared<data::DatasetLazyFrame>(whole);
    model->lazy_time_column = "time";
    model->df = std::make_shared<data::Dataset>(
        data::Dataset(whole->rename({{"time", "__index__"}})).every_nth(ROWS / 2000));
  } else {
    model->df = std::make_shared<data::Dataset>(fields(false));
  }
  sidebar::selection().set_file_area(area);
  auto file = sidebar::open_file_row("bench.csv", model);
  sidebar::apply_equation(file, channel());
  for (auto _ : state) benchmark::DoNotOptimize(sidebar::apply_equation(file, channel(), "P"));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ROWS));
}

void BM_ApplyEquationEager(benchmark::State& state) { run(state, false); }
void BM_ApplyEquationLazy(benchmark::State& state) { run(state, true); }

void BM_ComputeOnly(benchmark::State& state) {
  const auto columns = fields(false);
  std::vector<double> t(ROWS), a(ROWS), b(ROWS);
  for (std::size_t i = 0; i < ROWS; ++i) {
    t[i] = columns[0].column->float64()[i];
    a[i] = columns[1].column->float32()[i];
    b[i] = columns[2].column->float32()[i];
  }
  const auto eq = channel();
  for (auto _ : state) {
    auto y = equations::compute(eq, t, [&](const std::string& name) -> std::span<const double> {
      return name == "Va" ? std::span<const double>(a) : std::span<const double>(b);
    });
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ROWS));
}

BENCHMARK(BM_ComputeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyEquationEager)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyEquationLazy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
