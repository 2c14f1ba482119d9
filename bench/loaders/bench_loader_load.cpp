// Loads one file eagerly through the loader the program picks for it, answering time-column
// questions as an unattended load does, and prints the time taken: the last line is
// "seconds <t> rows <n> columns <m>" (the first dataset's shape).
#include <chrono>
#include <cstdio>
#include <exception>
#include <variant>

#include "core/preferences.hpp"
#include "loaders/load_with_time_column.hpp"
#include "loaders/notifications.hpp"
#include "loaders/registry.hpp"
#include "platform/memory.hpp"

int main(int argc, char** argv) {
  using namespace trazzo;
  // The heap the program runs on, set up before any thread starts as the program does.
  platform::return_large_blocks_to_system();
  if (argc != 2) {
    std::fprintf(stderr, "usage: trazzo_bench_loader_load FILE\n");
    return 2;
  }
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
