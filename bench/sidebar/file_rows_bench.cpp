// What the open files' rows cost to make and to close, with their records in the live document:
// a workspace of thousands of files passes through this when it is opened and cleared. No
// window is needed.

#include <benchmark/benchmark.h>

#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"

namespace trazzo::sidebar {
namespace {

files::FileModelPtr small_file() {
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<data::Dataset>(std::vector<data::Field>{
      {"__index__", std::make_shared<data::Column>(std::vector<double>{0.0, 1.0})},
      {"V", std::make_shared<data::Column>(std::vector<float>{1.0f, 2.0f})},
      {"I", std::make_shared<data::Column>(std::vector<float>{3.0f, 4.0f})}});
  return model;
}

// `files` rows of two channels each added to a file area, then closed in one batch.
void BM_OpenFilesAndCloseThem(benchmark::State& state) {
  gui::ScopedUiQueue queue;
  const auto files = static_cast<std::size_t>(state.range(0));
  const files::FileModelPtr model = small_file();
  for (auto _ : state) {
    auto area = std::make_shared<gui::VerticalLayout>("files");
    selection().set_file_area(area);
    std::vector<std::shared_ptr<FileWidget>> rows;
    for (std::size_t i = 0; i < files; ++i)
      rows.push_back(open_file_row("file " + std::to_string(i), model));
    close_files(rows);
    rows.clear();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files));
}
BENCHMARK(BM_OpenFilesAndCloseThem)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trazzo::sidebar

BENCHMARK_MAIN();
