// Reading one hour of Blackbox RTS recording (3600 records, 720,000 samples per channel) in
// each layout, held in memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formats/blackbox/recording.hpp"

namespace {

using namespace trazzo::formats::blackbox;

constexpr std::size_t kRecords = 3600;

std::vector<std::byte> recording(bool pqv) {
  const std::size_t length = pqv ? PQV_RECORD_LEN : SIXCH_RECORD_LEN;
  std::vector<std::byte> out(kRecords * length);
  for (std::size_t r = 0; r < kRecords; ++r) {
    std::byte* record = out.data() + r * length;
    const std::string stamp = fmt::format("DT#2024-03-15-09:{:02}:{:02}", r / 60, r % 60);
    if (pqv) {
      const std::uint64_t clock = 1710459000000000 + r * 1000000;
      std::memcpy(record, &clock, 8);
      std::memcpy(record + 8, stamp.data(), stamp.size());
    } else {
      std::memcpy(record, stamp.data(), stamp.size());
    }
    for (std::size_t k = (pqv ? 30 : 22); k + 4 <= length; k += 4) {
      const float v = static_cast<float>(k) * 0.5f;
      std::memcpy(record + k, &v, 4);
    }
  }
  return out;
}

void BM_ReadPqv(benchmark::State& state) {
  static const auto bytes = recording(true);
  for (auto _ : state) benchmark::DoNotOptimize(read_recording(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadPqv)->Unit(benchmark::kMillisecond);

void BM_ReadSixChannel(benchmark::State& state) {
  static const auto bytes = recording(false);
  for (auto _ : state) benchmark::DoNotOptimize(read_recording(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadSixChannel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
