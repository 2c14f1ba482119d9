// A flood of messages over a heavy tab: the workspace of the lines benchmark (a cell of 5,000
// horizontal lines shown) in the program's window wired as the program does, and an add-on that
// posts one toast of a new text every 16 ms for 6 s. The program's own frame loop runs meanwhile
// without input. Run under xvfb-run.
//
// Counters: longest_frame_ms (the longest time between two frames drawn while the add-on
// posts, the time the window showed one picture), longest_pass_ms (the longest pass of the
// frame loop), frames (drawn while it posts), messages (posted), toasts_max (toasts on screen
// at most at once), largest_count (the largest count a toast showed), longest_build_ms and
// median_build_ms (the items' build of a drawn frame: from the new frame to its draw data).
// Goal: longest_frame_ms near the frame time of the tab at rest.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "addons/runner.hpp"
#include "app/hlines_workspace.hpp"
#include "core/logging.hpp"
#include "core/span_trace.hpp"
#include "gui/toasts.hpp"

namespace {

namespace fs = std::filesystem;
using namespace trazzo;
using Clock = std::chrono::steady_clock;

constexpr int messages = 375;  // 6 s at one every 16 ms

fs::path flood_addon(const fs::path& folder) {
  const fs::path script = folder / "toast_flood.py";
  std::ofstream(script) << "ADDON_NAME = 'Toast flood'\n"
                           "import time\n"
                           "def run(vexo):\n"
                           "    for k in range("
                        << messages
                        << "):\n"
                           "        vexo.ui.notify('Step %d of the flood' % k)\n"
                           "        time.sleep(0.016)\n";
  return script;
}

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void BM_ToastFloodOverATabOfManyLines(benchmark::State& state) {
  spdlog::set_level(spdlog::level::warn);
  const fs::path folder = bench::bench_folder("toast_flood_bench");
  const fs::path file = bench::hlines_workspace(folder);
  const fs::path script = flood_addon(folder);
  bench::Session session("toast_flood_bench", bench::Session::Wiring::program);
  std::atomic<bool> finished{false};
  const core::ScopedLogObserver observer([&](const core::LogRecord& record) {
    if (record.message.find("Add-on finished: Toast flood") != std::string::npos ||
        record.message.find("Add-on 'Toast flood'") != std::string::npos)
      finished = true;
  });
  double longest_frame_ms = 0, longest_pass_ms = 0, rest_frame_ms = 0;
  std::vector<double> builds_ms;
  std::uint64_t frames = 0;
  std::size_t toasts_max = 0;
  int largest_count = 0;
  for (auto _ : state) {
    bench::show_hlines_tab(session, file);
    session.passes(20);
    for (int i = 0; i < 10; ++i) {
      session.viewport().request_frames(1);
      const auto pass_start = Clock::now();
      session.passes(1);
      rest_frame_ms = std::max(rest_frame_ms, ms_between(pass_start, Clock::now()));
    }
    finished = false;
    core::span_trace::start();
    addons::run_addon(script);
    const std::uint64_t first_frame = session.viewport().frame_count();
    auto last_frame = Clock::now();
    const auto give_up = Clock::now() + std::chrono::seconds(120);
    while (!finished && Clock::now() < give_up) {
      const std::uint64_t before = session.viewport().frame_count();
      const auto pass_start = Clock::now();
      session.passes(1);
      const auto pass_end = Clock::now();
      longest_pass_ms = std::max(longest_pass_ms, ms_between(pass_start, pass_end));
      if (session.viewport().frame_count() != before) {
        longest_frame_ms = std::max(longest_frame_ms, ms_between(last_frame, pass_end));
        last_frame = pass_end;
      }
      const auto toasts = gui::toasts().toasts();
      std::size_t on_screen = 0;
      for (const auto& toast : toasts) {
        if (toast->state != gui::ToastState::measuring && toast->state != gui::ToastState::dead)
          ++on_screen;
        largest_count = std::max(largest_count, toast->count);
      }
      toasts_max = std::max(toasts_max, on_screen);
    }
    frames = session.viewport().frame_count() - first_frame;
    for (const auto& span : core::span_trace::stop())
      if (span.name == "draw items") builds_ms.push_back(ms_between(span.begin, span.end));
  }
  std::sort(builds_ms.begin(), builds_ms.end());
  state.counters["longest_frame_ms"] = longest_frame_ms;
  state.counters["longest_pass_ms"] = longest_pass_ms;
  state.counters["rest_frame_ms"] = rest_frame_ms;
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["messages"] = messages;
  state.counters["toasts_max"] = static_cast<double>(toasts_max);
  state.counters["largest_count"] = largest_count;
  state.counters["longest_build_ms"] = builds_ms.empty() ? 0 : builds_ms.back();
  state.counters["median_build_ms"] = builds_ms.empty() ? 0 : builds_ms[builds_ms.size() / 2];
}
BENCHMARK(BM_ToastFloodOverATabOfManyLines)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
