// What a tab of many horizontal lines costs once it is shown: a workspace of two plot tabs, the
// second a cell of one series of 2,000 samples and 5,000 horizontal lines that label their
// crossings with it, opened by the program's main window; the user clicks the second tab and
// leaves the pointer still. Then 10 s without input on the program's own frame loop, measuring
// the UI thread's CPU time and the frames drawn. Run under xvfb-run. The workspace file is
// written once into the system's temporary folder and reused.
//
// The rest is measured twice: first with the performance readout off, as the program starts,
// then with it shown, since the readout draws frames of its own when it turns to "idle".
//
// Counters: show_s (from the click until every line shows), ui_cpu_s (the UI thread's CPU
// seconds in the 10 s at rest), ui_cpu_percent (the same over the 10 s), frames (drawn in the
// 10 s), last_frame_s (when the last of them was drawn), wakes (wake calls in the 10 s),
// frames_after_last_wake (as the idle benchmark counts them); the same with "readout_" before
// them for the rest with the readout shown. Goal: ui_cpu_percent near 0 and
// frames_after_last_wake 0.

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "app/hlines_workspace.hpp"
#include "core/preferences.hpp"
#include "perf/perf_hud.hpp"
#include "platform/thread.hpp"

namespace {

namespace fs = std::filesystem;
using namespace trazzo;

constexpr double rest_seconds = 10.0;

void BM_RestWithATabOfManyHorizontalLinesShown(benchmark::State& state) {
  spdlog::set_level(spdlog::level::warn);
  const fs::path file = bench::hlines_workspace(bench::bench_folder("lines_rest_bench"));
  bench::Session session("lines_rest_bench");
  const auto show_readout = [](bool shown) {
    core::preferences().set("perf_overlay", shown);
    perf::refresh_visibility();
  };
  show_readout(false);
  double show_s = 0;
  struct Measured {
    bench::Session::Rest rest;
    double ui_cpu_s = 0;
  };
  const auto rest_a_while = [&] {
    session.passes(10);
    const double cpu_start = platform::thread_cpu_seconds();
    Measured measured;
    measured.rest = session.rest(rest_seconds);
    measured.ui_cpu_s = platform::thread_cpu_seconds() - cpu_start;
    return measured;
  };
  Measured plain;
  Measured with_readout;
  for (auto _ : state) {
    show_s = bench::show_hlines_tab(session, file);
    plain = rest_a_while();
    show_readout(true);
    with_readout = rest_a_while();
  }
  state.counters["show_s"] = show_s;
  const auto count = [&](const std::string& prefix, const Measured& measured) {
    state.counters[prefix + "ui_cpu_s"] = measured.ui_cpu_s;
    state.counters[prefix + "ui_cpu_percent"] = 100.0 * measured.ui_cpu_s / rest_seconds;
    state.counters[prefix + "frames"] = static_cast<double>(measured.rest.frames);
    state.counters[prefix + "last_frame_s"] = measured.rest.last_frame_s;
    state.counters[prefix + "wakes"] = measured.rest.wakes;
    state.counters[prefix + "frames_after_last_wake"] =
        static_cast<double>(measured.rest.frames_after_last_wake);
  };
  count("", plain);
  count("readout_", with_readout);
}
BENCHMARK(BM_RestWithATabOfManyHorizontalLinesShown)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
