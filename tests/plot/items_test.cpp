#include "plot/items.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "gui/ui_queue.hpp"
#include "plot/fake_font.hpp"
#include "plot/plot_item.hpp"
#include "plot/plot_state.hpp"

namespace trazzo::plot {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::shared_ptr<const SeriesData> data(std::vector<double> x, std::vector<double> y,
                                       std::vector<double> y2 = {}) {
  return std::make_shared<const SeriesData>(SeriesData{std::move(x), std::move(y), std::move(y2)});
}

// A downsampling pass writes every line again; values that did not change keep the copy that
// is drawn (and uploaded to the GPU).
TEST(SeriesValues, EqualValuesKeepTheHeldCopy) {
  gui::ScopedUiQueue ui_thread;
  PlotSeries series(ItemKind::Line, "v");
  const auto held = data({0, 1, 2}, {5, 6, 7});
  series.set_data(held);
  struct Case {
    const char* name;
    std::shared_ptr<const SeriesData> next;
    bool kept;
  };
  const Case cases[] = {
      {"equal values", data({0, 1, 2}, {5, 6, 7}), true},
      {"another Y", data({0, 1, 2}, {5, 6, 8}), false},
      {"another length", data({0, 1}, {5, 6}), false},
      {"a band's second Y", data({0, 1, 2}, {5, 6, 7}, {1, 1, 1}), false},
      {"none", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    series.set_data(held);
    series.set_data(c.next);
    EXPECT_EQ(series.data(), c.kept ? held : c.next);
  }
  // NaN equals nothing: values holding one are always taken, which draws the same.
  series.set_data(data({0, 1}, {kNaN, 2}));
  const auto again = data({0, 1}, {kNaN, 2});
  series.set_data(again);
  EXPECT_EQ(series.data(), again);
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
  items.push_back(PlotItem{});
  items.back().y_axis = AxisSlot::Y2;
  items.back().data = data({1}, {kNaN});  // no finite value: adds nothing
  items.push_back(PlotItem{});
  items.back().fit_bounds = {{-7, 0}, {1, 2}};  // a parked series with no data of its own
  const auto ext = fit_extents(items, plot);
  EXPECT_EQ(ext[0].min, -7);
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

TEST(ItemDrawing, EveryKindBecomesItsPrimitivesInsideThePlotAreaClip) {
  PlotState plot;
  plot.axis(AxisSlot::X1).set_range(0, 4);
  plot.axis(AxisSlot::Y1).set_range(0, 4);
  std::vector<PlotItem> items(5);
  items[0].label = "line";
  items[0].data = data({0, 1, 2, 3}, {1, kNaN, 2, 3});
  items[1].kind = ItemKind::Stairs;
  items[1].data = data({0, 1, 2}, {1, 2, 3});
  items[2].kind = ItemKind::Scatter;
  items[2].data = data({1, 2, 50}, {1, 2, 1});
  items[3].kind = ItemKind::ShadedLine;
  items[3].data = data({0, 1, 2}, {1, 1, 1}, {2, 2, 2});
  items[4].kind = ItemKind::InfLines;
  items[4].data = data({1, 2}, {});
  const testing::FakeFont font;
  const Rect area{100, 50, 500, 350};
  const PlotSetup setup = plot.setup({40, 10, 560, 420}, area, false);
  const PlotLayout layout = layout_plot(setup, font);
  const std::vector<Annotation> notes = {{{300, 200}, "note", {0, 0, 0, 255}, {10, 10}, true}};
  const DrawList cell = draw_cell(setup, layout, items, notes, font);

  std::vector<std::size_t> kinds;
  bool in_area = false;
  for (const auto& p : cell.items()) {
    if (const auto* c = std::get_if<ClipPushPrim>(&p)) in_area = c->rect == area;
    if (std::holds_alternative<ClipPopPrim>(p)) in_area = false;
    if (in_area && !std::holds_alternative<ClipPushPrim>(p)) kinds.push_back(p.index());
  }
  const std::size_t polyline = Primitive(PolylinePrim{}).index();
  const std::size_t circle = Primitive(CirclePrim{}).index();
  const std::size_t polygon = Primitive(PolygonPrim{}).index();
  const std::size_t line = Primitive(LinePrim{}).index();
  // Line: two runs; stairs: one; two markers (the third lies far outside); one band; two
  // infinite lines; then the annotation's leader line, box and text in a clip of its own.
  std::vector<std::size_t> expected{polyline, polyline, polyline, circle,
                                    circle,   polygon,  line,     line};
  ASSERT_GE(kinds.size(), expected.size());
  EXPECT_EQ(std::vector<std::size_t>(kinds.begin(), kinds.begin() + 8), expected);
  const auto first_line =
      std::find_if(cell.items().begin(), cell.items().end(),
                   [](const Primitive& p) { return std::holds_alternative<PolylinePrim>(p); });
  EXPECT_EQ(std::get<PolylinePrim>(*first_line).points.size(), 1u) << "a lone point before the gap";

  items[0].enabled = false;
  DrawList disabled;
  draw_item(layout, items[0], 0.25, disabled);
  EXPECT_TRUE(disabled.empty());
}

}  // namespace
}  // namespace trazzo::plot
