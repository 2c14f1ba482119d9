// Frame time of the sidebar tree with one open file of 10,000 series rows, in a real window
// (needs a display; run under xvfb-run). "virtual" registers the file area with the virtual
// list, whose ticks the frame loop runs around each frame as in the program; "full" draws the
// same tree without the virtual list, every row shown. First argument 0: the view scrolled to the
// middle and still; 1: scrolling by a few rows every frame. Second argument: the number of rows
// (0 gives the cost of the window without any row). The time is that of the frame without
// presenting it (the swap waits for the display). Counters: rows on screen and rows shown
// (walked by the item layer) per frame.

#include <benchmark/benchmark.h>

#include <chrono>

#include <imgui_internal.h>

#include "gui/context.hpp"
#include "gui/virtual_list.hpp"
#include "gui/window.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"

namespace {

using namespace trazzo;

files::FileModelPtr model_with_columns(std::size_t count) {
  std::vector<data::Field> fields;
  fields.push_back({"__index__", std::make_shared<data::Column>(std::vector<double>{0.0, 1.0})});
  for (std::size_t i = 0; i < count; ++i)
    fields.push_back(
        {"ch" + std::to_string(i), std::make_shared<data::Column>(std::vector<float>{1.0f, 2.0f})});
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<data::Dataset>(std::move(fields));
  return model;
}

struct Sidebar {
  Sidebar(bool virtualised, std::size_t row_count)
      : context(gui::ViewportOptions{.title = "sidebar bench", .width = 1280, .height = 800}) {
    auto window = context.viewport().root().add<gui::Window>("Main");
    window->primary = true;
    auto column = window->add<gui::ChildWindow>("sidebar");
    column->size = {300, 0};
    area = column->add<gui::ChildWindow>("file_area");
    sidebar::selection().set_file_area(area);
    file = sidebar::open_file_row("big.csv", model_with_columns(row_count));
    file->set_open(true);
    if (virtualised) gui::register_container(context.viewport(), area, true);
    frame(8);
  }

  void frame(int count = 1) {
    for (int i = 0; i < count; ++i) {
      context.queue().run_pending();
      context.loop().frame();
    }
  }
  ImGuiWindow* area_window() const {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
      if ((window->Flags & ImGuiWindowFlags_ChildWindow) &&
          window->Pos.y == area->state().rect.min.y &&
          window->Size.y == area->state().rect.height())
        return window;
    return nullptr;
  }
  int rows_drawn() const {
    int n = 0;
    for (const auto& row : file->series_rows()) n += row->state().visible ? 1 : 0;
    return n;
  }
  int rows_walked() const {
    int n = 0;
    for (const auto& row : file->series_rows()) n += gui::drawn(*row) ? 1 : 0;
    return n;
  }

  gui::Context context;
  std::shared_ptr<gui::ChildWindow> area;
  std::shared_ptr<sidebar::FileWidget> file;
};

void run(benchmark::State& state, bool virtualised) {
  Sidebar sidebar(virtualised, static_cast<std::size_t>(state.range(1)));
  ImGuiWindow* window = sidebar.area_window();
  if (!window) {
    state.SkipWithError("no file area window");
    return;
  }
  float y = window->ScrollMax.y / 2;
  ImGui::SetScrollY(window, y);
  sidebar.frame(8);
  const bool scrolling = state.range(0) != 0;
  for (auto _ : state) {
    if (scrolling) {
      y += 57;
      if (y > window->ScrollMax.y) y = 0;
      ImGui::SetScrollY(window, y);
    }
    const auto start = std::chrono::steady_clock::now();
    sidebar.frame();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(spent.count() - sidebar.context.viewport().metrics().presenting_s);
  }
  state.counters["rows_visible"] = sidebar.rows_drawn();
  state.counters["rows_shown"] = sidebar.rows_walked();
}

void BM_SidebarFrameVirtual(benchmark::State& state) { run(state, true); }
void BM_SidebarFrameFull(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_SidebarFrameVirtual)
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarFrameFull)
    ->Args({0, 0})
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
