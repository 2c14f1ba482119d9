// Export File as a user meets it: a CSV of 1 M rows on a date-time axis with ten channels, three
// of them date-times, opened as the program opens it (eagerly) and exported once, to CSV or to
// Parquet; with --lazy opened on demand, so that the export reads every channel from the file.
// Prints the export's wall time, its processor time (every thread's), the resident memory before it
// and the peak during it (on Linux the high-water mark is reset before the export; elsewhere the
// peak is the process's):
//   file_export_peak csv|parquet [--lazy] [FOLDER]
// On this 16-core machine shared at load average 10-30, medians of 7 (3 on demand), new against
// fb904df8 and 30b87cf5 built alike, in turn:
//   to CSV               0.41 s / 0.68 s / 0.75 s, peak 114 MB / 366 MB / 182 MB
//   to Parquet           0.15 s / 0.14 s / 0.16 s, peak 172 MB / 170 MB / 180 MB
//   to CSV on demand     0.70 s / 1.13 s / 1.10 s, peak 139 MB / 382 MB / 198 MB
//   to Parquet on demand 0.41 s / 0.43 s / 0.49 s, peak 190 MB / 190 MB / 196 MB
// One export a process, so that each peak is its own; the input is written into FOLDER (the
// system's temporary folder by default) on the first run and kept there for the next.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tbb/task_arena.h>

#include "core/preferences.hpp"
#include "loaders/file_export.hpp"
#include "loaders/loading_queue.hpp"
#include "platform/memory.hpp"

namespace {

constexpr int rows = 1'000'000;

// "2026-03-15 09:30:00.000000" plus `micros`.
void put_stamp(std::string& out, long long micros) {
  const long long seconds = micros / 1'000'000;
  char buffer[40];
  const int n = std::snprintf(buffer, sizeof buffer, "2026-03-%02lld %02lld:%02lld:%02lld.%06lld",
                              15 + seconds / 86'400, seconds / 3600 % 24, seconds / 60 % 60,
                              seconds % 60, micros % 1'000'000);
  out.append(buffer, static_cast<std::size_t>(n));
}

// Every 10 ms from 2026-03-15 00:00; channels 0, 4 and 8 date-times a little after the row's
// time, the others numbers.
void write_input(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::string line = "time";
  for (int c = 0; c < 10; ++c) line += ",ch" + std::to_string(c);
  out << line << '\n';
  for (int row = 0; row < rows; ++row) {
    line.clear();
    const long long micros = 10'000LL * row;
    put_stamp(line, micros);
    for (int c = 0; c < 10; ++c) {
      line += ',';
      if (c % 4 == 0)
        put_stamp(line, micros + 123LL * (c + 1));
      else
        line += std::to_string(static_cast<double>((row * (c + 3)) % 1000) * 0.125);
    }
    out << line << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace trazzo;
  const std::string_view format = argc >= 2 ? argv[1] : "";
  const bool lazy = argc >= 3 && std::string_view(argv[2]) == "--lazy";
  if ((format != "csv" && format != "parquet") || argc > 3 + lazy) {
    std::fprintf(stderr, "usage: file_export_peak csv|parquet [--lazy] [FOLDER]\n");
    return 2;
  }
  if (lazy) core::preferences().set("lazy_load_threshold_mb", 0);
  platform::return_large_blocks_to_system();
  tbb::task_arena().initialize();
  const std::filesystem::path folder = argc == 3 + lazy ? std::filesystem::path(argv[2 + lazy])
                                                        : std::filesystem::temp_directory_path();
  const auto input = folder / "trazzo_file_export_peak_input.csv";
  if (!std::filesystem::exists(input)) write_input(input);
  const auto model = loaders::load_file_model(input);
  if (!model) {
    std::fprintf(stderr, "cannot load %s\n", input.string().c_str());
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> columns;
  for (int c = 0; c < 10; ++c)
    columns.emplace_back("ch" + std::to_string(c), "ch" + std::to_string(c));
  const auto target = folder / ("trazzo_file_export_peak_output." + std::string(format));
  // Linux resets the high-water mark on this write, so that the load's peak is not the export's.
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before_mb = platform::resident_mb();
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  loaders::export_file_data(*model, columns, target);
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf(
      "%s%s seconds %.3f cpu_seconds %.3f resident_before_mb %.1f peak_rss_mb %.1f bytes %ju\n",
      std::string(format).c_str(), lazy ? " on demand" : "", elapsed.count(), cpu, before_mb,
      platform::peak_resident_mb(),
      static_cast<std::uintmax_t>(std::filesystem::file_size(target)));
  std::filesystem::remove(target);
  return 0;
}
