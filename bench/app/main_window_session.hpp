#pragma once
// The program's main window in a temporary home, driven through the program's frame loop by
// a benchmark: input comes through the viewport's input hook and asks for frames as the
// window system's callbacks would. Wired as the program wires its window (toasts and live
// services) when asked. Run under xvfb-run.

#include <sys/resource.h>

#include <array>
#include <cfloat>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/frame_hooks.hpp"
#include "app/main_window.hpp"
#include "app/program_wiring.hpp"
#include "core/paths.hpp"
#include "core/preferences.hpp"
#include "core/workspace_state.hpp"
#include "gui/appearance.hpp"
#include "gui/context.hpp"
#include "gui/popups.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "live/live_source.hpp"
#include "live/ui/services.hpp"
#include "loaders/loading_queue.hpp"
#include "perf/queue_instrumentation.hpp"
#include "platform/memory.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"

namespace trazzo::bench {

// A folder in the system's temporary folder where benchmark `name` keeps its files between runs.
inline std::filesystem::path bench_folder(const std::string& name) {
  const auto folder = std::filesystem::temp_directory_path() / ("trazzo_" + name);
  std::filesystem::create_directories(folder);
  return folder;
}

inline double process_cpu_seconds() {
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
  using Clock = std::chrono::steady_clock;

  enum class Wiring { main_window, program };

  // `name` names the temporary home and the window title.
  explicit Session(const std::string& name, Wiring wiring = Wiring::main_window)
      : wiring_(wiring),
        home_(std::filesystem::temp_directory_path() / ("trazzo_" + name + "_home")),
        context_(make_context(home_, name)),
        appearance_(),
        program_hooks_(context_->viewport().frame_hooks().attach(
            app::program_frame_hooks(context_->viewport()))) {
    perf::instrument_executor(context_->queue());  // as the program does
    platform::return_large_blocks_to_system();
    gui::Viewport& viewport = context_->viewport();
    viewport.theme = appearance_.main_theme();
    viewport.wait_for_input = true;
    gui::popup_registry().set_host(viewport.root());
    gui::popup_registry().viewport_size = [&viewport] { return viewport.size(); };
    if (wiring_ == Wiring::program)
      app::wire_program_window(*context_, appearance_);
    else
      app::create_main_ui(*context_, appearance_);
    core::workspace_state().reset_new();
    viewport.set_input_override([this](ImGuiIO& io) {
      io.MousePos = pointer_;
      io.MouseDown[0] = buttons_[0];
      io.MouseDown[1] = buttons_[1];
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

  ~Session() {
    if (wiring_ != Wiring::program) return;
    live::shutdown_live();
    live::set_live_services({});
    gui::toasts().detach();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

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
  // `button`: 0 the left, 1 the right.
  void press(bool down, int button = 0) {
    buttons_.at(static_cast<std::size_t>(button)) = down;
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

  // Loads one data file and opens its row (a click on its header) until its series rows show.
  std::shared_ptr<sidebar::FileWidget> load_and_open(const std::filesystem::path& path) {
    loaders::load_timeseries_data({path});
    passes_until([&] { return files().size() == 1 && !loaders::file_queue().is_loading(); }, 600,
                 "the file to load");
    passes_until(
        [&] {
          const auto file = files().front();
          if (!file->series_rows().empty() && file->series_rows().front()->state().visible)
            return true;
          if (!file->is_open()) {
            move({file->state().rect.min.x + 80, file->state().rect.center().y});
            press(true);
            press(false);
          }
          passes(5);
          return false;
        },
        60, "the series rows to show");
    return files().front();
  }

  std::vector<std::shared_ptr<sidebar::FileWidget>> files() const {
    std::vector<std::shared_ptr<sidebar::FileWidget>> out;
    for (const auto& child : sidebar::selection().file_area()->children())
      if (auto file = std::dynamic_pointer_cast<sidebar::FileWidget>(child)) out.push_back(file);
    return out;
  }
  std::shared_ptr<plotting::PlotTab> grid() const {
    return plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  }
  plotting::PlotCell& cell() const { return *grid()->plot_list().at(0); }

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
  static std::unique_ptr<gui::Context> make_context(const std::filesystem::path& home,
                                                    const std::string& name) {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    core::set_home_folder_override(home);
    core::preferences().set("perf_overlay", true);
    core::preferences().set("experimental_features_enabled", true);
    return std::make_unique<gui::Context>(
        gui::ViewportOptions{.title = "Trazzo " + name, .width = 1280, .height = 800});
  }

  Wiring wiring_;
  std::filesystem::path home_;
  std::unique_ptr<gui::Context> context_;
  gui::Appearance appearance_;
  gui::FrameHookList::Attachment program_hooks_;
  ImVec2 pointer_{-FLT_MAX, -FLT_MAX};
  std::array<bool, 2> buttons_{};
  float wheel_ = 0;
  int wakes_ = 0;
  std::uint64_t last_wake_frame_ = 0;
};

}  // namespace trazzo::bench
