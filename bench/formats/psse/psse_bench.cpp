// Reading a PSS/E channel output file of 20 channels and 500,000 rows held in memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "formats/psse/out_file.hpp"

namespace {

using namespace trazzo::formats::psse;

constexpr int kChannels = 20;
constexpr int kRows = 500'000;

const std::vector<std::byte>& file_bytes() {
  static const std::vector<std::byte> bytes = [] {
    std::vector<std::byte> out(header_fixed_size + name_size * kChannels +
                               std::size_t{kRows} * (kChannels + 2) * 4 + trailer_size);
    std::memcpy(out.data(), "FuP_pHyS", 8);
    const float count = kChannels;
    std::memcpy(out.data() + 12, &count, 4);
    std::memset(out.data() + 20, ' ', name_size * kChannels);
    for (int c = 0; c < kChannels; ++c) out[20 + name_size * c] = std::byte('A' + c);
    float* row = reinterpret_cast<float*>(out.data() + header_fixed_size + name_size * kChannels);
    for (int r = 0; r < kRows; ++r, row += kChannels + 2) {
      for (int v = 0; v < kChannels + 2; ++v)
        row[v] = static_cast<float>(r) * 0.01f + static_cast<float>(v);
    }
    return out;
  }();
  return bytes;
}

void BM_ReadOutFile(benchmark::State& state) {
  const auto& bytes = file_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(OUTFileReader::read_to_table(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadOutFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
