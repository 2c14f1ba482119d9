// The census of the visible plots over a small item tree: which plots it finds and how it
// counts the items below them.

#include <set>

#include <gtest/gtest.h>

#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "perf/census.hpp"
#include "plot/draw_in_plot.hpp"

namespace trazzo::perf {
namespace {

std::vector<double> points(std::size_t n) { return std::vector<double>(n, 1.0); }

class CensusTest : public ::testing::Test {
 protected:
  CensusTest() {
    probe.visible = [this](const plot::Plot& p) { return !hidden.contains(&p); };
    probe.is_parked = [this](const plot::PlotSeries& s) { return parked.contains(&s); };
    probe.is_frozen = [this](const plot::Plot& p) { return frozen.contains(&p); };
  }
  Scan census() {
    return take_census(&root, skip, probe, [this] { return clock += 0.001; });
  }
  std::shared_ptr<plot::Plot> plot_in(gui::Item& parent) { return parent.add<plot::Plot>(); }

  gui::ScopedUiQueue ui_thread;
  gui::Group root;
  const gui::Item* skip = nullptr;
  std::set<const plot::Plot*> hidden;
  std::set<const plot::Plot*> frozen;
  std::set<const plot::PlotSeries*> parked;
  CensusProbe probe;
  double clock = 0;
};

TEST_F(CensusTest, WithoutAGuiNothingIsCountedButTheScanIsTimed) {
  const Scan scan = take_census(nullptr, nullptr, probe, [this] { return clock += 0.002; });
  EXPECT_EQ(scan.plots, 0);
  EXPECT_TRUE(scan.census.empty());
  EXPECT_DOUBLE_EQ(scan.scan_ms, 2.0);
}

TEST_F(CensusTest, FindsVisiblePlotsOutsideTheSkippedSubtreeAndNeverInsideAnotherPlot) {
  auto window = root.add<gui::Group>();
  auto shown = plot_in(*window);
  auto hidden_plot = plot_in(*window);
  hidden.insert(hidden_plot.get());
  auto sidebar = root.add<gui::Group>();
  plot_in(*sidebar);
  skip = sidebar.get();
  plot_in(*shown);  // a plot among a plot's children
  const auto found = visible_plots(root, skip, probe);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], shown.get());
}

TEST_F(CensusTest, SearchesDownToDepthForty) {
  gui::Item* parent = &root;
  std::vector<std::shared_ptr<gui::Group>> chain;
  for (int depth = 1; depth <= 41; ++depth) {
    chain.push_back(parent->add<gui::Group>());
    parent = chain.back().get();
  }
  auto at_40 = plot_in(*chain[39]);  // parent at depth 40
  auto at_41 = plot_in(*chain[40]);  // parent at depth 41
  const auto found = visible_plots(root, nullptr, probe);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], at_40.get());
}

TEST_F(CensusTest, CountsSeriesByKindParkedStateAndPoints) {
  auto plot = plot_in(root);
  frozen.insert(plot.get());
  auto frozen_line = plot->add<plot::PlotLine>();
  frozen_line->set_xy(points(3), points(3));
  parked.insert(frozen_line.get());
  auto drawing_line = plot->add<plot::PlotStairs>();
  drawing_line->set_xy(points(4), points(4));
  parked.insert(drawing_line.get());
  plot->add<plot::PlotLine>()->set_xy(points(1000), points(1000));
  plot->add<plot::PlotLine>();  // no data
  plot->add<plot::PlotShadedLine>()->set_band(points(5000), points(5000), points(5000));
  plot->add<plot::PlotScatter>()->set_xy(points(10), points(12));
  plot->add<plot::PlotInfLines>()->set_values({1, 2});

  const Scan scan = census();
  EXPECT_EQ(scan.plots, 1);
  EXPECT_EQ(scan.frozen_plots, 1);
  EXPECT_EQ(scan.parked_lines, 2);
  EXPECT_EQ(scan.zombie_lines, 1);
  EXPECT_EQ(scan.live_lines, 2);
  EXPECT_EQ(scan.points, 4 + 1000);
  EXPECT_EQ(scan.scatters, 1);
  EXPECT_EQ(scan.overlay_items, 2);
  EXPECT_EQ(scan.all_points, 4 + 1000 + 5000 + 12 + 2);
  EXPECT_EQ(scan.census, (Census{{"PlotLine (frozen)", 1, 0},
                                 {"PlotStairs (parked but DRAWING)", 1, 4},
                                 {"PlotLine", 2, 1000},
                                 {"PlotShadedLine", 1, 5000},
                                 {"PlotScatter", 1, 12},
                                 {"PlotInfLines", 1, 2}}));
  EXPECT_GT(scan.scan_ms, 0.0);
}

TEST_F(CensusTest, CountsThreeLevelsBelowAPlotAndTheirHandlers) {
  auto plot = plot_in(root);
  plot->hooks.render.add([](gui::Item&) {});
  auto container = plot->add<plot::DrawInPlot>();
  auto group = container->add<gui::Group>();
  auto line = group->add<plot::DrawLine>();
  line->hooks.click.add([](gui::Item&, gui::MouseButton) {});
  line->add<plot::DrawLine>();  // a fourth level: not counted
  auto series = plot->add<plot::PlotLine>();
  series->legend_hooks.hover_begin.add([](gui::Item&) {});

  const Scan scan = census();
  EXPECT_EQ(scan.overlay_items, 3);
  EXPECT_EQ(scan.handlers, 3);
  EXPECT_EQ(
      scan.census,
      (Census{{"DrawInPlot", 1, 0}, {"Group", 1, 0}, {"DrawLine", 1, 0}, {"PlotLine", 1, 0}}));
}

TEST_F(CensusTest, AWalkInStepsCountsOneSubtreeAStepAtLeastAndSkipsWhatWasTakenOff) {
  auto plot = plot_in(root);
  auto container = plot->add<plot::DrawInPlot>();
  container->add<plot::DrawLine>();
  plot->add<plot::PlotLine>()->set_xy(points(10), points(10));
  auto removed = plot->add<plot::DrawInPlot>();
  plot->add<plot::PlotScatter>()->set_xy(points(5), points(5));
  const Scan whole = census();

  CensusWalk walk;
  const auto step = [&] {
    return walk.step(
        &root, nullptr, probe, [this] { return clock; }, 0);
  };
  EXPECT_FALSE(step()) << "the container and its line";
  EXPECT_FALSE(step()) << "the line series";
  removed->remove();
  const auto finished = step();
  ASSERT_TRUE(finished) << "the removed container skipped, the scatter counted";
  EXPECT_EQ(
      finished->census,
      (Census{
          {"DrawInPlot", 1, 0}, {"DrawLine", 1, 0}, {"PlotLine", 1, 10}, {"PlotScatter", 1, 5}}));
  EXPECT_EQ(finished->overlay_items, whole.overlay_items - 1);
  EXPECT_EQ(finished->all_points, whole.all_points);

  plot->add<plot::PlotLine>();
  EXPECT_FALSE(step()) << "a new census begins and sees the new line";
}

TEST_F(CensusTest, BeforeAnyFrameEveryTabIsWalked) {
  auto bar = root.add<gui::TabBar>();
  plot_in(*bar->add<gui::Tab>("a"));
  plot_in(*bar->add<gui::Tab>("b"));
  EXPECT_EQ(census().plots, 2);
}

}  // namespace
}  // namespace trazzo::perf
