// Opens FILE as the sidebar does and prints, as its last line,
// "read_s <t> entry_s <t> open_s <t> total_s <t> rows <n> columns <m>":
// the program's loader (time-column questions answered automatically), the sidebar entry in
// natural order, and the first open of the header (row behaviour and tooltips attached).
// Frames are not drawn; the entry and the open run on this thread as the UI thread.
// With THRESHOLD_MB the lazy-load threshold is set to it for this run (not saved), and for a
// lazy file the line ends with "column_s <t>": one whole column read from disk.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/preferences.hpp"
#include "gui/ui_queue.hpp"
#include "loaders/loading_queue.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"

using namespace trazzo;

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: trazzo_bench_sidebar_open FILE [THRESHOLD_MB]\n");
    return 2;
  }
  const std::filesystem::path path = argv[1];
  if (argc == 3) core::preferences().set("lazy_load_threshold_mb", std::atof(argv[2]));
  gui::ScopedUiQueue ui_thread;
  auto area = std::make_shared<gui::Group>("file_area");
  sidebar::selection().set_file_area(area);

  using clock = std::chrono::steady_clock;
  const auto seconds = [](clock::duration d) { return std::chrono::duration<double>(d).count(); };
  const auto start = clock::now();
  auto datasets = loaders::load_single_file(path);
  const auto read = clock::now();
  if (datasets.empty()) return 1;
  auto file = sidebar::open_file_row(datasets.front().name, datasets.front().model);
  sidebar::selection().refresh();
  const auto entry = clock::now();
  file->set_open(true);
  const auto opened = clock::now();
  std::printf("read_s %.3f entry_s %.3f open_s %.3f total_s %.3f rows %zu columns %zu",
              seconds(read - start), seconds(entry - read), seconds(opened - entry),
              seconds(opened - start), datasets.front().model->df->row_count(),
              file->series_rows().size());
  if (const auto& model = datasets.front().model; model->is_lazy()) {
    const auto before = clock::now();
    model->column(file->series_rows().front()->original_column_name());
    std::printf(" column_s %.3f", seconds(clock::now() - before));
  }
  std::printf("\n");
  return 0;
}
