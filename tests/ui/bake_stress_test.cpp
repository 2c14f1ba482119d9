// Bakes on their threads while the window goes on drawing, through OpenGL (the bake thread) and
// in memory (the pool that rasterises them): a cell of long lines bakes again and again, each
// time over new values out of a live buffer whose rings go round under the windows an add-on's
// thread holds (every other bake dropped while its batches draw), while the cell beside it draws
// a line whose values change every frame. Runs in the window and under ThreadSanitizer.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/scope_guard.hpp"
#include "gui/containers.hpp"
#include "gui/window.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_events.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/bake_thread.hpp"
#include "plotting/raster/cpu_canvas.hpp"
#include "plotting/raster/line_raster.hpp"
#include "support/ring_under_held_windows.hpp"
#include "ui/harness/harness.hpp"
#include "ui/scoped_bake_budget.hpp"

namespace trazzo::plotting {
namespace {

using raster::LineRaster;
using test::RingUnderHeldWindows;
using ui_test::UiTest;

// The newest `points` rows of the ring, copied as a table of the stream is plotted, `shift`
// higher.
raster::SeriesDataPtr newest_rows(RingUnderHeldWindows& ring, std::size_t points, double shift) {
  const auto w = ring.buffer().window();
  const std::size_t n = std::min(points, w.rows());
  auto values = std::make_shared<plot::SeriesData>();
  values->x.assign(w.since_first.end() - static_cast<std::ptrdiff_t>(n), w.since_first.end());
  for (std::size_t r = w.rows() - n; r < w.rows(); ++r) values->y.push_back(w.values[0][r] + shift);
  return values;
}

class BakeStress : public UiTest {
 protected:
  void bakes_go_on(bool in_memory);
};

TEST_F(BakeStress, BakesInMemoryGoOnWhileTheWindowDrawsAndARingGoesRoundUnderHeldWindows) {
  bakes_go_on(true);
}

TEST_F(BakeStress, BakesThroughOpenGlGoOnWhileTheWindowDrawsAndARingGoesRoundUnderHeldWindows) {
  bakes_go_on(false);
}

void BakeStress::bakes_go_on(bool in_memory) {
  raster::bake_in_memory(in_memory);
  const core::AtExit as_the_renderer_says([] { raster::bake_in_memory(std::nullopt); });
  constexpr std::size_t baked_points = 30'000;  // per line
  // The line of the cell beside it: its values change before a bake of it could finish.
  constexpr std::size_t live_points = 2'000;
  constexpr int rounds = 16;
  // Batches as small as a slow renderer's: each bake queues several.
  const ui_test::ScopedBakeBudget small_batches(raster::BakeBudget{0.01, 10'000, 40'000});
  auto& raster = LineRaster::instance();

  auto window = ui.root().add<gui::Window>("Main");
  window->primary = true;
  window->no_title_bar = true;
  auto tab_item = window->add<gui::TabBar>("##book")->add<gui::Tab>("Plot 1");
  auto tab = std::make_shared<PlotTab>(tab_item);
  tab_item->attach(tab);
  tab->change_subplot_count(2, 1);
  ui.move_mouse({2, 2});
  ui.frame(3);
  if (!in_memory) {
    ASSERT_TRUE(raster::BakeThread::of_current_context()) << "batches would draw on this thread";
  }

  RingUnderHeldWindows ring(4u << 20);
  // The add-on: six windows held at a time, a new one every few milliseconds.
  std::atomic<bool> stop{false};
  std::thread addon([&] {
    RingUnderHeldWindows::Held held;
    while (!stop) {
      ring.hold_next(held, 6);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ring.let_go(held);
  });
  const auto end_addon = [&] {
    if (stop.exchange(true)) return;
    addon.join();
  };
  const core::AtExit addon_ends(end_addon);
  const auto rows = static_cast<std::int64_t>(ring.buffer().max_rows());
  ASSERT_TRUE(ui.frames_until([&] { return ring.rows_written() > rows; }, 5.0, "a full ring"));

  PlotCell& baked = *tab->plot_list()[0];
  PlotCell& live = *tab->plot_list()[1];
  // Lines of values alone, as the stream's table gives them (no pass of the tab's downsampler
  // comes between).
  std::vector<std::shared_ptr<plot::PlotSeries>> long_lines;
  for (int i = 0; i < 3; ++i) long_lines.push_back(baked.add<plot::PlotLine>("long"));
  auto live_line = live.add<plot::PlotLine>("live");
  // The values of the first long line as last given (a frozen line draws a stub).
  raster::SeriesDataPtr long_values;
  live.axis(plot::AxisSlot::Y1).set_range(-110, 110);
  notify_content_changed(baked);
  notify_content_changed(live);
  // Each frame the live cell's line takes the newest values (and its GPU copy uploads them),
  // drawn over the first times of the long lines: the cells share their X axis, which stays.
  const auto with_live_line = [&](const std::function<bool()>& done) {
    return [&, done] {
      auto values = std::make_shared<plot::SeriesData>(*newest_rows(ring, live_points, 0.0));
      const auto& x = long_values->x;
      values->x.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(values->y.size()));
      raster.set_series_data(*live_line, values);
      return done();
    };
  };
  const auto new_long_lines = [&] {
    for (std::size_t i = 0; i < long_lines.size(); ++i) {
      const auto values = newest_rows(ring, baked_points, 20.0 * i);
      raster.set_series_data(*long_lines[i], values);
      if (i == 0) long_values = values;
    }
    for (PlotCell* cell : {&baked, &live})
      cell->axis(plot::AxisSlot::X1).set_range(long_values->x.front(), long_values->x.back());
    baked.axis(plot::AxisSlot::Y1).set_range(-110, 160);
  };

  int frozen = 0;
  for (int round = 0; round < rounds; ++round) {
    new_long_lines();
    if (round % 2 == 1) {
      // Dropped while its batches draw: the next values come as soon as it has started.
      ASSERT_TRUE(ui.frames_until(with_live_line([&] { return raster.bake_in_progress(); }), 5.0,
                                  "a bake started"));
      ui.frame();
      continue;
    }
    ASSERT_TRUE(ui.frames_until(with_live_line([&] { return raster.is_frozen(baked); }), 5.0,
                                "the cell frozen"));
    ++frozen;
  }
  end_addon();
  EXPECT_EQ(frozen, rounds / 2);
  EXPECT_EQ(ring.changed_windows(), 0u) << "no held window's rows changed";
  EXPECT_GT(ring.buffer().dropped_for_budget.load(), 0) << "the rings went round";
  ui.save_screenshot(in_memory ? "bakes_in_memory_while_the_window_draws"
                               : "bakes_while_the_window_draws");
}

}  // namespace
}  // namespace trazzo::plotting
