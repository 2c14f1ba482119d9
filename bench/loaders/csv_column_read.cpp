// Opens a CSV on demand through its loader, as the program opens a file larger than its
// threshold, then reads its time axis and one channel as the program does: the time axis
// first (the read the open starts in the background), then the channel (a drag of it onto a
// plot), then a second channel (a later drag). With --together the time axis and the channel
// are read by one read, as a drag does before the time axis is in memory. With --after-open the
// open is followed by what the program starts after it, beside each other: the time axis read in
// the background, the sampled preview with its statistics (the preview builder, as the sidebar
// asks for it), and two seconds later the drag of the channel; the drag and everything from the
// open to the end of the last are measured, and the preview on its own; with --preview the
// preview alone follows the open. Each step prints
// "STEP seconds S disk_mb D": its wall time and the bytes the process read from disk meanwhile
// (/proc/self/io's read_bytes), which a page cache smaller than the file makes count.
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include <tbb/task_arena.h>

#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "loaders/load_with_time_column.hpp"
#include "loaders/notifications.hpp"
#include "loaders/registry.hpp"
#include "platform/memory.hpp"

namespace {

double disk_read_mb() {
  std::ifstream io("/proc/self/io");
  std::string key;
  double bytes = 0;
  while (io >> key >> bytes)
    if (key == "read_bytes:") return bytes / 1e6;
  return 0;
}

void print_step(const char* name, std::chrono::steady_clock::time_point start, double disk_before) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%-14s seconds %7.3f disk_mb %9.1f\n", name, elapsed.count(),
              disk_read_mb() - disk_before);
  std::fflush(stdout);
}

template <class Step>
void measure(const char* name, Step&& step) {
  const double disk_before = disk_read_mb();
  const auto start = std::chrono::steady_clock::now();
  step();
  print_step(name, start, disk_before);
}

// The rows of the sampled preview the sidebar asks a file opened on demand for.
constexpr std::size_t preview_rows = 2000;

}  // namespace

int main(int argc, char** argv) {
  using namespace trazzo;
  platform::return_large_blocks_to_system();
  tbb::task_arena().initialize();
  core::configure_logger();
  const std::string_view way = argc == 5 ? argv[4] : "";
  const bool together = way == "--together";
  const bool after_open = way == "--after-open";
  const bool preview_alone = way == "--preview";
  if (argc != 4 && !together && !after_open && !preview_alone) {
    std::fprintf(stderr,
                 "usage: csv_column_read FILE CHANNEL SECOND_CHANNEL "
                 "[--together|--after-open|--preview]\n");
    return 2;
  }
  core::preferences().set("lazy_load_threshold_mb", 0);
  core::app().services<loaders::LoaderServices>().notify = [](loaders::NotificationKind,
                                                              const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
  };
  try {
    data::LoadResult result;
    const double disk_at_start = disk_read_mb();
    const auto started = std::chrono::steady_clock::now();
    measure("open",
            [&] { result = loaders::load_with_time_column(*loaders::get_loader(argv[1])); });
    const auto* opened = result.df_list.empty()
                             ? nullptr
                             : std::get_if<data::LazyDatasetItem>(&result.df_list.front());
    if (!opened) {
      std::fprintf(stderr, "%s did not open on demand\n", argv[1]);
      return 1;
    }
    const data::LazyFramePtr& file = opened->lazy_df;
    const std::string time = file->collect_schema().fields.front().first;
    std::size_t rows = 0;
    const auto read = [&](std::vector<data::ColumnExpr> columns) {
      rows = file->select(std::move(columns)).collect().row_count();
    };
    const auto& build_preview = result.metadata_list->front()->preview_builder();
    if (preview_alone) {
      measure("preview", [&] { rows = build_preview(preview_rows).table->row_count(); });
    } else if (after_open) {
      std::thread axis([&] { file->select(data::col(time)).collect(); });
      std::thread preview([&] { measure("preview", [&] { build_preview(preview_rows); }); });
      std::this_thread::sleep_for(std::chrono::seconds(2));
      measure("drag", [&] { read({data::col(argv[2])}); });
      axis.join();
      preview.join();
      print_step("everything", started, disk_at_start);
    } else if (together) {
      measure("time+channel", [&] { read({data::col(time), data::col(argv[2])}); });
    } else {
      measure("time axis", [&] { read({data::col(time)}); });
      measure("channel", [&] { read({data::col(argv[2])}); });
    }
    if (!after_open && !preview_alone)
      measure("second channel", [&] { read({data::col(argv[3])}); });
    std::printf("rows %zu peak_rss_mb %.1f\n", rows, platform::peak_resident_mb());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot read %s: %s\n", argv[1], e.what());
    return 1;
  }
}
