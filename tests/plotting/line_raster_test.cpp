// Raster at rest with a hand-moved clock: when grids freeze, what thaws them, how a bake
// hands over to the conversion, parked series and the settled detail.

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/scope_guard.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/subplot_widget.hpp"
#include "support/log_capture.hpp"

namespace trazzo::plotting::raster {
namespace {

struct FakeClock final : Clock {
  double t = 1000.0;
  double now() const override { return t; }
};

class FakeCanvas final : public BakeCanvas {
 public:
  FakeCanvas(const BakeArgs& args, std::vector<std::size_t>& drawn) : args_(args), drawn_(drawn) {}
  bool draw(std::span<const BakeSeriesSpec> batch) override {
    for (const auto& s : batch) drawn_.push_back(s.data->x.size());
    return true;
  }
  std::optional<BakeImages> read() override {
    return BakeImages{gui::Image::filled(args_.width, args_.height, 0),
                      gui::Image::filled(args_.width, args_.height, 0x80402010)};
  }

 private:
  BakeArgs args_;
  std::vector<std::size_t>& drawn_;
};

SeriesDataPtr data(std::vector<double> x, std::vector<double> y) {
  return std::make_shared<const plot::SeriesData>(plot::SeriesData{std::move(x), std::move(y), {}});
}

bool is_stub(const plot::PlotSeries& s) { return s.data() && s.data()->x.size() == 3 && std::isnan(s.data()->x[1]); }

class LineRasterTest : public ::testing::Test {
 protected:
  LineRasterTest() {
    root = std::make_shared<gui::Group>("viewport");
    auto tab = root->add<gui::Tab>("Plot 1");
    grid = tab->add<SubplotWidget>(tab);
    LineRaster::Services s;
    s.clock = &clock;
    s.probe.visible = [this](const plot::Plot& p) { return !hidden.contains(p.uid()); };
    s.probe.geometry = [this](const plot::Plot& p) -> std::optional<BakeArgs> {
      BakeArgs a;
      a.width = width;
      a.height = 50;
      a.clip = {10, 20, 10.0 + width, 70};
      a.origin = {10, 20};
      a.x = {p.plot_state().axis(plot::AxisSlot::X1).min(), p.plot_state().axis(plot::AxisSlot::X1).max()};
      return a;
    };
    s.probe.mouse_down = [this] { return mouse_down; };
    s.open_canvas = [this](const BakeArgs& a, plot::Plot&) { return std::make_unique<FakeCanvas>(a, drawn); };
    s.enabled = [this] { return enabled; };
    s.convert = [](std::function<void()> task) { task(); };
    s.to_ui = [this](std::function<void()> task) {
      if (defer_ui) {
        ui_tasks.push_back(std::move(task));
      } else {
        task();
      }
    };
    raster = std::make_unique<LineRaster>(std::move(s));
    raster->set_root(root.get());
  }

  PlotWidget& cell(int i) { return *grid->plot_list()[i]; }

  std::shared_ptr<plot::PlotLine> add_line(int cell_index, SeriesDataPtr d = data({0, 1, 2, 3}, {5, 6, 7, 8})) {
    auto line = cell(cell_index).add<plot::PlotLine>("line");
    line->set_data(d);
    raster->hook_legend(*grid, *line);
    return line;
  }

  // Frames until nothing is due, one check per step of the clock.
  void settle(double seconds, double step = 0.05) {
    for (double t = 0; t <= seconds + 1e-9; t += step) {
      raster->check_frozen();
      clock.t += step;
    }
  }

  FakeClock clock;
  std::shared_ptr<gui::Group> root;
  std::shared_ptr<SubplotWidget> grid;
  std::unique_ptr<LineRaster> raster;
  std::set<std::uint64_t> hidden;
  std::vector<std::size_t> drawn;
  std::vector<std::function<void()>> ui_tasks;
  int width = 100;
  bool mouse_down = false;
  bool enabled = true;
  bool defer_ui = false;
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

TEST_F(LineRasterTest, CellsCheaperToDrawLiveThanToBakeStayLive) {
  raster->set_live_points(6, 10);
  struct Case {
    const char* name;
    std::vector<std::size_t> points_per_cell;  // one line each, all in view
    std::vector<bool> baked;
  };
  const Case cases[] = {
      {"light cells of a light tab", {4, 4}, {false, false}},
      {"a heavy cell", {8, 4}, {true, false}},
      // Once the first is frozen, the other two draw few enough live.
      {"light cells of a heavy tab", {4, 4, 4}, {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grid->change_subplot_count(1, static_cast<int>(c.points_per_cell.size()));
    std::vector<std::shared_ptr<plot::PlotLine>> lines;
    for (std::size_t i = 0; i < c.points_per_cell.size(); ++i) {
      std::vector<double> x(c.points_per_cell[i]);
      for (std::size_t k = 0; k < x.size(); ++k) x[k] = static_cast<double>(k) / static_cast<double>(x.size());
      cell(static_cast<int>(i)).axis(plot::AxisSlot::X1).set_range(0, 1);
      lines.push_back(add_line(static_cast<int>(i), data(x, x)));
    }
    settle(0.5);
    for (std::size_t i = 0; i < c.baked.size(); ++i) {
      EXPECT_EQ(raster->is_frozen(cell(static_cast<int>(i))), c.baked[i]) << "cell " << i;
      EXPECT_EQ(is_stub(*lines[i]), c.baked[i]) << "cell " << i;
    }
    for (auto& line : lines) line->remove();
    raster->invalidate_subplot(*grid, false);
  }
}

TEST_F(LineRasterTest, ABakeInProgressGoesOnFromTheUiQueueWithoutAskingForFrames) {
  // Ten lines of 15000 points: batches of 1, 2, 4 and 3 lines.
  std::vector<double> x(15000);
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = static_cast<double>(k) / static_cast<double>(x.size());
  cell(0).axis(plot::AxisSlot::X1).set_range(0, 1);
  for (int i = 0; i < 10; ++i) add_line(0, data(x, x));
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
  raster->check_frozen();  // no motion stamp held it back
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
  auto grid2 = tab2->add<SubplotWidget>(tab2);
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
  s.open_canvas = [](const BakeArgs&, plot::Plot&) -> std::unique_ptr<BakeCanvas> { throw std::runtime_error("no canvas"); };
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
  b.series.push_back({7, true, true});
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
