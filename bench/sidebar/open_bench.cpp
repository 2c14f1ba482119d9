// Opens FILE as the sidebar does and prints, as its last line,
// "read_s <t> entry_s <t> open_s <t> total_s <t> rows <n> columns <m>":
// the eager read into a dataset (the CSV loader's work), the sidebar entry with its rows in
// natural order, and the first open of the header (row behaviour and tooltips attached).
// Frames are not drawn; the entry and the open run on this thread as the UI thread.

#include <chrono>
#include <cstdio>
#include <memory>

#include "data/csv_dataset.hpp"
#include "gui/ui_queue.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/loading_queue.hpp"

using namespace trazzo;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trazzo_bench_sidebar_open FILE\n");
    return 2;
  }
  const std::filesystem::path path = argv[1];
  gui::ScopedUiQueue ui_thread;
  auto area = std::make_shared<gui::Group>("file_area");
  sidebar::selection().set_file_area(area);
  sidebar::set_single_file_loader([](const std::filesystem::path& file) {
    data::LoadResult result;
    result.df_list.push_back(data::EagerDataset{std::make_shared<data::Dataset>(bench::load_csv_dataset(file)),
                                                file.string()});
    result.filename_list.push_back(file.filename().string());
    return result;
  });

  using clock = std::chrono::steady_clock;
  const auto seconds = [](clock::duration d) { return std::chrono::duration<double>(d).count(); };
  const auto start = clock::now();
  auto datasets = sidebar::load_single_file(path);
  const auto read = clock::now();
  if (datasets.empty()) return 1;
  auto file = area->add<sidebar::FileWidget>(datasets.front().name, datasets.front().model);
  sidebar::selection().refresh();
  const auto entry = clock::now();
  file->set_open(true);
  const auto opened = clock::now();
  std::printf("read_s %.3f entry_s %.3f open_s %.3f total_s %.3f rows %zu columns %zu\n", seconds(read - start),
              seconds(entry - read), seconds(opened - entry), seconds(opened - start),
              datasets.front().model->df->row_count(), file->series_rows().size());
  return 0;
}
