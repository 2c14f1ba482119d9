// Reading an SMA CSV2 export of 100,000 rows (timestamp, milliseconds, 10 numeric columns with
// decimal commas and one text column) held in memory.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "formats/sma/sma_export.hpp"

namespace {

using namespace trazzo::formats::sma;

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

void BM_ReadSmaExport(benchmark::State& state) {
  const std::string& text = export_text();
  for (auto _ : state) benchmark::DoNotOptimize(read_sma_text(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSmaExport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
