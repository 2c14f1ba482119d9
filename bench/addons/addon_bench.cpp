// What an add-on pays for crossing into the program: one adapter round trip (a plot's title,
// read on the UI thread while the add-on waits), a 10-million-row column reaching NumPy, and
// 100 or 342 series plotted from one add-on. The program's main window runs in a real window;
// the UI thread drains its queue as the frame loop does between frames.

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "addons/interpreter.hpp"
#include "app/addons_menu.hpp"
#include "app/main_window.hpp"
#include "core/paths.hpp"
#include "gui/appearance.hpp"
#include "gui/context.hpp"
#include "gui/popups.hpp"

namespace py = pybind11;
using namespace trazzo;

namespace {

struct Program {
  std::filesystem::path home = std::filesystem::temp_directory_path() / "trazzo_addons_bench";
  std::unique_ptr<gui::Context> context;
  std::unique_ptr<gui::Appearance> appearance;
  double render_seconds = 0;  // time the UI thread spent drawing frames, all runs together

  Program() {
    std::filesystem::create_directories(home);
    core::set_home_folder_override(home);
    context = std::make_unique<gui::Context>(
        gui::ViewportOptions{.title = "Trazzo add-on bench", .width = 1280, .height = 800});
    appearance = std::make_unique<gui::Appearance>(gui::themes_folder());
    gui::popup_registry().set_host(context->viewport().root());
    gui::popup_registry().viewport_size = [this] { return context->viewport().size(); };
    app::create_main_ui(*context, *appearance);
    addons::start_interpreter();
  }

  // Runs `source` on an add-on thread while this (the UI) thread serves the UI queue and draws a
  // frame every 16 ms; returns the seconds the add-on reported in `elapsed`.
  double run_addon_code(const std::string& source) {
    std::atomic<bool> done{false};
    double elapsed = 0;
    std::thread addon([&] {
      addons::wait_for_interpreter();
      {
        py::gil_scoped_acquire gil;
        py::dict scope = py::module_::import("__main__").attr("__dict__");
        py::exec(source, scope);
        elapsed = scope["elapsed"].cast<double>();
      }
      done = true;
    });
    auto next_frame = std::chrono::steady_clock::now() + std::chrono::milliseconds(16);
    while (!done) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= next_frame) {
        glfwPollEvents();
        context->viewport().render_frame();
        render_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - now).count();
        next_frame = std::chrono::steady_clock::now() + std::chrono::milliseconds(16);
      }
      context->queue().wait_and_run_until(std::min(next_frame, now + std::chrono::milliseconds(1)));
    }
    addon.join();
    return elapsed;
  }
};

Program& program() {
  static Program p;
  return p;
}

void BM_AdapterRoundTrip(benchmark::State& state) {
  auto& p = program();
  p.run_addon_code(
      "import time\nfrom api import Trazzo\nvexo = Trazzo()\nplot = "
      "vexo.active_plot\nplot.set_title('bench')\n"
      "elapsed = 0.0\n");
  constexpr int calls = 2000;
  for (auto _ : state) {
    const double seconds = p.run_addon_code(
        "t0 = time.perf_counter()\nfor _ in range(2000):\n    plot.title\nelapsed = "
        "time.perf_counter() - t0\n");
    state.SetIterationTime(seconds / calls);
  }
}
BENCHMARK(BM_AdapterRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

void BM_SeriesYOfTenMillionRows(benchmark::State& state) {
  auto& p = program();
  p.run_addon_code(
      "import numpy as np, time\nfrom api import Trazzo\nvexo = Trazzo()\nn = 10_000_000\n"
      "big = vexo.create_file('big', {'v': np.arange(n, dtype=np.float64)}, np.arange(n, "
      "dtype=np.float64))\n"
      "series = big.series[0]\n"
      // The sidebar builds the new file's preview on the UI thread first; let it settle.
      "time.sleep(1.0)\nelapsed = 0.0\n");
  for (auto _ : state) {
    const double seconds = p.run_addon_code(
        "t0 = time.perf_counter()\ny = series.y\nelapsed = time.perf_counter() - t0\n"
        "assert y.shape == (n,) and not y.flags.writeable\ndel y\n");
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_SeriesYOfTenMillionRows)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_SeriesOntoAPlot(benchmark::State& state) {
  auto& p = program();
  const std::string count = std::to_string(state.range(0));
  p.run_addon_code(
      "import numpy as np, time\nfrom api import Trazzo\nvexo = Trazzo()\nt = np.linspace(0.0, "
      "10.0, 10_000)\n"
      "wide = vexo.create_file('wide" +
      count + "', {f'v{i}': np.sin(t + i) for i in range(" + count + ")}, t)\nelapsed = 0.0\n");
  double drawing = 0, total = 0;
  for (auto _ : state) {
    const double rendered_before = p.render_seconds;
    const double seconds = p.run_addon_code(
        "plot = vexo.add_book().add_plot()\n"
        "t0 = time.perf_counter()\nfor s in wide.series:\n    plot.plot(s)\nelapsed = "
        "time.perf_counter() - t0\n"
        "assert len(plot.series) == " +
        count + "\n");
    state.SetIterationTime(seconds);
    drawing += p.render_seconds - rendered_before;
    total += seconds;
  }
  // The share of the time the UI thread spent drawing frames while the add-on waited for it.
  state.counters["drawing_share"] = total > 0 ? drawing / total : 0;
}
BENCHMARK(BM_SeriesOntoAPlot)
    ->Arg(100)
    ->Arg(342)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
