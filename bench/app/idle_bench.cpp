// What the program costs at rest: the main window with three files of 2 million rows loaded,
// four lines of 2 million points plotted on two plot tabs, after pans, wheel zooms and a hover
// over the sidebar rows. Then 10 s without input on the program's own frame loop, measuring
// the process's CPU time (every thread) and the frames drawn. Input comes through the
// viewport's input hook and asks for frames as the window system's callbacks would. Run under
// xvfb-run. The data files are written once into the system's temporary folder and reused.
//
// Counters: idle_cpu_s (CPU seconds in the 10 s), frames (drawn in the 10 s), wakes (wake
// calls in the 10 s), last_frame_s (when the last frame of the 10 s was drawn),
// cpu_after_last_frame_s (CPU seconds from the last frame to the end),
// frames_after_last_wake (frames drawn after the one that served the last wake; after the
// first second when nothing woke the loop). Goal: idle_cpu_s under 0.1 and
// frames_after_last_wake 0.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/frame_hooks.hpp"
#include "app/main_window.hpp"
#include "core/paths.hpp"
#include "core/preferences.hpp"
#include "core/workspace_state.hpp"
#include "gui/appearance.hpp"
#include "gui/context.hpp"
#include "gui/popups.hpp"
#include "gui/ui_queue.hpp"
#include "perf/queue_instrumentation.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_widget.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/subplot_widget.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/loading_queue.hpp"
#include "sidebar/selection.hpp"

namespace {

using namespace trazzo;
using Clock = std::chrono::steady_clock;

constexpr std::size_t rows_per_file = 2'000'000;
constexpr double idle_seconds = 10.0;

std::filesystem::path data_folder() {
  const auto folder = std::filesystem::temp_directory_path() / "trazzo_idle_bench_data";
  std::filesystem::create_directories(folder);
  return folder;
}

std::filesystem::path data_file(const std::string& name, int seed) {
  const auto path = data_folder() / name;
  if (std::filesystem::exists(path)) return path;
  const auto partial = data_folder() / (name + ".part");
  {
    std::ofstream out(partial);
    out << "time,u,v,w\n";
    std::string line;
    for (std::size_t i = 0; i < rows_per_file; ++i) {
      const double t = static_cast<double>(i) * 1e-3;
      line.clear();
      fmt::format_to(std::back_inserter(line), "{:.3f},{:.4f},{:.4f},{}\n", t,
                     std::sin(t * (seed + 1)),
                     std::cos(t * 0.37 * (seed + 2)) + 0.01 * static_cast<double>(i % 97),
                     static_cast<int>(i % 13));
      out << line;
    }
  }
  std::filesystem::rename(partial, path);
  return path;
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The program's main window in a temporary home, driven through the program's frame loop.
class Session {
 public:
  Session()
      : home_(std::filesystem::temp_directory_path() / "trazzo_idle_bench_home"),
        context_(make_context(home_)),
        appearance_(),
        program_hooks_(context_->viewport().frame_hooks().attach(
            app::program_frame_hooks(context_->viewport()))) {
    perf::instrument_executor(context_->queue());  // as the program does
    gui::Viewport& viewport = context_->viewport();
    viewport.theme = appearance_.main_theme();
    viewport.wait_for_input = true;
    gui::popup_registry().set_host(viewport.root());
    gui::popup_registry().viewport_size = [&viewport] { return viewport.size(); };
    app::create_main_ui(*context_, appearance_);
    core::workspace_state().reset_new();
    viewport.set_input_override([this](ImGuiIO& io) {
      io.MousePos = pointer_;
      io.MouseDown[0] = button_;
      io.MouseWheel += wheel_;
      wheel_ = 0;
    });
    gui::ui::set_wake([this, &viewport] {
      ++wakes_;
      last_wake_frame_ = viewport.frame_count();
      viewport.request_frames(1);
      glfwPostEmptyEvent();
    });
    passes(20);
  }

  gui::Viewport& viewport() { return context_->viewport(); }

  void passes(int count) {
    for (int i = 0; i < count; ++i) context_->loop().pass();
  }
  // Input as the window system's callbacks deliver it: each change asks for three frames.
  void input() {
    viewport().request_frames(3);
    passes(3);
  }
  void move(ImVec2 pos) {
    pointer_ = pos;
    input();
  }
  void press(bool down) {
    button_ = down;
    input();
  }
  void wheel(float steps) {
    wheel_ = steps;
    input();
  }
  void drag(ImVec2 from, ImVec2 to, int steps = 10) {
    move(from);
    press(true);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      move({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    press(false);
  }
  template <class Done>
  void passes_until(Done done, double seconds, const char* what) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (Clock::now() > end) throw std::runtime_error(std::string("timed out: ") + what);
      viewport().request_frames(1);
      passes(1);
    }
  }

  std::vector<std::shared_ptr<sidebar::FileWidget>> files() const {
    std::vector<std::shared_ptr<sidebar::FileWidget>> out;
    for (const auto& child : sidebar::selection().file_area()->children())
      if (auto file = std::dynamic_pointer_cast<sidebar::FileWidget>(child)) out.push_back(file);
    return out;
  }
  std::shared_ptr<plotting::SubplotWidget> grid() const {
    return plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  }
  plotting::PlotWidget& cell() const { return *grid()->plot_list().at(0); }

  // Drags a series row onto the current tab's plot and waits for the line.
  void plot(const sidebar::SeriesWidget& row) {
    const std::size_t lines = plotting::plot_lines(cell()).size();
    drag(row.state().rect.center(), cell().state().rect.center());
    passes_until([&] { return plotting::plot_lines(cell()).size() == lines + 1; }, 60,
                 "a line to plot");
  }

  struct Rest {
    double cpu_s = 0;
    std::uint64_t frames = 0;
    int wakes = 0;
    double last_frame_s = 0;
    double cpu_at_last_frame_s = 0;
    std::uint64_t frames_after_last_wake = 0;
  };
  // Runs the loop for `seconds` without input.
  Rest rest(double seconds) {
    Rest out;
    const std::uint64_t first_frame = viewport().frame_count();
    wakes_ = 0;
    const auto start = Clock::now();
    const double cpu_start = process_cpu_seconds();
    std::uint64_t frames_after_first_second = 0;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
      const std::uint64_t before = viewport().frame_count();
      context_->loop().pass();
      if (viewport().frame_count() != before) {
        out.last_frame_s = std::chrono::duration<double>(Clock::now() - start).count();
        out.cpu_at_last_frame_s = process_cpu_seconds() - cpu_start;
        if (out.last_frame_s > 1.0) ++frames_after_first_second;
      }
    }
    out.cpu_s = process_cpu_seconds() - cpu_start;
    out.frames = viewport().frame_count() - first_frame;
    out.wakes = wakes_;
    if (wakes_ > 0) {
      const std::uint64_t served = last_wake_frame_ + 1;
      out.frames_after_last_wake =
          viewport().frame_count() > served ? viewport().frame_count() - served : 0;
    } else {
      out.frames_after_last_wake = frames_after_first_second;
    }
    return out;
  }

 private:
  static std::unique_ptr<gui::Context> make_context(const std::filesystem::path& home) {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    core::set_home_folder_override(home);
    core::preferences().set("perf_overlay", true);
    core::preferences().set("experimental_features_enabled", true);
    return std::make_unique<gui::Context>(
        gui::ViewportOptions{.title = "Trazzo idle bench", .width = 1280, .height = 800});
  }

  std::filesystem::path home_;
  std::unique_ptr<gui::Context> context_;
  gui::Appearance appearance_;
  gui::FrameHookList::Attachment program_hooks_;
  ImVec2 pointer_{-FLT_MAX, -FLT_MAX};
  bool button_ = false;
  float wheel_ = 0;
  int wakes_ = 0;
  std::uint64_t last_wake_frame_ = 0;
};

void BM_IdleAfterWork(benchmark::State& state) {
  const std::vector<std::filesystem::path> paths = {data_file("a.csv", 0), data_file("b.csv", 1),
                                                    data_file("c.csv", 2)};
  Session session;
  Session::Rest rest;
  for (auto _ : state) {
    sidebar::load_timeseries_data(paths);
    session.passes_until(
        [&] { return session.files().size() == 3 && !sidebar::file_queue().is_loading(); }, 120,
        "the files to load");
    auto files = session.files();
    for (auto& file : files) {
      session.move({file->state().rect.min.x + 80, file->state().rect.center().y});
      session.press(true);
      session.press(false);
      session.passes(3);
    }
    files = session.files();  // rows moved as files opened
    session.plot(*files[0]->series_rows()[0]);
    session.plot(*files[1]->series_rows()[0]);
    plotting::add_new_plot_tab(*app::main_window().plot_book_tab_bar.lock());
    session.passes(5);
    session.plot(*files[2]->series_rows()[0]);
    session.plot(*files[0]->series_rows()[1]);
    // Pans and wheel zooms on the plot of the second tab.
    const ImVec2 middle = session.cell().state().rect.center();
    for (int i = 0; i < 3; ++i) {
      session.drag(middle, {middle.x + 80, middle.y + 20});
      session.move(middle);
      session.wheel(1);
      session.wheel(-2);
    }
    // A hover down the sidebar rows, the pointer left on the last.
    for (const auto& file : files)
      for (const auto& row : file->series_rows()) session.move(row->state().rect.center());
    rest = session.rest(idle_seconds);
  }
  state.counters["idle_cpu_s"] = rest.cpu_s;
  state.counters["frames"] = static_cast<double>(rest.frames);
  state.counters["wakes"] = rest.wakes;
  state.counters["last_frame_s"] = rest.last_frame_s;
  state.counters["cpu_after_last_frame_s"] = rest.cpu_s - rest.cpu_at_last_frame_s;
  state.counters["frames_after_last_wake"] = static_cast<double>(rest.frames_after_last_wake);
}
BENCHMARK(BM_IdleAfterWork)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
