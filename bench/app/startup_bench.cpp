// Time from starting the program to its first presented frame, measured two ways: from the
// parent's fork to the program's report (the whole cost a user waits for), and the program's
// own reading from the start of main. Run under xvfb-run.

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

namespace {

// Runs the program once in a fresh home folder; returns the milliseconds it reported.
double start_program_once() {
  static const std::filesystem::path home =
      std::filesystem::temp_directory_path() / "trazzo_startup_bench_home";
  std::filesystem::create_directories(home);
  const std::string command = "HOME='" + home.string() +
                              "' TRAZZO_EXIT_AFTER_FIRST_FRAME=1 '" TRAZZO_PROGRAM "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot start the program");
  std::array<char, 256> line{};
  double reported = -1;
  while (fgets(line.data(), line.size(), pipe.get()))
    if (std::sscanf(line.data(), "first_frame_ms %lf", &reported) == 1) break;
  return reported;
}

void BM_ProcessStartToFirstFrame(benchmark::State& state) {
  double reported_total = 0;
  for (auto _ : state) {
    const double reported = start_program_once();
    if (reported < 0) {
      state.SkipWithError("the program reported no frame (no display?)");
      return;
    }
    reported_total += reported;
  }
  state.counters["main_to_first_frame_ms"] =
      reported_total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProcessStartToFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
