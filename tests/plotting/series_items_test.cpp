// Series items: the type vocabulary, slots among a cell's series and their colours, building
// an item for a drop and rebuilding one from its record.

#include <cmath>
#include <limits>
#include <numeric>

#include <gtest/gtest.h>

#include "commands/command.hpp"
#include "core/scope_guard.hpp"
#include "gui/containers.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

std::shared_ptr<PlotTab> make_widget() {
  return std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
}

XYPtr ramp(std::size_t n, double x0 = 0.0) {
  auto data = std::make_shared<XYData>(n);
  for (std::size_t i = 0; i < n; ++i) {
    data->x()[i] = x0 + static_cast<double>(i);
    data->y()[i] = static_cast<float>(std::sin(static_cast<double>(i) / 100.0));
  }
  return data;
}

PreparedSeries prepared(XYPtr data, std::string label = "V1") {
  PreparedSeries p;
  p.column_name = label;
  p.display_name = label;
  p.file_label = "run.csv";
  p.normal_series = data;
  p.preview = preview_of(data);
  const auto [lo, hi] = extent_ignoring_nan(data->x());
  p.data_xmin = lo;
  p.data_xmax = hi;
  return p;
}

TEST(SeriesTypesTest, KeysNamesAndItemClassesAgree) {
  const struct {
    SeriesType type;
    const char* key;
    const char* name;
    plot::ItemKind kind;
  } cases[] = {{SeriesType::Line, "line", "Line", plot::ItemKind::Line},
               {SeriesType::Scatter, "scatter", "Scatter", plot::ItemKind::Scatter},
               {SeriesType::Stairs, "stairs", "Sample & Hold", plot::ItemKind::Stairs}};
  for (const auto& c : cases) {
    EXPECT_EQ(series_type_key(c.type), c.key);
    EXPECT_EQ(series_type_display_name(c.type), c.name);
    EXPECT_EQ(parse_series_type(c.key), c.type);
    auto item = make_series_item(c.type, "s");
    EXPECT_EQ(item->kind(), c.kind);
    EXPECT_EQ(series_type_of(*item), c.type);
    EXPECT_TRUE(is_series_item(*item));
  }
  EXPECT_FALSE(parse_series_type("bars").has_value());
  plot::PlotShadedLine band("band");
  EXPECT_FALSE(is_series_item(band));
  EXPECT_FALSE(is_line_type(band));
  EXPECT_EQ(series_type_of(band), SeriesType::Line);
  EXPECT_FALSE(is_line_type(*make_series_item(SeriesType::Scatter, "s")));
}

TEST(SeriesSlotsTest, SlotsSkipChildrenThatAreNoSeries) {
  auto w = make_widget();
  auto& cell = *w->plot_list()[0];
  cell.add<plot::PlotShadedLine>("texture");
  auto a = cell.add<plot::PlotLine>("A");
  cell.add<plot::PlotShadedLine>("band");
  auto b = cell.add<plot::PlotLine>("B");
  EXPECT_EQ(plot_lines(cell), (std::vector<std::shared_ptr<plot::PlotSeries>>{a, b}));
}

TEST(SeriesSlotsTest, NewLineFindsTheHighestNewSlotOrSaysWhatFailed) {
  auto w = make_widget();
  auto& cell = *w->plot_list()[0];
  auto old = cell.add<plot::PlotLine>("old");
  const auto before = series_ids(cell);
  try {
    new_line(cell, before, "Plotting 'V1'");
    FAIL();
  } catch (const commands::CommandError& e) {
    EXPECT_STREQ(e.what(), "Plotting 'V1' failed (no line was created)");
  }
  cell.add<plot::PlotLine>("n1");
  auto n2 = cell.add<plot::PlotScatter>("n2");
  EXPECT_EQ(new_line(cell, before, "x"), n2);
  EXPECT_FALSE(is_other_series_in_plot(*make_widget()));
  auto hidden_only = make_widget();
  hidden_only->plot_list()[14]->add<plot::PlotLine>("far");
  EXPECT_TRUE(is_other_series_in_plot(*hidden_only));
}

TEST(SeriesSlotsTest, SeriesColoursFollowTheirPositionPerCell) {
  auto w = make_widget();
  auto& cell = *w->plot_list()[0];
  auto a = cell.add<plot::PlotLine>("a");
  auto band = cell.add<plot::PlotShadedLine>("band");
  auto b = cell.add<plot::PlotScatter>("b");
  auto c = cell.add<plot::PlotStairs>("c");
  const plot::Rgba palette[] = {{255, 0, 0, 255}, {0, 255, 0, 255}};
  maintain_line_colours(cell, palette);
  EXPECT_EQ(a->color, palette[0]);
  EXPECT_EQ(b->color, palette[1]);
  EXPECT_EQ(c->color, palette[0]);
  EXPECT_FALSE(band->color);
  a->remove();
  maintain_line_colours(cell, palette);
  EXPECT_EQ(b->color, palette[0]);
  EXPECT_EQ(c->color, palette[1]);
}

TEST(SeriesCreationTest, DroppedSeriesIsHiddenDetachedAndPreviewedWhileItsRecordHoldsEverything) {
  auto w = make_widget();
  auto& cell = *w->plot_list()[0];
  const auto dropped = prepared(ramp(100000));
  auto shown = dropped_series_record(dropped, {});
  auto item = create_plotline(cell, dropped, shown);
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->show());
  EXPECT_EQ(item->parent(), nullptr);
  EXPECT_EQ(item->label(), "run.csv - V1");
  EXPECT_LE(item->data()->x.size(), DROP_PREVIEW_POINTS);
  EXPECT_GT(item->data()->x.size(), DROP_PREVIEW_POINTS / 2);
  EXPECT_EQ(item->data()->x.front(), 0.0);
  EXPECT_EQ(item->data()->x.back(), 99999.0);
  auto draw_data = draw_data_of(*item);
  ASSERT_TRUE(draw_data);
  EXPECT_EQ(draw_data->normal_series()->size(), 100000u);
  EXPECT_EQ(shown.display_name, "run.csv - V1");
  EXPECT_EQ(draw_data->downsample->id, item->uid());
  EXPECT_EQ(shown.transforms, TransformValues{});
}

TEST(SeriesCreationTest, ColumnWithoutNumbersStillGivesAnItemWithoutPoints) {
  auto w = make_widget();
  auto data = std::make_shared<XYData>(4);
  for (std::size_t i = 0; i < 4; ++i) {
    data->x()[i] = static_cast<double>(i);
    data->y()[i] = nan;
  }
  auto p = prepared(data);
  p.pyramid =
      std::make_shared<const Pyramid>(data::downsample::build_pyramid(data->x(), data->y()));
  auto shown = dropped_series_record(p, {});
  auto item = create_plotline(*w->plot_list()[0], p, shown);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->data()->x.empty());
  EXPECT_EQ(draw_data_of(*item)->normal_series()->size(), 4u);
  EXPECT_EQ(draw_data_of(*item)->data_xmax, 3.0);
}

TEST(SeriesCreationTest, TemplateChoiceGivesTypeAxisAndSuffix) {
  auto w = make_widget();
  const auto dropped = prepared(ramp(10), "P");
  auto shown = dropped_series_record(dropped, SeriesChoice{SeriesType::Scatter, true, {}});
  EXPECT_EQ(shown.label, "run.csv - P on Y2");
  EXPECT_EQ(shown.display_name, "run.csv - P");
  EXPECT_EQ(shown.series_type, SeriesType::Scatter);
  EXPECT_TRUE(shown.y_axis2);
  const auto item = create_plotline(*w->plot_list()[0], dropped, shown);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->kind(), plot::ItemKind::Scatter);
  EXPECT_EQ(item->y_axis, plot::AxisSlot::Y2);
  EXPECT_EQ(item->label(), "run.csv - P on Y2");
}

TEST(SeriesRebuildTest, RebuildKeepsTheRecordAndDrawsTheCoarsestLevel) {
  auto w = make_widget();
  auto& cell = *w->plot_list()[1];
  cell.add<plot::PlotLine>("first");
  auto data = ramp(50000);
  auto draw_data = std::make_shared<SeriesDrawData>();
  draw_data->set_normal_series(data);
  draw_data->set_pyramid(
      std::make_shared<const Pyramid>(data::downsample::build_pyramid(data->x(), data->y())));
  const TransformValues doubled{2, 1, 0, 1, 1, 0};
  document::Series shown;
  shown.label = "moved on Y2";
  shown.series_type = SeriesType::Stairs;
  shown.y_axis2 = true;
  shown.transforms = doubled;
  auto item = plot_record(cell, std::move(shown), draw_data);
  EXPECT_EQ(item->kind(), plot::ItemKind::Stairs);
  EXPECT_EQ(cell.children().back(), item);
  EXPECT_EQ(draw_data_of(*item), draw_data);
  EXPECT_EQ(item->data()->x.size(), draw_data->pyramid()->coarsest()->size());
  EXPECT_EQ(item->y_axis, plot::AxisSlot::Y2);
  EXPECT_TRUE(cell.axis(plot::AxisSlot::Y2).enabled);
  EXPECT_EQ(series_transforms(*item), doubled);
  EXPECT_EQ(draw_data->downsample->id, item->uid());
}

TEST(SeriesRebuildTest, RecordWithoutPyramidRebuildsFromItsNumbersAndWithoutDataFails) {
  auto w = make_widget();
  auto& cell = *w->plot_list()[0];
  auto data = std::make_shared<XYData>(3);
  const double xs[] = {0, 1, 2};
  const float ys[] = {1, nan, 3};
  std::copy(xs, xs + 3, data->x().begin());
  std::copy(ys, ys + 3, data->y().begin());
  auto draw_data = std::make_shared<SeriesDrawData>();
  draw_data->set_normal_series(data);
  draw_data->set_pyramid(std::make_shared<const Pyramid>());
  auto item = plot_record(cell, "x", draw_data, {});
  EXPECT_EQ(item->data()->x, (std::vector<double>{0, 2}));
  EXPECT_EQ(item->kind(), plot::ItemKind::Line);
  EXPECT_FALSE(cell.axis(plot::AxisSlot::Y2).enabled);
  document::Series none;
  none.label = "none";
  EXPECT_THROW(make_plot_line(cell, none, std::make_shared<SeriesDrawData>()),
               std::invalid_argument);
}

TEST(SeriesRecordTest, ShallowCopySharesDataButNotDownsamplingState) {
  auto draw_data = std::make_shared<SeriesDrawData>();
  draw_data->set_normal_series(ramp(10));
  draw_data->downsample->id = 7;
  auto copy = draw_data->shallow_copy();
  EXPECT_EQ(copy->normal_series(), draw_data->normal_series());
  EXPECT_NE(copy->downsample, draw_data->downsample);
  EXPECT_EQ(copy->downsample->id, 0u);
}

}  // namespace
}  // namespace trazzo::plotting
