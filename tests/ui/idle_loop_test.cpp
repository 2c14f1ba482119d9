// The program at rest: with files loaded, file rows open, lines plotted on two plot tabs and the
// pointer moved around, the real frame loop draws no frame once the last input has been served.
// Frames are counted from the viewport's frame count over a number of loop passes.

#include <fstream>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>

#include <gtest/gtest.h>

#include "app/frame_hooks.hpp"
#include "app/main_window.hpp"
#include "core/clock.hpp"
#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
#include "gui/window.hpp"
#include "loaders/loading_queue.hpp"
#include "perf/perf_hud.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"
#include "support/scoped_preferences.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo {
namespace {

using sidebar::FileWidget;

// Time without a frame after which the loop counts as settled: longer than every wait the
// program has at rest (the counter's second before it reads "idle", a raster's longest hold).
constexpr double settled_after_s = 2.5;
constexpr double idle_span_s = 3.0;

class IdleLoopTest : public ui_test::MainWindowTest {
 protected:
  // The main window's series colours read this test's appearance: they end with the test.
  core::ScopedOverride<decltype(plotting::SeriesServices::series_colors)> colors_{
      core::app().services<plotting::SeriesServices>().series_colors};

  test::ScopedPreferences preferences_{{"perf_overlay", true},
                                       {"experimental_features_enabled", true}};

  IdleLoopTest() {
    show_main_window();
    // The program's own loop waits in real time for what the clock brings due.
    ui.clock().run_in_real_time();
    ui.viewport().wait_for_input = true;
    ui.frame(3);
  }
  void TearDown() override {
    EXPECT_TRUE(ui.frames_until([] { return !loaders::file_queue().is_loading(); }, 20,
                                "the file queue to finish"));
    ui_test::MainWindowTest::TearDown();
  }

  std::filesystem::path write_csv(const std::string& name) {
    const auto path = home.path() / name;
    std::ofstream out(path);
    out << "time,u,v,w\n";
    for (int i = 0; i < 2000; ++i)
      out << i * 0.01 << "," << (i % 50) * 0.1 << "," << (i % 7) << "," << -i << "\n";
    return path;
  }
  std::vector<std::shared_ptr<FileWidget>> files() const {
    std::vector<std::shared_ptr<FileWidget>> out;
    for (const auto& child : sidebar::selection().file_area()->children())
      if (auto file = std::dynamic_pointer_cast<FileWidget>(child)) out.push_back(file);
    return out;
  }
  void open(FileWidget& file) {
    ui.click({file.state().rect.min.x + 80, file.state().rect.center().y});
    ui.frame(2);
  }
  plotting::PlotCell& cell() {
    auto grid = plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
    return *grid->plot_list().at(0);
  }
  void plot(const sidebar::SeriesWidget& row, std::size_t lines_after) {
    ui.drag(row.state().rect.center(), cell().state().rect.center());
    ASSERT_TRUE(
        ui.frames_until([&] { return plotting::plot_lines(cell()).size() == lines_after; }));
  }

  // Runs loop passes until `quiet_s` of the clock went by without a frame (giving up after a
  // minute); whether that happened.
  bool settle(gui::FrameLoop& loop, double quiet_s = settled_after_s) {
    const double give_up = core::ui_now() + 60;
    double quiet_since = core::ui_now();
    while (core::ui_now() - quiet_since < quiet_s) {
      if (core::ui_now() > give_up) return false;
      const std::uint64_t before = ui.viewport().frame_count();
      loop.pass();
      if (ui.viewport().frame_count() != before) quiet_since = core::ui_now();
    }
    return true;
  }
  std::uint64_t frames_over_idle_span(gui::FrameLoop& loop) {
    const std::uint64_t before = ui.viewport().frame_count();
    for (const double end = core::ui_now() + idle_span_s; core::ui_now() < end;) loop.pass();
    return ui.viewport().frame_count() - before;
  }
  std::string counter_value() const { return std::string(perf::hud()->text()->display_label()); }
};

TEST_F(IdleLoopTest, WithFilesOpenLinesPlottedOnTwoTabsAndThePointerAtRestNoFrameIsDrawn) {
  loaders::load_timeseries_data({write_csv("a.csv"), write_csv("b.csv"), write_csv("c.csv")});
  ASSERT_TRUE(ui.frames_until(
      [&] { return files().size() == 3 && !loaders::file_queue().is_loading(); }, 20));
  ui.frame(3);
  auto loaded = files();
  open(*loaded[0]);
  open(*loaded[1]);
  ASSERT_EQ(loaded[0]->series_rows().size(), 3u);
  plot(*loaded[0]->series_rows()[0], 1);
  // A second plot tab while the first one's lines wait to be frozen into an image.
  plotting::add_new_plot_tab(*app::main_window().plot_book_tab_bar.lock());
  ui.frame(3);
  plot(*loaded[1]->series_rows()[2], 1);
  plot(*loaded[0]->series_rows()[1], 2);
  // A pan on the plot.
  const ImVec2 middle = cell().state().rect.center();
  ui.drag(middle, {middle.x + 60, middle.y + 30});
  ui.frame(5);

  const auto hooks = ui.viewport().frame_hooks().attach(app::program_frame_hooks(ui.viewport()));
  gui::FrameLoop& loop = ui.context().loop();
  struct RestingPlace {
    const char* name;
    std::function<ImVec2()> pointer;
    bool tooltip;
  };
  const RestingPlace places[] = {
      {"on a series row", [&] { return loaded[0]->series_rows()[1]->state().rect.center(); }, true},
      {"on the last row of an open file, above the next file",
       [&] { return loaded[0]->series_rows()[2]->state().rect.center(); }, true},
      {"on a file row", [&] { return loaded[2]->state().rect.center(); }, true},
      {"on the plot", [&] { return cell().state().rect.center(); }, false},
      {"outside the window", [] { return ImVec2(-10000, -10000); }, false},
  };
  for (const auto& [name, pointer, tooltip] : places) {
    // The pointer moves as the window system reports it, and time runs as on the clock, so
    // that delays (a tooltip's) end as they do in the program.
    ui.viewport().set_input_override([pos = pointer()](ImGuiIO& io) { io.MousePos = pos; });
    ui.viewport().request_frames(3);
    ASSERT_TRUE(settle(loop)) << name << ": the loop keeps drawing";
    EXPECT_EQ(frames_over_idle_span(loop), 0u) << name;
    if (tooltip) {
      EXPECT_FALSE(ui.shown_tooltips().empty()) << name << ": the tooltip came up before the rest";
    }
    EXPECT_EQ(counter_value(), "idle") << name << ": the counter shows no stale frame rate";
  }
}

// A right click as the window system delivers a quick one: press and release come in one
// batch of events, which asks for three frames; the press is seen in the first.
void quick_right_click(ui_test::Harness& ui, gui::FrameLoop& loop, ImVec2 at) {
  auto right_down = std::make_shared<bool>(true);
  ui.viewport().set_input_override([at, right_down](ImGuiIO& io) {
    io.MousePos = at;
    io.MouseDown[ImGuiMouseButton_Right] = *right_down;
  });
  ui.viewport().request_frames(3);
  loop.pass();
  *right_down = false;
}

TEST_F(IdleLoopTest, APlotMenuShowsWithoutFurtherInputAndTheNextRightClickOpensItAgain) {
  const auto hooks = ui.viewport().frame_hooks().attach(app::program_frame_hooks(ui.viewport()));
  gui::FrameLoop& loop = ui.context().loop();
  gui::Popup& menu =
      plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get())->plot_menu();
  const auto menu_shown = [&] { return menu.is_open() && menu.state().visible; };
  const ImVec2 middle = cell().state().rect.center();
  ASSERT_TRUE(settle(loop));

  // The frames the click asked for show the menu: nothing else (the frame counter's turn to
  // "idle", a second later) may be needed.
  constexpr double click_served_after = 0.5;
  quick_right_click(ui, loop, middle);
  ASSERT_TRUE(settle(loop, click_served_after));
  ASSERT_TRUE(menu_shown()) << "the menu waits for the next input to show";
  const auto entries = menu.children().size();

  // Escape closes it; the next right click on the plot opens the menu again.
  ImGui_ImplGlfw_KeyCallback(ui.viewport().window(), GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0);
  ui.viewport().request_frames(3);
  loop.pass();
  ImGui_ImplGlfw_KeyCallback(ui.viewport().window(), GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0);
  ui.viewport().request_frames(3);
  ASSERT_TRUE(settle(loop));
  EXPECT_FALSE(menu_shown());
  quick_right_click(ui, loop, {middle.x + 40, middle.y + 20});
  ASSERT_TRUE(settle(loop, click_served_after));
  ASSERT_TRUE(menu_shown()) << "the right click after the menu closed did nothing";
  EXPECT_EQ(menu.children().size(), entries);
}

}  // namespace
}  // namespace trazzo
