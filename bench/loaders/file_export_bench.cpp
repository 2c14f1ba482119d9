// Export File of a file of 1 M rows on a date-time axis, to CSV and to Parquet: ten channels of
// 32-bit numbers, and ten of which three hold date-times (64-bit seconds from the first stamp,
// written as date-times).
// The target is written in the system's temporary folder and removed after each run.
// On a shared 16-core machine at load average 10, medians of 5: numbers 0.39-0.55 s to CSV and
// 30 ms to Parquet, with date-times 0.53-0.57 s and 55 ms (written as seconds before: 0.53-0.58 s
// and 33-35 ms, 0.56-0.77 s and 40-53 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "loaders/file_export.hpp"

namespace {

using namespace trazzo;

constexpr std::size_t rows = 1'000'000;
constexpr std::size_t channels = 10;

// A file sampled every 10 ms from 2026-03-15 09:30; channels 0, 4 and 8 hold date-times when
// `with_datetimes`.
std::shared_ptr<files::FileModel> model(bool with_datetimes) {
  std::vector<double> seconds(rows);
  for (std::size_t row = 0; row < rows; ++row) seconds[row] = 0.01 * static_cast<double>(row);
  std::vector<data::Field> fields{{"__index__", data::make_column(std::vector<double>(seconds))}};
  for (std::size_t c = 0; c < channels; ++c) {
    const std::string name = "ch" + std::to_string(c);
    if (with_datetimes && c % 4 == 0) {
      std::vector<double> stamps(seconds);
      for (double& s : stamps) s += 0.000123 * static_cast<double>(c + 1);
      fields.push_back(
          {name, data::make_column(std::move(stamps), data::Validity{}, data::Measure::Seconds,
                                   data::TimeKind{.of = data::TimeKind::Of::DateTime})});
      continue;
    }
    std::vector<float> values(rows);
    for (std::size_t row = 0; row < rows; ++row)
      values[row] = static_cast<float>((row * (c + 3)) % 1000) * 0.125f;
    fields.push_back({name, data::make_column(std::move(values))});
  }
  auto file = std::make_shared<files::FileModel>();
  file->df = std::make_shared<const data::Dataset>(std::move(fields));
  file->metadata.set_is_datetime(true);
  file->metadata.set_start_time(1773567000.0);
  return file;
}

void Export(benchmark::State& state, bool with_datetimes, const char* extension) {
  const auto file = model(with_datetimes);
  std::vector<std::pair<std::string, std::string>> columns;
  for (std::size_t c = 0; c < channels; ++c)
    columns.emplace_back("ch" + std::to_string(c), "ch" + std::to_string(c));
  const auto path = std::filesystem::temp_directory_path() /
                    ("trazzo_file_export_bench_" + std::to_string(::getpid()) + extension);
  for (auto _ : state) loaders::export_file_data(*file, columns, path);
  std::filesystem::remove(path);
}

void NumbersToCsv(benchmark::State& state) { Export(state, false, ".csv"); }
void NumbersToParquet(benchmark::State& state) { Export(state, false, ".parquet"); }
void WithDateTimesToCsv(benchmark::State& state) { Export(state, true, ".csv"); }
void WithDateTimesToParquet(benchmark::State& state) { Export(state, true, ".parquet"); }
BENCHMARK(NumbersToCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(NumbersToParquet)->Unit(benchmark::kMillisecond);
BENCHMARK(WithDateTimesToCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(WithDateTimesToParquet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
