// Raster at rest with a hand-moved clock: when grids freeze, what thaws them, how a bake
// hands over to the conversion, parked series and the settled detail.

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/scope_guard.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "plot/gpu_series.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "support/log_capture.hpp"

namespace trazzo::plotting::raster {
namespace {

struct FakeClock final : Clock {
  double t = 1000.0;
  double now() const override { return t; }
};

class FakeCanvas final : public BakeCanvas {
 public:
  FakeCanvas(const BakeArgs& args, std::vector<std::size_t>& drawn, bool apart)
      : args_(args), drawn_(drawn), apart_(apart) {}
  bool draws_apart() const override { return apart_; }
  bool draw(std::span<const BakeSeriesSpec> batch) override {
    for (const auto& s : batch) {
      drawn_.push_back(s.data->x.size());
      auto copy = std::make_shared<plot::GpuSeries>();
      copy->set_line(s.data->x, s.data->y, s.stairs.value_or(plot::StairsMode::None),
                     plot::AxisScale::Linear, plot::AxisScale::Linear);
      copies_.push_back(std::move(copy));
    }
    return true;
  }
  std::vector<std::shared_ptr<plot::GpuSeries>> copies() const override { return copies_; }
  std::optional<BakeImages> read() override {
    return BakeImages{gui::Image::filled(args_.width, args_.height, 0),
                      gui::Image::filled(args_.width, args_.height, 0x80402010)};
  }

 private:
  BakeArgs args_;
  std::vector<std::size_t>& drawn_;
  bool apart_;
  std::vector<std::shared_ptr<plot::GpuSeries>> copies_;
};

SeriesDataPtr data(std::vector<double> x, std::vector<double> y) {
  return std::make_shared<const plot::SeriesData>(plot::SeriesData{std::move(x), std::move(y), {}});
}

bool is_stub(const plot::PlotSeries& s) {
  return s.data() && s.data()->x.size() == 3 && std::isnan(s.data()->x[1]);
}

class LineRasterTest : public ::testing::Test {
 protected:
  LineRasterTest() {
    root = std::make_shared<gui::Group>("viewport");
    auto tab = root->add<gui::Tab>("Plot 1");
    grid = tab->add<PlotTab>(tab);
    LineRaster::Services s;
    s.clock = &clock;
    // Batches as small as a slow renderer's: a bake of the long lines takes several steps.
    s.bake_budget = {0.01, 10000, 150000};
    s.probe.visible = [this](const plot::Plot& p) { return !hidden.contains(p.uid()); };
    s.probe.geometry = [this](const plot::Plot& p) -> std::optional<BakeArgs> {
      BakeArgs a;
      a.width = width;
      a.height = 50;
      a.clip = {10, 20, 10.0 + width, 70};
      a.origin = {10, 20};
      a.x = {p.plot_state().axis(plot::AxisSlot::X1).min(),
             p.plot_state().axis(plot::AxisSlot::X1).max()};
      return a;
    };
    // The next frame lays the plot out `next_width` wide, once set.
    s.probe.next_geometry = [this, geometry = s.probe.geometry](plot::Plot& p) {
      auto a = geometry(p);
      if (a && next_width) {
        a->width = *next_width;
        a->clip.x1 = 10.0 + *next_width;
      }
      return a;
    };
    s.probe.mouse_down = [this] { return mouse_down; };
    s.probe.detail_settled = [this](const CellGrid&) { return detail_settled; };
    s.open_canvas = [this](const BakeArgs& a, plot::Plot&) -> std::unique_ptr<BakeCanvas> {
      ++canvases_opened;
      opened_width = a.width;
      if (no_canvas) return nullptr;
      return std::make_unique<FakeCanvas>(a, drawn, canvas_draws_apart);
    };
    s.enabled = [this] { return enabled; };
    s.convert = [](std::function<void()> task) { task(); };
    s.to_ui = [this](std::function<void()> task) {
      if (defer_ui) {
        ui_tasks.push_back(std::move(task));
      } else {
        task();
      }
    };
    s.release_memory = [this] { ++releases; };
    raster = std::make_unique<LineRaster>(std::move(s));
    raster->set_root(root.get());
  }

  PlotCell& cell(int i) { return *grid->plot_list()[i]; }

  std::shared_ptr<plot::PlotLine> add_line(int cell_index,
                                           SeriesDataPtr d = data({0, 1, 2, 3}, {5, 6, 7, 8})) {
    auto line = cell(cell_index).add<plot::PlotLine>("line");
    line->set_data(d);
    raster->hook_legend(*grid, *line);
    return line;
  }

  // Ten lines of 15000 points in cell 0, all in view: a bake in batches of 1, 2, 4 and 3 lines.
  void add_long_lines() {
    std::vector<double> x(15000);
    for (std::size_t k = 0; k < x.size(); ++k)
      x[k] = static_cast<double>(k) / static_cast<double>(x.size());
    cell(0).axis(plot::AxisSlot::X1).set_range(0, 1);
    for (int i = 0; i < 10; ++i) add_line(0, data(x, x));
  }

  // Frames until nothing is due, one check per step of the clock.
  void settle(double seconds, double step = 0.05) {
    for (double t = 0; t <= seconds + 1e-9; t += step) {
      raster->check_frozen();
      clock.t += step;
    }
  }

  // A queue of its own: what an earlier test posted for later cannot run, or wake, in this one.
  gui::ScopedUiQueue own_queue;
  FakeClock clock;
  std::shared_ptr<gui::Group> root;
  std::shared_ptr<PlotTab> grid;
  std::unique_ptr<LineRaster> raster;
  std::set<std::uint64_t> hidden;
  std::vector<std::size_t> drawn;
  bool canvas_draws_apart = false;
  std::vector<std::function<void()>> ui_tasks;
  int width = 100;
  bool mouse_down = false;
  bool detail_settled = true;
  bool no_canvas = false;
  bool enabled = true;
  bool defer_ui = false;
  int releases = 0;
  int canvases_opened = 0;
  int opened_width = 0;
  std::optional<int> next_width;
};

TEST_F(LineRasterTest, StillGridFreezesAfterTheSettleDelayAndParksItsLines) {
  const auto d = data({0, 1, 2, 3}, {5, 6, 7, 8});
  auto line = add_line(0, d);
  clock.t += 0.39;
  raster->check_frozen();
  EXPECT_FALSE(raster->is_frozen(cell(0)));
  clock.t += 0.01;
  raster->check_frozen();
  ASSERT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_TRUE(is_stub(*line));
  EXPECT_EQ(raster->series_xy(*line), d);
  const auto texture = std::dynamic_pointer_cast<RasterTexture>(cell(0).children().front());
  ASSERT_TRUE(texture);
  EXPECT_TRUE(texture->show());
  EXPECT_EQ(texture->texture->image().width, 100);
  EXPECT_EQ(raster->recent_events(), std::make_tuple(1, 0, std::string()));
}

TEST_F(LineRasterTest, OnlyABakeOfManyPointsHandsTheMemoryItsDrawingFreedBack) {
  add_line(0);
  settle(0.5);
  ASSERT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_EQ(releases, 0) << "a few points leave the heap as it is";
  add_long_lines();
  settle(2.0);
  ASSERT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_EQ(releases, 1) << "once, when its image shows";
}

TEST_F(LineRasterTest, PlotWithNewSeriesShowsItsComingBakeUntilItFreezesOrNoBakeCan) {
  // Series whose full data is long, whatever they draw first.
  const auto add = [&] {
    add_line(0);
    raster->series_added(cell(0), WAIT_ABOVE_POINTS + 1);
  };
  // A few points draw live until the bake comes, which they need not wait for.
  add_line(0);
  raster->series_added(cell(0), 4);
  raster->series_added(cell(0), 4);
  EXPECT_FALSE(raster->waits_for_bake(cell(0)));
  settle(0.5);
  EXPECT_TRUE(raster->is_frozen(cell(0)));
  raster->invalidate(cell(0));  // as the next series added do

  add();
  EXPECT_TRUE(raster->waits_for_bake(cell(0)));
  settle(0.5);
  EXPECT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_FALSE(raster->waits_for_bake(cell(0)));

  // A mouse button held: the user is at work, the lines draw live, also once it is up.
  add();
  raster->check_frozen();
  EXPECT_TRUE(raster->waits_for_bake(cell(0)));
  mouse_down = true;
  raster->check_frozen();
  mouse_down = false;
  EXPECT_FALSE(raster->waits_for_bake(cell(0)));

  // No canvas for the bake: the lines draw live.
  no_canvas = true;
  add();
  raster->check_frozen();
  EXPECT_TRUE(raster->waits_for_bake(cell(0)));
  settle(0.5);
  EXPECT_FALSE(raster->is_frozen(cell(0)));
  EXPECT_FALSE(raster->waits_for_bake(cell(0)));

  // A grid fed with live data does not settle: its lines draw live while the data flows, and
  // wait for no bake after it either.
  no_canvas = false;
  raster->keep_live(*grid, 2.5);
  add();
  EXPECT_FALSE(raster->waits_for_bake(cell(0)));
  raster->check_frozen();
  clock.t += 3.0;
  EXPECT_FALSE(raster->waits_for_bake(cell(0))) << "the wait ended for good";

  // Nothing waits with the raster off.
  enabled = false;
  add();
  EXPECT_FALSE(raster->waits_for_bake(cell(0)));
}

TEST_F(LineRasterTest, EveryShownCellFreezesHoweverFewPointsItDraws) {
  struct Case {
    const char* name;
    std::vector<std::size_t> points_per_cell;  // one line each, all in view
  };
  const Case cases[] = {
      {"a line of two points", {2}},
      {"light cells of a light tab", {4, 4}},
      {"a heavy cell beside light ones", {8000, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grid->change_subplot_count(1, static_cast<int>(c.points_per_cell.size()));
    std::vector<std::shared_ptr<plot::PlotLine>> lines;
    for (std::size_t i = 0; i < c.points_per_cell.size(); ++i) {
      std::vector<double> x(c.points_per_cell[i]);
      for (std::size_t k = 0; k < x.size(); ++k)
        x[k] = static_cast<double>(k) / static_cast<double>(x.size());
      cell(static_cast<int>(i)).axis(plot::AxisSlot::X1).set_range(0, 1);
      lines.push_back(add_line(static_cast<int>(i), data(x, x)));
    }
    settle(0.5 + 0.05 * static_cast<double>(c.points_per_cell.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(raster->is_frozen(cell(static_cast<int>(i)))) << "cell " << i;
      EXPECT_TRUE(is_stub(*lines[i])) << "cell " << i;
    }
    for (auto& line : lines) line->remove();
    raster->invalidate_subplot(*grid, false);
  }
}

TEST_F(LineRasterTest, ABakeInProgressGoesOnFromTheUiQueueWithoutAskingForFrames) {
  add_long_lines();
  // A wake stands for a frame, whose render hook checks the raster.
  int wakes = 0;
  bool frame_asked = false;
  gui::ui::set_wake([&] {
    ++wakes;
    frame_asked = true;
  });
  const core::AtExit no_wake([] { gui::ui::set_wake({}); });
  for (int i = 0; i < 20 && !raster->bake_in_progress(); ++i) {
    raster->check_frozen();
    clock.t += 0.05;
  }
  ASSERT_TRUE(raster->bake_in_progress());
  EXPECT_FALSE(raster->is_frozen(cell(0)));
  wakes = 0;
  for (int i = 0; i < 500 && !raster->is_frozen(cell(0)); ++i) {
    gui::ui::installed()->run_pending();
    if (std::exchange(frame_asked, false)) raster->check_frozen();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_EQ(drawn.size(), 10u);
  // At most the frame that a wake asked for before the bake began, and the one that shows
  // the finished image; the batches between need none.
  EXPECT_LE(wakes, 2);
}

TEST_F(LineRasterTest, ABakeWhoseGridWaitsLeavesTheUiQueueAlone) {
  add_long_lines();
  for (int i = 0; i < 20 && !raster->bake_in_progress(); ++i) {
    raster->check_frozen();
    clock.t += 0.05;
  }
  ASSERT_TRUE(raster->bake_in_progress());
  // New content: the grid waits for its next settled pass, the bake begun with it.
  raster->invalidate(cell(0));
  raster->hold(*grid);
  raster->check_frozen();
  gui::UiQueue& queue = *gui::ui::installed();
  int checks = 0;
  queue.set_observer({{}, {}, [&](const std::string& name, auto) {
                        checks += name == "line_raster_wake" ? 1 : 0;
                      }});
  const core::AtExit no_observer([&] { queue.set_observer({}); });
  // Between frames the loop runs what the queue holds; a check asked for before runs within
  // 0.1 s. A check that asked for the next one at once would keep the loop from its frames.
  const auto until = gui::UiQueue::Clock::now() + std::chrono::milliseconds(150);
  while (gui::UiQueue::Clock::now() < until && checks < 100) {
    queue.run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_LE(checks, 2) << "the wait for the pass is checked again only when it may be over";
}

TEST_F(LineRasterTest, ABakeShownAsItFillsDrawsNoBatchBetweenAskingForAFrameAndItsDrawing) {
  add_long_lines();
  raster->series_added(cell(0), 150000);
  bool frame_asked = false;
  gui::ui::set_wake([&] { frame_asked = true; });
  const core::AtExit no_wake([] { gui::ui::set_wake({}); });
  for (int i = 0; i < 40 && drawn.empty(); ++i) {
    raster->check_frozen();
    clock.t += 0.05;
  }
  ASSERT_FALSE(drawn.empty());
  frame_asked = false;
  std::uint64_t frame = 100;
  int frames_shown = 0;
  for (int i = 0; i < 200 && !raster->is_frozen(cell(0)); ++i) {
    const std::size_t before = drawn.size();
    raster->check_frozen();
    // A check that asks for a frame instead of drawing: the frame shows the drawing so far.
    const bool shows_progress =
        std::exchange(frame_asked, false) && drawn.size() == before && raster->bake_in_progress();
    if (!shows_progress) {
      clock.t += 0.01;
      continue;
    }
    raster->check_frozen();
    clock.t += 0.01;
    raster->check_frozen();
    EXPECT_EQ(drawn.size(), before) << "a batch drawn while the frame waits to be drawn";
    raster->on_frame(++frame, *root);
    ++frames_shown;
  }
  EXPECT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_EQ(drawn.size(), 10u);
  EXPECT_GE(frames_shown, 1);
}

// A plot that shows its coming bake gets the bake's canvas when the grid's pass is asked for,
// so that its backdrop is copied before the pass settles; the bake takes that canvas when it
// starts with the same geometry, and a pass asked for over another geometry opens another.
TEST_F(LineRasterTest, ThePassAskedForOpensTheCanvasOfTheComingBake) {
  canvas_draws_apart = true;
  add_long_lines();
  raster->series_added(cell(0), 150000);
  raster->hold(*grid);
  EXPECT_EQ(canvases_opened, 1);
  raster->hold(*grid);
  EXPECT_EQ(canvases_opened, 1) << "the same geometry keeps its canvas";
  width = 120;
  raster->hold(*grid);
  EXPECT_EQ(canvases_opened, 2);
  raster->offer_detail(*grid, {});
  for (int i = 0; i < 40 && !raster->is_frozen(cell(0)); ++i) {
    raster->check_frozen();
    clock.t += 0.05;
  }
  EXPECT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_EQ(drawn.size(), 10u);
  EXPECT_EQ(canvases_opened, 2) << "the bake drew on the canvas opened for the pass";
}

// A pass asked for ahead of the frame that lays out its view (a fit after a drop) opens the
// canvas for the geometry that frame gives the plot; the frame then tells of the plot area's
// new size, which leaves the canvas to the bake, and the bake draws on it.
TEST_F(LineRasterTest, TheCanvasOfTheComingBakeIsOpenedForTheNextFramesGeometry) {
  canvas_draws_apart = true;
  add_long_lines();
  raster->series_added(cell(0), 150000);
  next_width = 120;
  raster->hold(*grid);
  EXPECT_EQ(canvases_opened, 1);
  EXPECT_EQ(opened_width, 120);
  width = 120;  // the frame laid the plot out so
  raster->view_moved(cell(0));
  raster->offer_detail(*grid, {});
  for (int i = 0; i < 40 && !raster->is_frozen(cell(0)); ++i) {
    raster->check_frozen();
    clock.t += 0.05;
  }
  EXPECT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_EQ(drawn.size(), 10u);
  EXPECT_EQ(canvases_opened, 1) << "the bake drew on the canvas opened ahead";
}

// A plot whose frames take longer than the progress period (thousands of series on a software
// renderer) still gets its batches drawn between the frames that show them.
TEST_F(LineRasterTest, ABakeShownAsItFillsGoesOnHoweverLongItsFramesTake) {
  add_long_lines();
  raster->series_added(cell(0), 150000);
  bool frame_asked = false;
  gui::ui::set_wake([&] { frame_asked = true; });
  const core::AtExit no_wake([] { gui::ui::set_wake({}); });
  for (int i = 0; i < 40 && drawn.empty(); ++i) {
    raster->check_frozen();
    clock.t += 0.05;
  }
  ASSERT_FALSE(drawn.empty());
  frame_asked = false;
  std::uint64_t frame = 100;
  std::vector<std::size_t> drawn_at_frames;
  for (int i = 0; i < 400 && !raster->is_frozen(cell(0)); ++i) {
    raster->check_frozen();
    clock.t += 0.01;
    if (!std::exchange(frame_asked, false) || !raster->bake_in_progress()) continue;
    clock.t += 0.3;  // the frame
    raster->on_frame(++frame, *root);
    drawn_at_frames.push_back(drawn.size());
  }
  EXPECT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_EQ(drawn.size(), 10u);
  for (std::size_t k = 1; k < drawn_at_frames.size(); ++k)
    EXPECT_GT(drawn_at_frames[k], drawn_at_frames[k - 1]) << "no batch between frames " << k;
}

// While frames come (input, frames asked for), each gets its turn between two batches; without
// them the bake goes on from the checks alone.
TEST_F(LineRasterTest, WhileFramesComeABakeDrawsOneBatchPerFrame) {
  add_long_lines();
  for (int i = 0; i < 40 && drawn.empty(); ++i) {
    raster->check_frozen();
    clock.t += 0.05;
  }
  ASSERT_EQ(drawn.size(), 1u);  // batches of 1, 2, 4 and 3 lines
  std::uint64_t frame = 100;
  const auto frame_then_checks = [&] {
    raster->on_frame(++frame, *root);  // its render hook checks the raster
    for (int i = 0; i < 3; ++i) {
      clock.t += 0.01;
      raster->check_frozen();
    }
    return drawn.size();
  };
  EXPECT_EQ(frame_then_checks(), 3u);
  EXPECT_EQ(frame_then_checks(), 7u);
  clock.t += FRAMES_COMING;
  raster->check_frozen();
  EXPECT_EQ(drawn.size(), 10u);
}

// Batches drawn on a thread of their own make no room for frames: while frames come and the
// bake shows as it fills, each check draws the next batch, and the frames that show the
// drawing so far are asked for meanwhile.
TEST_F(LineRasterTest, BatchesDrawnApartGoOnWhileFramesCome) {
  canvas_draws_apart = true;
  add_long_lines();
  raster->series_added(cell(0), 150000);
  int frames_asked = 0;
  gui::ui::set_wake([&] { ++frames_asked; });
  const core::AtExit no_wake([] { gui::ui::set_wake({}); });
  for (int i = 0; i < 40 && drawn.empty(); ++i) {
    raster->check_frozen();
    clock.t += 0.05;
  }
  ASSERT_EQ(drawn.size(), 1u);  // the first batch: one line
  frames_asked = 0;
  raster->on_frame(100, *root);  // its render hook checks the raster
  // Each check draws the next batch, sized by the time the last one took to draw (the checks'
  // clock steps), with no frame between them.
  for (int i = 0; i < 5; ++i) {
    clock.t += 0.01;
    raster->check_frozen();
  }
  EXPECT_EQ(drawn.size(), 10u);
  EXPECT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_GE(frames_asked, 1);
}

TEST_F(LineRasterTest, ChangedLimitsThawAndRefreezeOnlyAfterStillness) {
  const auto d = data({0, 1, 2, 3}, {5, 6, 7, 8});
  auto line = add_line(0, d);
  settle(0.5);
  ASSERT_TRUE(raster->is_frozen(cell(0)));
  cell(0).axis(plot::AxisSlot::X1).set_range(0.5, 2.0);
  const double moved = clock.t;
  raster->check_frozen();
  EXPECT_FALSE(raster->is_frozen(cell(0)));
  EXPECT_EQ(line->data(), d);
  EXPECT_FALSE(cell(0).children().front()->show());
  EXPECT_EQ(raster->recent_events(), std::make_tuple(1, 1, std::string("axis limits")));
  while (!raster->is_frozen(cell(0))) {
    clock.t += 0.05;
    raster->check_frozen();
  }
  EXPECT_GE(clock.t - moved, SETTLE_DELAY);
  EXPECT_EQ(cell(0).children().size(), 2u);  // the texture is reused
}

TEST_F(LineRasterTest, PannedPlotSlidesItsImageUntilItIsBakedAgain) {
  // How the view of a frozen plot changes, by code (caught by the per-frame check) or by the
  // user (reported at once), and whether its image stays up, moved, beside its live lines.
  struct Case {
    const char* name;
    std::function<void(PlotCell&)> change;
    bool slides;
  };
  const auto move = [](plot::AxisSlot slot, double by) {
    return [slot, by](PlotCell& p) {
      auto& axis = p.axis(slot);
      axis.set_range(axis.min() + by, axis.max() + by);
    };
  };
  const Case cases[] = {
      {"pan along X", move(plot::AxisSlot::X1, 0.7), true},
      {"pan back", move(plot::AxisSlot::X1, -0.3), true},
      {"pan along Y", move(plot::AxisSlot::Y1, 0.2), true},
      {"pan past the whole view", move(plot::AxisSlot::X1, 5.0), false},
      {"zoom", [](PlotCell& p) { p.axis(plot::AxisSlot::X1).set_range(0.5, 2.0); }, false},
      {"pan of Y1 with a second Y axis left behind",
       [&](PlotCell& p) {
         p.axis(plot::AxisSlot::Y2).enabled = true;
         move(plot::AxisSlot::Y1, 0.2)(p);
       },
       false},
  };
  for (const bool by_user : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (by_user ? " by the user" : " by code"));
      auto line = add_line(0);
      auto& plot = cell(0);
      plot.axis(plot::AxisSlot::X1).set_range(0, 3);
      plot.axis(plot::AxisSlot::Y1).set_range(4, 9);
      plot.axis(plot::AxisSlot::Y2).enabled = false;
      settle(0.5);
      ASSERT_TRUE(raster->is_frozen(plot));
      const auto texture = std::dynamic_pointer_cast<RasterTexture>(plot.children().front());
      c.change(plot);
      if (by_user) raster->view_moved(plot);
      raster->check_frozen();
      EXPECT_FALSE(raster->is_frozen(plot));
      EXPECT_FALSE(is_stub(*line)) << "the lines are live";
      EXPECT_EQ(raster->is_sliding(plot), c.slides);
      EXPECT_EQ(texture->show(), c.slides);
      EXPECT_EQ(texture->sliding, c.slides);
      // At rest it is baked again for its new view, and slides no more.
      if (by_user)
        raster->offer_detail(*grid, {});  // the downsampler's settled pass for the new view
      settle(0.5);
      EXPECT_TRUE(raster->is_frozen(plot));
      EXPECT_FALSE(raster->is_sliding(plot));
      EXPECT_TRUE(texture->show());
      EXPECT_FALSE(texture->sliding);
      line->remove();
    }
  }
}

TEST_F(LineRasterTest, FrozenLinesTakeTheGpuCopiesTheirBakeDrew) {
  // Their copies are ready when the plot slides: no line makes and uploads one then, also
  // where the bake drew a pass's detail equal to what the line holds. A stairs series whose
  // steps changed while the bake converted keeps its own.
  auto line = add_line(0);
  raster->offer_detail(
      *grid, {{cell(0).uid(), {{{line->uid(), data({0, 1, 2, 3}, {5, 6, 7, 8})}}, true}}});
  auto stairs = cell(0).add<plot::PlotStairs>("stairs", plot::StairsMode::Pre);
  stairs->set_data(data({0, 1, 2, 3}, {1, 2, 1, 2}));
  raster->hook_legend(*grid, *stairs);
  auto restepped = cell(0).add<plot::PlotStairs>("restepped", plot::StairsMode::Pre);
  restepped->set_data(data({0, 1, 2, 3}, {2, 1, 2, 1}));
  raster->hook_legend(*grid, *restepped);
  defer_ui = true;
  settle(0.5);
  ASSERT_EQ(ui_tasks.size(), 1u) << "the converted bake waits to be shown";
  restepped->set_mode(plot::StairsMode::Post);
  for (auto& task : std::exchange(ui_tasks, {})) task();
  ASSERT_TRUE(raster->is_frozen(cell(0)));
  const std::pair<const plot::PlotSeries*, std::size_t> expected[] = {
      {line.get(), 4}, {stairs.get(), 7}, {restepped.get(), 0}};  // vertices; 0: no copy
  for (const auto& [series, vertices] : expected) {
    SCOPED_TRACE(series->label());
    const auto& copy = series->gpu_copy();
    EXPECT_EQ(copy ? copy->vertex_count() : 0u, vertices);
  }
}

TEST_F(LineRasterTest, SlidingPlotThatSettlesWithoutABakeShowsItsLinesAlone) {
  auto line = add_line(0);
  cell(0).axis(plot::AxisSlot::X1).set_range(0, 3);
  settle(0.5);
  ASSERT_TRUE(raster->is_frozen(cell(0)));
  cell(0).axis(plot::AxisSlot::X1).set_range(0.5, 3.5);
  raster->view_moved(cell(0));
  ASSERT_TRUE(raster->is_sliding(cell(0)));
  hidden.insert(cell(0).uid());  // not baked again
  settle(0.5);
  EXPECT_FALSE(raster->is_sliding(cell(0)));
  EXPECT_FALSE(raster->is_frozen(cell(0)));
  EXPECT_FALSE(cell(0).children().front()->show());
  EXPECT_FALSE(is_stub(*line));
}

TEST_F(LineRasterTest, InvalidatingASlidingPlotHidesItsImage) {
  add_line(0);
  cell(0).axis(plot::AxisSlot::X1).set_range(0, 3);
  settle(0.5);
  cell(0).axis(plot::AxisSlot::X1).set_range(0.5, 3.5);
  raster->view_moved(cell(0));
  ASSERT_TRUE(raster->is_sliding(cell(0)));
  raster->invalidate(cell(0));
  EXPECT_FALSE(raster->is_sliding(cell(0)));
  EXPECT_FALSE(cell(0).children().front()->show());
}

TEST_F(LineRasterTest, GridSwitchedOffThawsTheImageThatHoldsIt) {
  add_line(0);
  settle(0.5);
  ASSERT_TRUE(raster->is_frozen(cell(0)));
  cell(0).axis(plot::AxisSlot::Y1).no_gridlines = true;
  raster->check_frozen();
  EXPECT_FALSE(raster->is_frozen(cell(0)));
  EXPECT_EQ(raster->recent_events(), std::make_tuple(1, 1, std::string("grid lines")));
}

TEST_F(LineRasterTest, SeriesHiddenByCodeThawsWithoutMotion) {
  auto line = add_line(0);
  settle(0.5);
  line->set_show(false);
  raster->check_frozen();
  EXPECT_EQ(raster->recent_events(), std::make_tuple(1, 1, std::string("series list")));
  clock.t += SETTLE_DELAY;
  raster->check_frozen();                    // no motion stamp held it back
  EXPECT_FALSE(raster->is_frozen(cell(0)));  // nothing shown to bake
}

TEST_F(LineRasterTest, HoldBlocksFreezingUntilTheDetailIsOffered) {
  const auto coarse = data({0, 3}, {5, 8});
  const auto detail = data({0, 1, 2, 3, 4}, {5, 6, 7, 8, 9});
  auto line = add_line(0, coarse);
  raster->hold(*grid);
  settle(1.0);
  EXPECT_FALSE(raster->is_frozen(cell(0)));
  raster->offer_detail(*grid, {{cell(0).uid(), {{{line->uid(), detail}}, false}}});
  raster->check_frozen();
  ASSERT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_EQ(drawn, (std::vector<std::size_t>{5}));  // the bake drew the detail
  EXPECT_EQ(raster->series_xy(*line), coarse);      // the line keeps what it drew live

  // A hold runs out by itself.
  raster->invalidate(cell(0));
  raster->hold(*grid);
  settle(HOLD_MAX - 0.1);
  EXPECT_FALSE(raster->is_frozen(cell(0)));
  settle(0.2);
  EXPECT_TRUE(raster->is_frozen(cell(0)));
}

// The downsampler offers the detail of a pass that a newer one will replace (coarse lines drawn
// while a pass for the view that followed waits): no bake starts on it, and a bake under way
// draws no further batch until the detail has settled. A grid whose detail never settles
// freezes once its hold runs out, as it did before the downsampler told.
TEST_F(LineRasterTest, NoBakeGoesOnWhileTheDetailIsAboutToBeReplaced) {
  std::vector<double> x(15000);
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = static_cast<double>(k) / 15000.0;
  cell(0).axis(plot::AxisSlot::X1).set_range(0, 1);
  const auto coarse = data({0, 0.5, 1}, {0, 1, 0});
  std::vector<std::shared_ptr<plot::PlotLine>> lines;
  for (int i = 0; i < 10; ++i) lines.push_back(add_line(0, coarse));
  const auto offer = [&](std::size_t points) {
    std::map<std::uint64_t, SeriesDataPtr> detail;
    const std::vector<double> cut(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(points));
    for (const auto& line : lines) detail[line->uid()] = data(cut, cut);
    raster->offer_detail(*grid, {{cell(0).uid(), {detail, false}}});
  };

  raster->hold(*grid);
  detail_settled = false;
  offer(120);  // a pass's detail that the next pass replaces
  settle(1.0);
  EXPECT_FALSE(raster->bake_in_progress());
  EXPECT_TRUE(drawn.empty()) << "nothing drawn of a detail about to be replaced";
  detail_settled = true;
  offer(15000);
  raster->check_frozen();
  ASSERT_TRUE(raster->bake_in_progress());
  const std::size_t first_batch = drawn.size();
  ASSERT_LT(first_batch, lines.size());

  // A pass asked for meanwhile: the bake waits for its detail, then goes on where it was when
  // the detail stayed the same.
  raster->hold(*grid);
  detail_settled = false;
  settle(0.5);
  offer(15000);
  settle(0.5);
  EXPECT_EQ(drawn.size(), first_batch) << "no batch drawn while the detail was not settled";
  detail_settled = true;
  offer(15000);
  for (int step = 0; step < 20 && !raster->is_frozen(cell(0)); ++step) raster->check_frozen();
  ASSERT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_EQ(drawn, std::vector<std::size_t>(lines.size(), 15000u)) << "each line drawn once";

  // Detail that never settles: the grid freezes once the hold runs out.
  raster->invalidate(cell(0));
  drawn.clear();
  raster->hold(*grid);
  detail_settled = false;
  offer(15000);
  settle(HOLD_MAX - 0.2);
  EXPECT_FALSE(raster->is_frozen(cell(0)));
  settle(1.0);
  EXPECT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_EQ(drawn, std::vector<std::size_t>(lines.size(), 15000u));
}

TEST_F(LineRasterTest, APassThatSettlesOnTheSameValuesLeavesTheBakeGoingOn) {
  std::vector<double> x(15000);
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = static_cast<double>(k) / 15000.0;
  cell(0).axis(plot::AxisSlot::X1).set_range(0, 1);
  std::vector<std::shared_ptr<plot::PlotLine>> lines;
  for (int i = 0; i < 10; ++i) {
    std::vector<double> y(x.size(), i);
    lines.push_back(add_line(0, data(x, y)));
  }
  // Equal values in arrays of their own, as every pass makes them.
  const auto values_of = [&](std::size_t i) {
    return data(x, std::vector<double>(x.size(), static_cast<double>(i)));
  };
  const auto offer = [&] {
    std::map<std::uint64_t, SeriesDataPtr> detail;
    for (std::size_t i = 0; i < lines.size(); ++i) detail[lines[i]->uid()] = values_of(i);
    raster->offer_detail(*grid, {{cell(0).uid(), {detail, true}}});
  };
  offer();
  raster->check_frozen();
  ASSERT_TRUE(raster->bake_in_progress());
  const std::size_t first_batch = drawn.size();
  ASSERT_LT(first_batch, lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(raster->set_series_data(*lines[i], values_of(i)));
  offer();
  for (int step = 0; step < 20 && !raster->is_frozen(cell(0)); ++step) raster->check_frozen();
  ASSERT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_EQ(drawn.size(), lines.size()) << "no line was drawn twice";

  // New values wait for the thaw, and the detail is forgotten.
  EXPECT_FALSE(raster->set_series_data(*lines[0], data(x, x)));
  EXPECT_FALSE(raster->fresh_detail(cell(0)));
}

TEST_F(LineRasterTest, AGridKeptLiveDoesNotFreezeEvenWhenItsDetailArrives) {
  const auto detail = data({0, 1, 2, 3, 4}, {5, 6, 7, 8, 9});
  auto line = add_line(0);
  raster->keep_live(*grid, 2.5);
  raster->offer_detail(*grid, {{cell(0).uid(), {{{line->uid(), detail}}, false}}});
  settle(2.4);
  EXPECT_FALSE(raster->is_frozen(cell(0))) << "data still arrives";
  settle(0.2);
  EXPECT_TRUE(raster->is_frozen(cell(0))) << "the data stopped";
}

TEST_F(LineRasterTest, WritesToAParkedLineWaitForTheThaw) {
  auto line = add_line(0);
  auto scatter = cell(0).add<plot::PlotScatter>("dots");
  settle(0.5);
  ASSERT_TRUE(raster->is_frozen(cell(0)));
  raster->offer_detail(*grid, {{cell(0).uid(), {{}, true}}});
  const auto fresh = data({0, 1}, {1, 1});
  EXPECT_FALSE(raster->set_series_data(*line, fresh));
  EXPECT_TRUE(is_stub(*line));
  EXPECT_FALSE(raster->fresh_detail(cell(0)));  // any write forgets the detail
  EXPECT_TRUE(raster->set_series_data(*scatter, fresh));
  EXPECT_EQ(scatter->data(), fresh);
  raster->invalidate(cell(0));
  EXPECT_EQ(line->data(), fresh);
}

TEST_F(LineRasterTest, DirectWriteWhileParkedWinsOverTheParkedData) {
  auto line = add_line(0);
  settle(0.5);
  const auto direct = data({0, 1, 2, 3, 4}, {1, 2, 3, 4, 5});
  raster->drop_detail(*line);
  line->set_data(direct);
  raster->invalidate(cell(0));
  EXPECT_EQ(line->data(), direct);
  EXPECT_FALSE(raster->is_parked(*line));
}

TEST_F(LineRasterTest, SeriesTakenOffAFrozenPlotComesBackLive) {
  const auto d = data({0, 1, 2, 3}, {5, 6, 7, 8});
  auto line = add_line(0, d);
  settle(0.5);
  ASSERT_TRUE(is_stub(*line));
  line->remove();  // a delete that an undo may bring back
  raster->invalidate(cell(0));
  EXPECT_EQ(line->data(), d);
  EXPECT_FALSE(raster->is_parked(*line));
}

TEST_F(LineRasterTest, InvalidationDuringConversionDropsTheResult) {
  auto line = add_line(0);
  defer_ui = true;
  settle(0.5);
  ASSERT_EQ(ui_tasks.size(), 1u);
  EXPECT_TRUE(raster->converting(cell(0)));
  raster->invalidate(cell(0), false);
  for (auto& task : ui_tasks) task();
  EXPECT_FALSE(raster->is_frozen(cell(0)));
  EXPECT_FALSE(raster->converting(cell(0)));
  EXPECT_FALSE(is_stub(*line));
  EXPECT_EQ(std::get<0>(raster->recent_events()), 0);
}

// A theme switch, and back, while a bake converts: the freeze asked for finds the plot still
// converting and passes over it, and once that bake's result proves stale the plot is baked
// again instead of drawing its lines live for good.
TEST_F(LineRasterTest, AFreezePassedOverWhileABakeConvertsComesAgainOnceItsResultIsStale) {
  auto line = add_line(0);
  defer_ui = true;
  settle(0.5);
  ASSERT_EQ(ui_tasks.size(), 1u);
  ASSERT_TRUE(raster->converting(cell(0)));
  raster->invalidate_subplot(*grid);
  settle(0.5);
  ASSERT_TRUE(ui_tasks.size() == 1u && raster->converting(cell(0))) << "passed over";
  for (auto& task : std::exchange(ui_tasks, {})) task();
  EXPECT_FALSE(raster->is_frozen(cell(0))) << "the stale result is dropped";
  settle(0.5);
  for (auto& task : std::exchange(ui_tasks, {})) task();
  EXPECT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_TRUE(is_stub(*line));
}

TEST_F(LineRasterTest, MouseButtonHeldDropsTheBakeAndWaits) {
  auto line = add_line(0);
  mouse_down = true;
  settle(1.0);
  EXPECT_FALSE(raster->is_frozen(cell(0)));
  mouse_down = false;
  settle(0.5);
  EXPECT_TRUE(raster->is_frozen(cell(0)));
}

TEST_F(LineRasterTest, OnlyCellsOfTheGridAreBaked) {
  grid->change_subplot_count(1, 2);
  add_line(0);
  add_line(1);
  add_line(2);  // beyond the grid of 1 x 2: never baked
  settle(0.6);
  EXPECT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_TRUE(raster->is_frozen(cell(1)));
  EXPECT_FALSE(raster->is_frozen(cell(2)));
  EXPECT_EQ(drawn.size(), 2u);
}

TEST_F(LineRasterTest, OneBakeAtATimeAcrossGrids) {
  auto tab2 = root->add<gui::Tab>("Plot 2");
  auto grid2 = tab2->add<PlotTab>(tab2);
  grid->change_subplot_count(1, 2);
  add_line(0);
  add_line(1);
  auto other = grid2->plot_list()[0]->add<plot::PlotLine>("other");
  other->set_data(data({0, 1}, {0, 1}));
  raster->hook_legend(*grid2, *other);
  clock.t += SETTLE_DELAY;
  raster->check_frozen();  // each grid bakes one plot per frame, one bake at a time
  EXPECT_EQ(drawn.size(), 2u);
  raster->check_frozen();
  EXPECT_EQ(drawn.size(), 3u);
  EXPECT_TRUE(raster->is_frozen(*grid2->plot_list()[0]));
}

TEST_F(LineRasterTest, ClosedTabIsForgottenWithoutAnEvent) {
  auto line = add_line(0);
  settle(0.5);
  ASSERT_TRUE(raster->is_frozen(cell(0)));
  grid->tab()->remove();
  raster->check_frozen();
  EXPECT_FALSE(raster->is_frozen(cell(0)));
  EXPECT_EQ(std::get<1>(raster->recent_events()), 0);
  EXPECT_TRUE(is_stub(*line));  // nothing touches the series of a closed tab
}

TEST_F(LineRasterTest, RasterOffWritesTheDetailToTheLines) {
  enabled = false;
  auto line = add_line(0, data({0, 3}, {0, 3}));
  const auto detail = data({0, 1, 2, 3}, {0, 1, 2, 3});
  raster->offer_detail(*grid, {{cell(0).uid(), {{{line->uid(), detail}}, false}}});
  raster->check_frozen();
  EXPECT_EQ(line->data(), detail);
  EXPECT_FALSE(raster->is_frozen(cell(0)));
  EXPECT_TRUE(drawn.empty());
}

TEST_F(LineRasterTest, StaleDetailIsNotBakedAndIsForgotten) {
  auto line = add_line(0);
  raster->offer_detail(*grid, {{cell(0).uid(), {{{line->uid(), data({0, 9}, {0, 9})}}, false}}});
  cell(0).axis(plot::AxisSlot::X1).set_range(0.25, 0.75);
  raster->check_frozen();
  EXPECT_FALSE(raster->fresh_detail(cell(0)));
  EXPECT_TRUE(drawn.empty());
}

TEST_F(LineRasterTest, LegendHoverShowsOneSeriesLiveOverTheFrozenImage) {
  auto line = add_line(0, data({0, 3}, {0, 3}));
  const auto detail = data({0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5});
  cell(0).axis(plot::AxisSlot::X1).set_range(1.5, 2.5);
  raster->offer_detail(*grid, {{cell(0).uid(), {{{line->uid(), detail}}, false}}});
  raster->check_frozen();
  ASSERT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_TRUE(raster->highlight(cell(0), *line));
  EXPECT_EQ(line->data()->x, (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(raster->is_frozen(cell(0)));
  EXPECT_TRUE(raster->unhighlight(cell(0), *line));
  EXPECT_TRUE(is_stub(*line));
  raster->invalidate(cell(0));
  EXPECT_FALSE(raster->highlight(cell(0), *line));
}

TEST_F(LineRasterTest, FailingBakeIsLoggedAndTheCellStaysLive) {
  test::LogCapture logs("ERROR");
  auto line = add_line(0);
  raster = nullptr;
  LineRaster::Services s;
  s.clock = &clock;
  s.probe.visible = [](const plot::Plot&) { return true; };
  s.probe.geometry = [](const plot::Plot&) -> std::optional<BakeArgs> {
    BakeArgs a;
    a.width = a.height = 10;
    a.clip = {0, 0, 10, 10};
    return a;
  };
  s.probe.mouse_down = [] { return false; };
  s.open_canvas = [](const BakeArgs&, plot::Plot&) -> std::unique_ptr<BakeCanvas> {
    throw std::runtime_error("no canvas");
  };
  s.enabled = [] { return true; };
  s.convert = s.to_ui = [](std::function<void()> task) { task(); };
  raster = std::make_unique<LineRaster>(std::move(s));
  raster->set_root(root.get());
  raster->schedule(*grid, 0.0);
  raster->check_frozen();
  EXPECT_FALSE(raster->is_frozen(cell(0)));
  EXPECT_EQ(logs.lines(), (std::vector<std::string>{"error Line raster bake failed: no canvas"}));
}

TEST(LineRasterHelpersTest, SignatureDifferencesAreNamedInOrder) {
  Signature a;
  Signature b = a;
  EXPECT_EQ(why_changed(a, b), "nothing");
  b.limits[0] = 1;
  b.series = std::make_shared<const std::vector<Signature::Series>>(
      std::vector<Signature::Series>{{7, true, true}});
  EXPECT_EQ(why_changed(a, b), "axis limits + series list");
  Signature c = a;
  c.area.w = 3;
  c.grid[1] = true;
  EXPECT_EQ(why_changed(a, c), "plot area + grid lines");
}

TEST(LineRasterHelpersTest, PointBudgetAndViewCut) {
  EXPECT_FALSE(too_many_points(3, 50000));
  EXPECT_TRUE(too_many_points(2, 75001));
  EXPECT_FALSE(too_many_points(0, 1000000));
  const std::vector<double> x{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(in_view(x, 3, 5), (std::pair<std::size_t, std::size_t>{2, 7}));
  EXPECT_EQ(in_view(x, 3.5, 4.5), (std::pair<std::size_t, std::size_t>{3, 6}));
  EXPECT_EQ(in_view(x, 20, 30), (std::pair<std::size_t, std::size_t>{0, 10}));
  EXPECT_EQ(in_view(x, 4.2, 4.4), (std::pair<std::size_t, std::size_t>{4, 6}));
}

TEST(LineRasterHelpersTest, OnlyAPanKeepsTheImage) {
  Signature before;
  before.limits = {0, 10, -1, 1, 100, 200};
  struct Case {
    const char* name;
    Limits limits;
    bool y2_shown;
    bool panned;
  };
  const Case cases[] = {
      {"unchanged", {0, 10, -1, 1, 100, 200}, false, true},
      {"X moved", {2.5, 12.5, -1, 1, 100, 200}, false, true},
      {"X and Y moved", {-3, 7, -0.5, 1.5, 100, 200}, false, true},
      {"both Y axes moved alike", {0, 10, -0.5, 1.5, 125, 225}, true, true},
      {"second Y left behind", {0, 10, -0.5, 1.5, 100, 200}, true, false},
      {"second Y left behind, not shown", {0, 10, -0.5, 1.5, 100, 200}, false, true},
      {"X moved a whole view", {10, 20, -1, 1, 100, 200}, false, false},
      {"X zoomed", {0, 9, -1, 1, 100, 200}, false, false},
      {"Y zoomed", {0, 10, -1, 2, 100, 200}, false, false},
      {"no range", {0, 0, -1, 1, 100, 200}, false, false},
  };
  for (const Case& c : cases) {
    Signature after = before;
    after.limits = c.limits;
    EXPECT_EQ(only_panned(before, after, c.y2_shown), c.panned) << c.name;
  }
  Signature resized = before;
  resized.area.w = 5;
  EXPECT_FALSE(only_panned(before, resized, false));
  Signature listed = before;
  listed.series = std::make_shared<const std::vector<Signature::Series>>(
      std::vector<Signature::Series>{{1, true, true}});
  EXPECT_FALSE(only_panned(before, listed, false));
}

TEST(LineRasterHelpersTest, AnImageMovesWithAViewThatOnlyPanned) {
  // A 200 x 100 pixel area over X 0..100 and Y 0..10.
  const plot::Rect area{10, 20, 210, 120};
  const auto layout_of = [&](double x0, double x1, double y0, double y1) {
    plot::PlotLayout layout;
    layout.plot_area = area;
    plot::LaidOutAxis x, y;
    x.slot = plot::AxisSlot::X1;
    x.mapping = plot::make_axis_mapping(x0, x1, {}, false, false, area);
    y.slot = plot::AxisSlot::Y1;
    y.vertical = true;
    y.mapping = plot::make_axis_mapping(y0, y1, {}, true, false, area);
    layout.axes[static_cast<std::size_t>(plot::AxisSlot::X1)] = x;
    layout.axes[static_cast<std::size_t>(plot::AxisSlot::Y1)] = y;
    return layout;
  };
  RasterTexture image;
  const plot::PlotLayout baked = layout_of(0, 100, 0, 10);
  image.baked.clip = area;
  image.baked.x = plot::plot_space(baked, plot::AxisSlot::X1, plot::AxisSlot::Y1).x;
  image.baked.y1 = image.baked.y2 =
      plot::plot_space(baked, plot::AxisSlot::X1, plot::AxisSlot::Y1).y;
  struct Case {
    const char* name;
    plot::PlotLayout now;
    std::optional<plot::Point> shift;
  };
  const Case cases[] = {
      {"still", baked, plot::Point{0, 0}},
      {"panned 20 px left", layout_of(10, 110, 0, 10), plot::Point{-20, 0}},
      {"panned 10 px down", layout_of(0, 100, 1, 11), plot::Point{0, 10}},
      {"panned half a pixel", layout_of(0.25, 100.25, 0, 10), plot::Point{-0.5, 0}},
      {"panned past half the area", layout_of(60, 160, 0, 10), plot::Point{-120, 0}},
      {"zoomed", layout_of(0, 50, 0, 10), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shift = image.shift_in(c.now);
    ASSERT_EQ(shift.has_value(), c.shift.has_value());
    if (shift) {
      EXPECT_NEAR(shift->x, c.shift->x, 1e-9);
      EXPECT_NEAR(shift->y, c.shift->y, 1e-9);
    }
  }
}

TEST(LineRasterHelpersTest, WhatAMovedImageLeavesUncovered) {
  const plot::Rect area{10, 20, 110, 70};
  struct Case {
    const char* name;
    plot::Rect covered;
    std::vector<plot::Rect> outside;
  };
  const Case cases[] = {
      {"all", area, {}},
      {"moved right", {15, 20, 115, 70}, {{10, 20, 15, 70}}},
      {"moved left", {0, 20, 100, 70}, {{100, 20, 110, 70}}},
      {"moved up and right", {13, 16, 113, 66}, {{10, 20, 13, 70}, {13, 66, 110, 70}}},
      {"moved down and left", {4, 30, 104, 80}, {{104, 20, 110, 70}, {10, 20, 104, 30}}},
      {"gone", {200, 20, 300, 70}, {area}},
  };
  for (const Case& c : cases) {
    const auto parts = outside(area, c.covered);
    ASSERT_EQ(parts.size(), c.outside.size()) << c.name;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(std::tie(parts[i].x0, parts[i].y0, parts[i].x1, parts[i].y1),
                std::tie(c.outside[i].x0, c.outside[i].y0, c.outside[i].x1, c.outside[i].y1))
          << c.name << " part " << i;
    }
  }
}

TEST_F(LineRasterTest, EventLogKeepsTheNewest64) {
  add_line(0);
  for (int i = 0; i < 70; ++i) {
    settle(0.45);
    cell(0).axis(plot::AxisSlot::X1).set_range(0, 1.0 + i);
    raster->check_frozen();
  }
  const auto [freezes, unfreezes, reason] = raster->recent_events(1e9);
  EXPECT_EQ(freezes + unfreezes, 64);
  EXPECT_EQ(reason, "axis limits");
}

}  // namespace
}  // namespace trazzo::plotting::raster
