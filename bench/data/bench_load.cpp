// Loads one file into a Dataset the way the eager loader does and prints the time taken:
// the last line is "seconds <t> rows <n> columns <m>".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "csv_dataset.hpp"

namespace {

using Loader = std::function<trazzo::data::Dataset(const std::filesystem::path&)>;

struct FormatLoader {
  const char* extension;
  Loader load;
};

// One line per format; the Parquet reader joins here when its codec lands.
const FormatLoader loaders[] = {
    {".csv", [](const std::filesystem::path& p) { return trazzo::bench::load_csv_dataset(p); }},
};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trazzo_bench_load FILE\n");
    return 2;
  }
  const std::filesystem::path path = argv[1];
  const std::string extension = lower(path.extension().string());
  for (const auto& loader : loaders) {
    if (extension != loader.extension) continue;
    try {
      const auto start = std::chrono::steady_clock::now();
      const trazzo::data::Dataset dataset = loader.load(path);
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      std::printf("peak_rss_mb %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
      std::printf("seconds %.4f rows %zu columns %zu\n", elapsed.count(), dataset.row_count(),
                  dataset.column_count());
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "no loader for \"%s\" files\n", extension.c_str());
  return 2;
}
