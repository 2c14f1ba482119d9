// Damping analysis of a long window and FFTs of a power-of-two and a prime length.
#include <cmath>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "analysis/dft.hpp"
#include "analysis/matrix_pencil.hpp"
#include "analysis/query_calculations.hpp"

namespace {

using trazzo::analysis::analyze_damping_modes;
using trazzo::analysis::compute_fft;
using trazzo::analysis::compute_fft_spectrum;
using trazzo::analysis::rfft;

struct Signal {
  std::vector<double> t, y;
};

// Two damped modes plus a small ripple, sampled at 1 kHz.
Signal signal(std::size_t n) {
  Signal s{std::vector<double>(n), std::vector<double>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * 1e-3;
    s.t[i] = t;
    s.y[i] = 50.0 + std::exp(-0.02 * t) * std::cos(2 * std::numbers::pi * 0.7 * t) +
             0.3 * std::exp(-0.05 * t) * std::cos(2 * std::numbers::pi * 1.9 * t + 0.5) +
             0.01 * std::sin(2 * std::numbers::pi * 60.0 * t);
  }
  return s;
}

void BM_DampingAnalysis(benchmark::State& state) {
  spdlog::set_level(spdlog::level::info);
  const auto s = signal(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(analyze_damping_modes(s.y, s.t));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DampingAnalysis)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Unevenly spaced: every 50th sample missing, so the window is resampled first.
void BM_DampingAnalysisUneven(benchmark::State& state) {
  auto s = signal(static_cast<std::size_t>(state.range(0)));
  Signal uneven;
  for (std::size_t i = 0; i < s.t.size(); ++i) {
    if (i % 50 == 7) continue;
    uneven.t.push_back(s.t[i]);
    uneven.y.push_back(s.y[i]);
  }
  for (auto _ : state) benchmark::DoNotOptimize(analyze_damping_modes(uneven.y, uneven.t));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DampingAnalysisUneven)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_Rfft(benchmark::State& state) {
  const auto s = signal(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(rfft(s.y));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Rfft)->Arg(1 << 20)->Arg(999'983)->Unit(benchmark::kMillisecond);

void BM_ComputeFft(benchmark::State& state) {
  const auto s = signal(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(compute_fft(s.t, s.y));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ComputeFft)->Arg(1 << 20)->Arg(999'983)->Unit(benchmark::kMillisecond);

void BM_ComputeFftSpectrum(benchmark::State& state) {
  const auto s = signal(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(compute_fft_spectrum(s.t, s.y));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ComputeFftSpectrum)->Arg(1 << 20)->Arg(999'983)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
