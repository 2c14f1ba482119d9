// Export File as a user meets it: a CSV of 1 M rows on a date-time axis with ten channels, three
// of them date-times, opened as the program opens it (eagerly, on a background thread, whose
// parallel workers are lowered with it) and exported once, to CSV or to Parquet, on a thread at
// normal priority as the Export File dialog hands the export over; with --lazy opened on demand,
// so that the export reads every channel from the file. With --busy N, N threads at normal
// priority keep the processors busy during the export, as other programs on a loaded machine do
// (run it inside a few processors, `taskset -c 4,5 file_export_peak parquet --busy 2`, so as not
// to load a shared machine). Prints the export's wall time, its processor time (every thread's,
// the busy ones' included), the resident memory before it and the peak during it (on Linux the
// high-water mark is reset before the export; elsewhere the peak is the process's):
//   file_export_peak csv|parquet [--lazy] [--busy N] [FOLDER]
// On this 16-core machine shared at load average 10-30, medians of 7 (3 on demand), new against
// fb904df8 and 30b87cf5 built alike, in turn (when the load ran on the main thread):
//   to CSV               0.41 s / 0.68 s / 0.75 s, peak 114 MB / 366 MB / 182 MB
//   to Parquet           0.15 s / 0.14 s / 0.16 s, peak 172 MB / 170 MB / 180 MB
//   to CSV on demand     0.70 s / 1.13 s / 1.10 s, peak 139 MB / 382 MB / 198 MB
//   to Parquet on demand 0.41 s / 0.43 s / 0.49 s, peak 190 MB / 190 MB / 196 MB
// Busy in two processors (taskset -c 4,5, --busy 2), medians of 7, new against 953f6a8e, in turn:
//   to Parquet           0.20 s / 0.37 s (quiet: 0.06 s / 0.09 s; to CSV quiet 0.37 s / 0.37 s)
// (bench/app/export_file_bench.cpp takes the whole path through the window.)
// One export a process, so that each peak is its own; the input is written into FOLDER (the
// system's temporary folder by default) on the first run and kept there for the next.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <tbb/task_arena.h>

#include "core/preferences.hpp"
#include "file_export_input.hpp"
#include "loaders/file_export.hpp"
#include "loaders/loading_queue.hpp"
#include "platform/background.hpp"
#include "platform/memory.hpp"

int main(int argc, char** argv) {
  using namespace trazzo;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const std::string_view format = args.empty() ? "" : args[0];
  bool lazy = false;
  int busy = 0;
  std::optional<std::filesystem::path> chosen_folder;
  bool understood = format == "csv" || format == "parquet";
  for (std::size_t i = 1; understood && i < args.size(); ++i) {
    if (args[i] == "--lazy")
      lazy = true;
    else if (args[i] == "--busy" && i + 1 < args.size())
      busy = std::atoi(std::string(args[++i]).c_str());
    else if (!chosen_folder && !args[i].starts_with("--"))
      chosen_folder = std::filesystem::path(args[i]);
    else
      understood = false;
  }
  if (!understood) {
    std::fprintf(stderr, "usage: file_export_peak csv|parquet [--lazy] [--busy N] [FOLDER]\n");
    return 2;
  }
  if (lazy) core::preferences().set("lazy_load_threshold_mb", 0);
  platform::return_large_blocks_to_system();
  tbb::task_arena().initialize();
  const std::filesystem::path folder =
      chosen_folder.value_or(std::filesystem::temp_directory_path());
  const auto input = folder / "trazzo_file_export_peak_input.csv";
  if (!std::filesystem::exists(input)) bench::write_file_export_input(input);
  std::shared_ptr<const files::FileModel> model;
  std::thread([&] {
    platform::run_current_thread_in_background();
    model = loaders::load_file_model(input);
  }).join();
  if (!model) {
    std::fprintf(stderr, "cannot load %s\n", input.string().c_str());
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> columns;
  for (int c = 0; c < 10; ++c)
    columns.emplace_back("ch" + std::to_string(c), "ch" + std::to_string(c));
  const auto target = folder / ("trazzo_file_export_peak_output." + std::string(format));
  std::atomic<bool> exporting{true};
  std::vector<std::jthread> busy_threads;
  for (int i = 0; i < busy; ++i)
    busy_threads.emplace_back([&] {
      while (exporting.load(std::memory_order_relaxed)) {
      }
    });
  // Linux resets the high-water mark on this write, so that the load's peak is not the export's.
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before_mb = platform::resident_mb();
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  std::thread([&] { loaders::export_file_data(*model, columns, target); }).join();
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  exporting = false;
  busy_threads.clear();
  std::printf(
      "%s%s seconds %.3f cpu_seconds %.3f resident_before_mb %.1f peak_rss_mb %.1f bytes %ju\n",
      std::string(format).c_str(), lazy ? " on demand" : "", elapsed.count(), cpu, before_mb,
      platform::peak_resident_mb(),
      static_cast<std::uintmax_t>(std::filesystem::file_size(target)));
  std::filesystem::remove(target);
  return 0;
}
