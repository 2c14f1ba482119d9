// Loads one file eagerly through the loader the program picks for it, answering time-column
// questions as an unattended load does, and prints the time taken: the last line is
// "seconds <t> rows <n> columns <m>" (the first dataset's shape). With --lazy the file is opened
// lazily and then read whole, as a plot of every channel reads it: "seconds" is the open,
// "read_seconds" the whole read, "open_rss_mb" the resident memory while the file is open,
// before the read.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string_view>
#include <variant>

#include <tbb/task_arena.h>

#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "loaders/load_with_time_column.hpp"
#include "loaders/notifications.hpp"
#include "loaders/registry.hpp"
#include "platform/memory.hpp"

int main(int argc, char** argv) {
  using namespace trazzo;
  // The heap the program runs on, set up before any thread starts as the program does.
  platform::return_large_blocks_to_system();
  // What the program's start-up sets up before any file is opened, set up before the clock: the
  // task scheduler (a background thread's observer; its worker threads are made by the load, as
  // in the program) and the log (its file, its thread). Set up within the load, they took 2-3 ms
  // of its serial start.
  tbb::task_arena().initialize();
  core::configure_logger();
  const bool lazy = argc == 3 && std::string_view(argv[2]) == "--lazy";
  if (argc != 2 && !lazy) {
    std::fprintf(stderr, "usage: trazzo_bench_loader_load FILE [--lazy]\n");
    return 2;
  }
  if (lazy) core::preferences().set("lazy_load_threshold_mb", 0);
  core::app().services<loaders::LoaderServices>().notify = [](loaders::NotificationKind,
                                                              const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
  };
  try {
    const auto start = std::chrono::steady_clock::now();
    auto loader = loaders::get_loader(argv[1]);
    const data::LoadResult result = loaders::load_with_time_column(*loader);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (result.df_list.empty()) {
      std::fprintf(stderr, "cannot load %s\n", argv[1]);
      return 1;
    }
    if (const auto* opened = std::get_if<data::LazyDatasetItem>(&result.df_list.front());
        opened && lazy) {
      const double open_rss_mb = platform::resident_mb();
      const auto read_start = std::chrono::steady_clock::now();
      const data::Dataset whole = opened->lazy_df->collect();
      const std::chrono::duration<double> read = std::chrono::steady_clock::now() - read_start;
      std::printf("open_rss_mb %.1f peak_rss_mb %.1f\n", open_rss_mb, platform::peak_resident_mb());
      std::printf("seconds %.4f read_seconds %.4f rows %zu columns %zu\n", elapsed.count(),
                  read.count(), whole.row_count(), whole.column_count());
      return 0;
    }
    const auto* eager = std::get_if<data::EagerDataset>(&result.df_list.front());
    if (!eager) {
      std::fprintf(stderr, "%s loaded lazily; raise lazy_load_threshold_mb\n", argv[1]);
      return 1;
    }
    std::printf("peak_rss_mb %.1f\n", platform::peak_resident_mb());
    std::printf("seconds %.4f rows %zu columns %zu\n", elapsed.count(), eager->table->row_count(),
                eager->table->column_count());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], e.what());
    return 1;
  }
}
