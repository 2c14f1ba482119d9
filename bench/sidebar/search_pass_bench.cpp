// One search pass over 10,000 series rows (10 files of 1,000 channels each), as the UI thread
// runs it for name queries: parse, match every row's name, write every row's verdict and shown
// state. Argument: the query (0 a plain word, 1 a wildcard, 2 operators, 3 a file word and a
// word). "Decide" measures the same matching over a snapshot alone, without the rows, and
// "Contents" a channel-contents condition over the files' data (10,000 samples a channel), as
// the search worker decides it.

#include <benchmark/benchmark.h>

#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/search_pass.hpp"
#include "sidebar/selection.hpp"

namespace {

using namespace trazzo;

constexpr std::size_t file_count = 10;
constexpr std::size_t channels_per_file = 1000;
const char* const queries[] = {"ch12", "ch1*5", "ch1 | ch2 !ch3", "file:file_3 ch5"};

files::FileModelPtr model(std::size_t channels, std::size_t samples) {
  std::vector<double> time(samples);
  for (std::size_t i = 0; i < samples; ++i) time[i] = static_cast<double>(i) * 0.001;
  std::vector<data::Field> fields{{"__index__", std::make_shared<data::Column>(std::move(time))}};
  for (std::size_t c = 0; c < channels; ++c)
    fields.push_back({"ch" + std::to_string(c),
                      std::make_shared<data::Column>(std::vector<float>(samples, 1.0f))});
  auto out = std::make_shared<files::FileModel>();
  out->df = std::make_shared<data::Dataset>(std::move(fields));
  return out;
}

struct Tree {
  explicit Tree(std::size_t samples = 2) {
    sidebar::selection().set_file_area(area);
    for (std::size_t f = 0; f < file_count; ++f)
      files.push_back(sidebar::open_file_row("file_" + std::to_string(f) + ".csv",
                                             model(channels_per_file, samples)));
  }
  ~Tree() { sidebar::selection().set_file_area({}); }
  gui::ScopedUiQueue queue;
  std::shared_ptr<gui::VerticalLayout> area = std::make_shared<gui::VerticalLayout>("files");
  std::vector<std::shared_ptr<sidebar::FileWidget>> files;
};

std::vector<sidebar::FileSnapshot> snapshots(const Tree& tree) {
  std::vector<sidebar::FileSnapshot> out;
  for (const auto& file : tree.files) {
    sidebar::FileSnapshot snapshot{std::string(file->display_label()), true, file->model(), 0, {}};
    for (const auto& row : file->series_rows())
      snapshot.rows.push_back({std::string(row->display_label()), row->original_column_name()});
    snapshot.row_count = snapshot.rows.size();
    out.push_back(std::move(snapshot));
  }
  return out;
}

void BM_SearchPass(benchmark::State& state) {
  Tree tree;
  const std::string query = queries[state.range(0)];
  bool flip = false;
  for (auto _ : state) {
    // Alternate with an empty search so that every pass changes the rows it hides.
    sidebar::apply_file_search(*tree.area, flip ? std::string() : query);
    flip = !flip;
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(file_count * channels_per_file));
}
BENCHMARK(BM_SearchPass)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Decide(benchmark::State& state) {
  Tree tree;
  const auto files = snapshots(tree);
  const auto plan = sidebar::make_search_plan(queries[state.range(0)]);
  for (auto _ : state) {
    sidebar::PassCounters counters;
    for (const auto& file : files)
      benchmark::DoNotOptimize(sidebar::decide_file(plan, file, counters));
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(file_count * channels_per_file));
}
BENCHMARK(BM_Decide)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Contents(benchmark::State& state) {
  Tree tree(10000);
  const auto files = snapshots(tree);
  const auto plan =
      sidebar::make_search_plan("ch999:>5 ch1");  // no sample meets it: every file is read in full
  for (auto _ : state) {
    sidebar::PassCounters counters;
    for (const auto& file : files)
      benchmark::DoNotOptimize(sidebar::decide_file(plan, file, counters));
  }
}
BENCHMARK(BM_Contents)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
