#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "cws_support.hpp"
#include "frame_builder.hpp"
#include "live/c37118/stream.hpp"
#include "live/csv_recorder.hpp"
#include "live/cws.hpp"
#include "live/live_buffer.hpp"
#include "live/live_source.hpp"
#include "support/peak_memory.hpp"

using namespace trazzo::live;

namespace {

std::vector<std::string> channel_names(std::size_t n) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back("ch" + std::to_string(i));
  return names;
}

// Rows per second appended one at a time, a 10-minute window at 60 frames/s (the buffer
// compacts as it rolls).
void AppendRows(benchmark::State& state) {
  const auto ncols = static_cast<std::size_t>(state.range(0));
  LiveBuffer buffer(channel_names(ncols), 600, 1.0 / 60);
  std::vector<double> row(ncols, 1.5);
  double t = 1.7e9;
  for (auto _ : state) {
    buffer.append(t, row);
    t += 1.0 / 60;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AppendRows)->Arg(4)->Arg(20)->Arg(100);

// A peer that claims 50 frames/s and floods 17 million frames of 16 channels, far faster than
// the ten-minute window expects: the buffer holds to its default byte budget (peak_mb).
void FloodHeldToTheBudget(benchmark::State& state) {
  constexpr std::size_t frames = 17'000'000;
  double peak_mb = 0;
  for (auto _ : state) {
    const trazzo::test::PeakMemory memory;
    LiveBuffer buffer(channel_names(16), 600, 1.0 / 50);
    std::vector<double> row(16, 1.5);
    for (std::size_t i = 0; i < frames; ++i)
      buffer.append(1.7e9 + static_cast<double>(i) * 1e-6, row);
    peak_mb = std::max(peak_mb, memory.grown_mb());
    benchmark::DoNotOptimize(buffer.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
  state.counters["peak_mb"] = peak_mb;
  state.counters["budget_mb"] = static_cast<double>(LiveBuffer::default_byte_budget >> 20);
}
BENCHMARK(FloodHeldToTheBudget)->Unit(benchmark::kMillisecond)->Iterations(1);

// Samples per second appended in waveform blocks of 400 sample sets (100 ms at 4 kHz).
void AppendBlocks(benchmark::State& state) {
  const auto ncols = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t sets = 400;
  LiveBuffer buffer(channel_names(ncols), 60, 1.0 / 4000);
  std::vector<double> frac(sets);
  for (std::size_t i = 0; i < sets; ++i) frac[i] = static_cast<double>(i) / 4000;
  std::vector<double> block(ncols * sets, 2.5);
  std::int64_t soc = 1'700'000'000;
  double shift = 0;
  for (auto _ : state) {
    std::vector<double> f(frac);
    for (double& v : f) v += shift;
    buffer.append_block(soc, f, block);
    shift += 0.1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sets));
}
BENCHMARK(AppendBlocks)->Arg(8)->Arg(32);

// Rows per second of a peer that sends a flood of 64 rows at one instant again and again: each
// copy of a row the table holds is dropped.
void DropAFloodSentAgain(benchmark::State& state) {
  const auto ncols = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t rows = 64;
  LiveBuffer buffer(channel_names(ncols), 600, 1.0 / 50);
  const std::vector<double> frac(rows, 0.5);
  const std::vector<double> block(ncols * rows, 2.5);
  buffer.append_block(1'700'000'000, frac, block);
  for (auto _ : state) buffer.append_block(1'700'000'000, frac, block);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
}
BENCHMARK(DropAFloodSentAgain)->Arg(8)->Arg(32);

// Whole C37.118 data frames per second: decode, route to the device's stream and append.
void DecodeFramesIntoTheBuffer(benchmark::State& state) {
  c37118::testing::PmuSpec pmu;
  pmu.station = "PMU";
  pmu.idcode = 1;
  pmu.format = 0x0F;
  pmu.phasors = {{"VA", 0},          {"VB", 0},          {"VC", 0},
                 {"IA", 0x01000000}, {"IB", 0x01000000}, {"IC", 0x01000000}};
  auto cfg = std::make_shared<const c37118::StreamConfig>(
      c37118::parse_config(c37118::testing::config_frame(1, {pmu}, 60)));
  ConnectionSettings settings;
  settings.local_time = false;
  auto source = LivePmuSource::create(settings, 10);
  source->on_config(cfg);
  std::vector<c37118::Bytes> frames;
  for (std::uint32_t i = 0; i < 3600; ++i) {
    c37118::testing::Writer body;
    body.u16(0);
    for (std::size_t k = 0; k < 2 * pmu.phasors.size() + 2; ++k)
      body.f32(1.5f + static_cast<float>(k));
    frames.push_back(c37118::testing::finish_frame(c37118::FRAME_DATA, 1, 1, 1'700'000'000 + i / 60,
                                                   (i % 60) * 16666, body.bytes));
  }
  std::size_t next = 0;
  std::uint32_t lap = 0;
  for (auto _ : state) {
    auto values = c37118::parse_data(frames[next], *cfg);
    values.timestamp += 60.0 * lap;
    source->on_data(cfg, values);
    if (++next == frames.size()) {
      next = 0;
      ++lap;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DecodeFramesIntoTheBuffer);

// Peers at 30 frames/s whose stamps repeat, glitch, slow down or wander, decoded and received
// for 75 s of stream time (fed as fast as they decode) with "Keep last" 10 min: the rows the
// live window keeps (rows_kept, gap rows among them) against the frames sent and the distinct
// frames. 0: every 20 s the last second's frames once more, byte for byte; 1: every 20 s two
// frames in a row stamped a year ahead; 2: 10 frames/s from 20 s on, the configuration
// unchanged; 3: stamps up to 0.7 periods either way off the grid and every 97th frame lost, for
// 300 s: the gap rows between the frames either side of a loss (gap_rows_placed), the losses
// with none there (losses_bridged), and the losses whose place the stamps tell (losses_told)
// with the gap rows placed among them.
void PeersWhoseStampsRepeatOrGlitch(benchmark::State& state) {
  const auto peer = state.range(0);
  constexpr std::uint32_t rate = 30;
  const double stream_s = peer == 3 ? 300 : 75;
  c37118::testing::PmuSpec pmu;
  pmu.station = "PMU";
  pmu.idcode = 1;
  pmu.format = 0x0F;
  pmu.phasors = {{"VA", 0}};
  const auto cfg = std::make_shared<const c37118::StreamConfig>(
      c37118::parse_config(c37118::testing::config_frame(1, {pmu}, rate)));
  // The frames as sent, each a stamp in microseconds and a value.
  std::vector<c37118::Bytes> sent;
  std::size_t distinct = 0;
  const auto frame = [&](std::uint64_t micros, float value) {
    c37118::testing::Writer body;
    body.u16(0);
    for (int k = 0; k < 4; ++k) body.f32(value + static_cast<float>(k));
    return c37118::testing::finish_frame(
        c37118::FRAME_DATA, 1, 1, static_cast<std::uint32_t>(micros / 1'000'000),
        static_cast<std::uint32_t>(micros % 1'000'000), body.bytes);
  };
  const std::uint64_t start = 1'700'000'000'000'000;
  const std::uint64_t year = 365ull * 86400 * 1'000'000;
  std::uint64_t at = start;
  std::minstd_rand noise(97);
  std::uniform_real_distribution<double> either_way(-0.7, 0.7);
  std::vector<std::uint32_t> lost;
  std::vector<double> off;  // each frame's periods off the grid
  for (std::uint32_t k = 0; at < start + static_cast<std::uint64_t>(stream_s * 1e6); ++k) {
    const bool slowed = peer == 2 && k >= 20 * rate;
    const bool ahead = peer == 1 && k % (20 * rate) >= 20 * rate - 2;
    off.push_back(peer == 3 ? either_way(noise) : 0);
    // As an unsigned amount that wraps: added to the stamp it moves it either way.
    const auto wander = static_cast<std::uint64_t>(std::llround(off.back() * 1e6 / rate));
    if (peer == 3 && k % 97 == 96) {
      lost.push_back(k);
      at += 1'000'000 / rate;
      continue;
    }
    sent.push_back(frame(at + (ahead ? year : 0) + wander, static_cast<float>(k)));
    ++distinct;
    if (peer == 0 && (k + 1) % (20 * rate) == 0) {
      const std::vector<c37118::Bytes> again(sent.end() - rate, sent.end());
      sent.insert(sent.end(), again.begin(), again.end());
    }
    at += (slowed ? 3 : 1) * 1'000'000 / rate;
  }
  // Losses whose place the stamps tell: the frame after the loss lies too late to be the lost
  // one come early, and the frame before it too early to be the next one come late.
  const auto told = [&](std::uint32_t k) { return off[k + 1] > -0.3 && off[k - 1] < 0.3; };
  std::size_t rows = 0, gap_rows = 0, placed = 0, bridged = 0, placed_told = 0;
  std::int64_t dropped = 0;
  for (auto _ : state) {
    ConnectionSettings settings;
    settings.local_time = false;
    auto source = LivePmuSource::create(settings, 10);
    source->on_config(cfg);
    for (const c37118::Bytes& bytes : sent) source->on_data(cfg, c37118::parse_data(bytes, *cfg));
    const LiveBuffer& buffer = source->all_streams().front()->buffer();
    const auto snap = buffer.snapshot();
    rows = snap.rows();
    // The frame of each row but the gap rows, and whether a gap row went before it.
    std::vector<double> kept;
    std::vector<bool> after_gap;
    gap_rows = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      const double value = snap.data[i];
      if (std::isnan(value)) {
        ++gap_rows;
      } else {
        after_gap.push_back(!kept.empty() && std::isnan(snap.data[i - 1]));
        kept.push_back(value);
      }
    }
    // A loss is told where the rows of the frames either side of it have a gap row between.
    placed = bridged = placed_told = 0;
    for (const std::uint32_t k : lost) {
      const auto next = std::upper_bound(kept.begin(), kept.end(), static_cast<double>(k));
      if (next == kept.begin() || next == kept.end()) continue;
      const bool gap = after_gap[static_cast<std::size_t>(next - kept.begin())];
      (gap ? placed : bridged) += 1;
      placed_told += gap && told(k);
    }
    dropped = buffer.dropped_out_of_order.load();
    source->close();
  }
  static const char* const peers[] = {"last second again every 20 s", "two frames a year ahead",
                                      "30 then 10 frames/s",
                                      "0.7 periods off the grid, every 97th lost"};
  state.SetLabel(peers[peer]);
  state.counters["frames_sent"] = static_cast<double>(sent.size());
  state.counters["distinct_frames"] = static_cast<double>(distinct);
  state.counters["rows_kept"] = static_cast<double>(rows);
  state.counters["gap_rows"] = static_cast<double>(gap_rows);
  state.counters["dropped"] = static_cast<double>(dropped);
  if (peer == 3) {
    state.counters["losses"] = static_cast<double>(lost.size());
    state.counters["gap_rows_placed"] = static_cast<double>(placed);
    state.counters["losses_bridged"] = static_cast<double>(bridged);
    state.counters["losses_told"] =
        static_cast<double>(std::count_if(lost.begin(), lost.end(), told));
    state.counters["gap_rows_placed_told"] = static_cast<double>(placed_told);
  }
}
BENCHMARK(PeersWhoseStampsRepeatOrGlitch)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Ten minutes of a 60 frames/s stream of 20 channels, its stamps up to 0.7 periods either way
// off the grid and every 97th frame lost, appended while a table of the window is held from one
// 10 Hz refresh to the next, as the live file holds it: a NaN row found late before rows such a
// table shows moves the window to new arrays.
void AppendWanderingRowsUnderAHeldTable(benchmark::State& state) {
  constexpr int rate = 60;
  constexpr int frames = 600 * rate;
  std::minstd_rand noise(97);
  std::uniform_real_distribution<double> either_way(-0.7, 0.7);
  std::vector<double> stamps;
  for (int k = 0; k < frames; ++k)
    if (k % 97 != 96) stamps.push_back(1.7e9 + (k + either_way(noise)) / rate);
  std::vector<double> row(20, 1.5);
  std::int64_t gaps = 0;
  for (auto _ : state) {
    LiveBuffer buffer(channel_names(20), 600, 1.0 / rate);
    LiveBuffer::Window table;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
      buffer.append(stamps[i], row);
      if (i % (rate / 10) == 0) table = buffer.window();
    }
    gaps = buffer.gaps.load();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(stamps.size()));
  state.counters["gap_rows"] = static_cast<double>(gaps);
}
BENCHMARK(AppendWanderingRowsUnderAHeldTable)->Unit(benchmark::kMillisecond);

// SEL CWS data packets (400 sets of 8 channels) decoded and appended.
void DecodeCwsPacketsIntoTheBuffer(benchmark::State& state) {
  const cws::CwsConfig cfg(1, "G", 4000, std::vector<double>(8, 0.01), {});
  LiveBuffer buffer(cfg.columns(), 60, cfg.sample_period());
  std::vector<std::int32_t> raw(400 * 8);
  std::iota(raw.begin(), raw.end(), 0);
  std::int64_t ns = 1'700'000'000'000'000'000;
  for (auto _ : state) {
    const cws::Block block = cfg.decode(cws::testing::data_packet(1, ns, raw));
    buffer.append_block(block.soc, block.frac, block.values);
    ns += 100'000'000;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 400));
}
BENCHMARK(DecodeCwsPacketsIntoTheBuffer);

// What the updater copies each tick: a snapshot of a full 10-minute window of 20 channels.
void SnapshotWindow(benchmark::State& state) {
  LiveBuffer buffer(channel_names(20), 600, 1.0 / 60);
  std::vector<double> row(20, 1.0);
  for (int i = 0; i < 36000; ++i) buffer.append(1.7e9 + i / 60.0, row);
  for (auto _ : state) benchmark::DoNotOptimize(buffer.snapshot());
  state.SetItemsProcessed(state.iterations() * 36000);
}
BENCHMARK(SnapshotWindow);

// Rows per second a recording writes (to /dev/null, so only formatting and buffering count).
void RecordRows(benchmark::State& state) {
  CsvRecorder recorder("/dev/null", channel_names(20));
  std::vector<double> row(20, 132001.5);
  double t = 1.7e9;
  for (auto _ : state) {
    recorder.write(t, row);
    t += 1.0 / 60;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RecordRows);

}  // namespace
