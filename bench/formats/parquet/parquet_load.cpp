// Loads a Parquet file the way the program does and reports the time.
//   parquet_load FILE                  prints "seconds <t> rows <n> columns <m> peak_rss_mb <r>"
//   parquet_load --write FILE ROWS [SIGNALS]
//                                      writes a table of a float64 time column and SIGNALS
//                                      (20 unless given) float32 signal columns, zstd-compressed,
//                                      with our writer
//   parquet_load --write-wide FILE COLUMNS ROWS
//                                      writes a float64 time column and COLUMNS float64 columns
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "formats/parquet/reader.hpp"
#include "formats/parquet/writer.hpp"
#include "platform/memory.hpp"

using namespace trazzo::formats::parquet;

namespace {

void write_table(const char* path, size_t rows, int signals) {
  Table table;
  table.num_rows = static_cast<int64_t>(rows);
  std::vector<double> time(rows);
  for (size_t i = 0; i < rows; ++i) time[i] = static_cast<double>(i) * 1e-4;
  table.columns.push_back({.name = "__index__", .data = std::move(time)});
  std::mt19937 random(42);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  for (int c = 1; c <= signals; ++c) {
    std::vector<float> values(rows);
    for (size_t i = 0; i < rows; ++i) {
      values[i] =
          std::sin(static_cast<float>(i) * 1e-3f * static_cast<float>(c)) * 100.0f + noise(random);
    }
    table.columns.push_back({.name = "signal_" + std::to_string(c), .data = std::move(values)});
  }
  const auto start = std::chrono::steady_clock::now();
  write_parquet_file(path, table);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("write_seconds %.3f\n", elapsed.count());
}

void write_wide_table(const char* path, size_t columns, size_t rows) {
  Table table;
  table.num_rows = static_cast<int64_t>(rows);
  for (size_t c = 0; c <= columns; ++c) {
    std::vector<double> values(rows);
    for (size_t i = 0; i < rows; ++i) values[i] = static_cast<double>(i + c);
    std::string name = "c";
    name += std::to_string(c);
    table.columns.push_back({.name = c == 0 ? "time" : name, .data = std::move(values)});
  }
  write_parquet_file(path, table);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--write") == 0) {
      write_table(argv[2], std::stoul(argv[3]), argc == 5 ? std::stoi(argv[4]) : 20);
      return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--write-wide") == 0) {
      write_wide_table(argv[2], std::stoul(argv[3]), std::stoul(argv[4]));
      return 0;
    }
    if (argc != 2) {
      std::fprintf(
          stderr, "usage: %s FILE | --write FILE ROWS [SIGNALS] | --write-wide FILE COLUMNS ROWS\n",
          argv[0]);
      return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const Table table = ParquetFile::open(argv[1]).read();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("seconds %.3f rows %lld columns %zu peak_rss_mb %.0f\n", elapsed.count(),
                static_cast<long long>(table.num_rows), table.columns.size(),
                trazzo::platform::peak_resident_mb());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
