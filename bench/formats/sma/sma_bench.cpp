// Reading an SMA CSV2 export of 100,000 rows (timestamp, milliseconds, 10 numeric columns with
// decimal commas and one text column) held in memory. The counter "peak_over_text_mb" is how
// far the read raises the process's resident memory above the text and the table it gives.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include <fmt/format.h>

#include "formats/sma/sma_export.hpp"
#include "platform/memory.hpp"

namespace {

using namespace trazzo::formats::sma;
namespace platform = trazzo::platform;

constexpr int kRows = 100'000;

const std::string& export_text() {
  static const std::string text = [] {
    std::string out = "Version CSV2|Tool WebBox|Timezone UTC+01:00\n\n";
    out += "TimeStamp;ms;Pac;Upv;Ipv;Fac;E-Total;Temp;Riso;Uac;Iac;Sac;Mode\n";
    for (int r = 0; r < kRows; ++r) {
      out += fmt::format("2024.03.{:02} {:02}:{:02}:{:02};{}", 1 + r / 86400, r / 3600 % 24,
                         r / 60 % 60, r % 60, r % 10 * 100);
      for (int c = 0; c < 10; ++c) out += fmt::format(";{},{}", r % 977 + c, r % 10);
      out += ";Mpp\n";
    }
    return out;
  }();
  return text;
}

// The resident memory now, in MiB.
double resident_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return 0.0;
}

void BM_ReadSmaExport(benchmark::State& state) {
  const std::string& text = export_text();
  double peak_over = 0.0;
  for (auto _ : state) {
    platform::trim_process_memory();
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts anew from here
    const double before = resident_mb();
    const SmaTable table = read_sma_text(text);
    const double table_mb =
        static_cast<double>(table.row_count() *
                            (sizeof(double) + table.columns.size() * sizeof(float))) /
        (1024.0 * 1024.0);
    peak_over = std::max(peak_over, platform::peak_resident_mb() - before - table_mb);
    benchmark::DoNotOptimize(table);
  }
  state.counters["peak_over_text_mb"] = peak_over;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSmaExport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
