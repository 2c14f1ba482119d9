#include <benchmark/benchmark.h>

#include "frame_builder.hpp"
#include "live/c37118/stream.hpp"

using namespace trazzo::live::c37118;

namespace {

// A three-phase PMU with float phasors, as a typical 60 frames/s stream sends it.
testing::PmuSpec three_phase() {
  testing::PmuSpec pmu;
  pmu.format = 0x0F;
  pmu.phasors = {{"VA", 0},          {"VB", 0},          {"VC", 0},
                 {"IA", 0x01000000}, {"IB", 0x01000000}, {"IC", 0x01000000}};
  pmu.digital_words = {{"BRK"}};
  return pmu;
}

Bytes data_frame(const StreamConfig& cfg) {
  testing::Writer body;
  for (const auto& pmu : cfg.pmus) {
    body.u16(0);
    for (std::size_t k = 0; k < 2 * pmu.phasors.size() + 2; ++k) body.f32(1.5f);
    body.u16(1);
  }
  return testing::finish_frame(FRAME_DATA, 1, 1, 1'700'000'000, 0, body.bytes);
}

void SplitStream(benchmark::State& state) {
  const StreamConfig cfg = parse_config(testing::config_frame(1, {three_phase()}, 60));
  const Bytes frame = data_frame(cfg);
  Bytes stream;
  while (stream.size() < (1 << 20)) stream.insert(stream.end(), frame.begin(), frame.end());
  for (auto _ : state) {
    FrameReader reader;
    for (std::size_t at = 0; at < stream.size(); at += 1460) {
      benchmark::DoNotOptimize(reader.feed(
          ByteView(stream).subspan(at, std::min<std::size_t>(1460, stream.size() - at))));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(SplitStream);

void SplitFalseHeads(benchmark::State& state) {
  // Noise made of heads that announce 60000-byte frames.
  Bytes stream;
  while (stream.size() < (1 << 20)) stream.insert(stream.end(), {0xAA, 0x01, 0xEA, 0x60});
  for (auto _ : state) {
    FrameReader reader;
    benchmark::DoNotOptimize(reader.feed(stream));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(SplitFalseHeads);

void DecodeDataFrame(benchmark::State& state) {
  const StreamConfig cfg =
      parse_config(testing::config_frame(1, {three_phase(), three_phase()}, 60));
  const Bytes frame = data_frame(cfg);
  for (auto _ : state) benchmark::DoNotOptimize(parse_data(frame, cfg));
}
BENCHMARK(DecodeDataFrame);

}  // namespace

BENCHMARK_MAIN();
