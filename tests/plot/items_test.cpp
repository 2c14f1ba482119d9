#include "plot/items.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "plot/plot_state.hpp"

namespace trazzo::plot {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::shared_ptr<const SeriesData> data(std::vector<double> x, std::vector<double> y, std::vector<double> y2 = {}) {
  return std::make_shared<const SeriesData>(SeriesData{std::move(x), std::move(y), std::move(y2)});
}

TEST(ItemLegend, EntriesFollowItemOrderWithTheColourOfEachKind) {
  const Rgba red{255, 0, 0, 255};
  std::vector<PlotItem> items(5);
  items[0].label = "line";
  items[0].color = red;
  items[1].kind = ItemKind::ShadedLine;
  items[1].label = "band##7";
  items[1].color = red;
  items[2].kind = ItemKind::Scatter;
  items[2].label = "dots";
  items[2].fill = Rgba{0, 0, 255, 255};
  items[3].label = "hidden";
  items[3].show = false;
  items[4].label = "off";
  items[4].enabled = false;
  const auto entries = legend_entries(items);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].label, "band");
  EXPECT_EQ(entries[1].color, (Rgba{255, 0, 0, 64}));
  EXPECT_EQ(entries[2].color, (Rgba{0, 0, 255, 255}));
  EXPECT_FALSE(entries[3].shown);
}

TEST(ItemFit, ExtentsPerAxisFromShownEnabledItems) {
  PlotState plot;
  plot.axis(AxisSlot::Y2).enabled = true;
  std::vector<PlotItem> items(4);
  items[0].data = data({0, 1, 2}, {5, kNaN, -1});
  items[1].kind = ItemKind::ShadedLine;
  items[1].y_axis = AxisSlot::Y2;
  items[1].data = data({1, 2, 3}, {10, 11, 12}, {0, 1, 2});
  items[2].kind = ItemKind::InfLines;
  items[2].horizontal = true;
  items[2].data = data({100}, {});
  items[3].data = data({-50}, {-50});
  items[3].enabled = false;
  const auto ext = fit_extents(items, plot);
  EXPECT_EQ(ext[0].min, 0);
  EXPECT_EQ(ext[0].max, 3);
  EXPECT_EQ(ext[3].min, -1);
  EXPECT_EQ(ext[3].max, 100);
  EXPECT_EQ(ext[4].min, 0);
  EXPECT_EQ(ext[4].max, 12);
  EXPECT_TRUE(ext[1].empty());
}

TEST(ItemFit, YFitCanBeRestrictedToTheVisibleXRange) {
  PlotState plot;
  plot.axis(AxisSlot::X1).set_range(0, 1.5);
  plot.axis(AxisSlot::Y1).restrict_fit_to_range = true;
  std::vector<PlotItem> items(1);
  items[0].data = data({0, 1, 2}, {5, 6, 100});
  EXPECT_EQ(fit_extents(items, plot)[3].max, 6);
  EXPECT_TRUE(plot.fit({true, std::nullopt}, fit_extents(items, plot)).any());
  EXPECT_EQ(plot.axis(AxisSlot::Y1).max(), 6);
}

}  // namespace
}  // namespace trazzo::plot
