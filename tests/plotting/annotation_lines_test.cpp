// Draggable lines and line annotations without a window: the segment a line is drawn along,
// the drag state machine, the crossing maths of the labels (steps and NaN gaps included), the
// positional colours and texts, and the labels that follow the line and the series.

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/scope_guard.hpp"
#include "gui/containers.hpp"
#include "plotting/annotations/analysis_line.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_events.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::vector<plot::Rgba> kVlines{{1, 0, 0, 255}, {2, 0, 0, 255}, {3, 0, 0, 255}};
const std::vector<plot::Rgba> kHlines{{0, 1, 0, 255}, {0, 2, 0, 255}};

// ---- geometry ----

struct ExtentCase {
  std::optional<double> lower, upper;
  double fallback;
  double low, high;
};

class LineExtentTest : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(LineExtentTest, ReachesTenSpansBeyondTheView) {
  const auto& c = GetParam();
  const auto [low, high] = line_extent(c.lower, c.upper, c.fallback);
  EXPECT_DOUBLE_EQ(low, c.low);
  EXPECT_DOUBLE_EQ(high, c.high);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineExtentTest,
    ::testing::Values(ExtentCase{std::nullopt, std::nullopt, VLINE_FALLBACK_EXTEND, -1e8, 1e8},
                      ExtentCase{std::nullopt, std::nullopt, HLINE_FALLBACK_EXTEND, -1e12, 1e12},
                      ExtentCase{0.0, std::nullopt, VLINE_FALLBACK_EXTEND, -1e8,
                                 1e8},  // one limit is no view
                      ExtentCase{0.0, 50.0, VLINE_FALLBACK_EXTEND, -500, 550},
                      ExtentCase{0.2, 0.7, VLINE_FALLBACK_EXTEND, -9.8, 10.7},  // span floored at 1
                      ExtentCase{10.0, 0.0, VLINE_FALLBACK_EXTEND, -90, 100},   // reversed limits
                      ExtentCase{20.0, 80.0, HLINE_FALLBACK_EXTEND, -580, 680}));

// ---- crossing maths ----

struct CrossingCase {
  const char* name;
  std::vector<double> x;
  std::vector<float> y;
  double level;
  double x_min, x_max;
  HoldMode hold;
  std::vector<double> expected;
};

class HlineCrossingsTest : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(HlineCrossingsTest, FindsWhereTheSeriesMeetsTheLevel) {
  const auto& c = GetParam();
  const auto series = IntersectionSeries::of(data::downsample::make_xy(c.x, c.y));
  EXPECT_EQ(hline_crossings(series, c.level, c.x_min, c.x_max, c.hold), c.expected) << c.name;
}

const float kFNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Table, HlineCrossingsTest,
    ::testing::Values(
        CrossingCase{"linear", {0, 1, 2}, {0, 2, 0}, 1, 0, 2, HoldMode::None, {0.5, 1.5}},
        CrossingCase{
            "steps cross on their jumps", {0, 1, 2}, {0, 2, 0}, 1, 0, 2, HoldMode::Post, {1, 2}},
        CrossingCase{"pre steps jump at the left sample",
                     {0, 1, 2},
                     {0, 2, 0},
                     1,
                     0,
                     2,
                     HoldMode::Pre,
                     {0, 1}},
        CrossingCase{"level above the series", {0, 1, 2}, {0, 2, 0}, 3, 0, 2, HoldMode::None, {}},
        CrossingCase{
            "crossing outside the view", {0, 1, 2}, {0, 2, 0}, 1, 0.6, 1.4, HoldMode::None, {}},
        CrossingCase{"nearest visible sample within 1%",
                     {0, 1, 2, 3, 4},
                     {0, 100, 99.5f, 99.5f, 0},
                     99.6,
                     2.5,
                     3.5,
                     HoldMode::None,
                     {3}},
        CrossingCase{"nearest visible sample too far",
                     {0, 1, 2, 3, 4},
                     {0, 100, 95, 95, 0},
                     97,
                     2.5,
                     3.5,
                     HoldMode::None,
                     {}},
        CrossingCase{"constant series never takes the nearest sample",
                     {0, 1, 2},
                     {5, 5, 5},
                     5,
                     0.9,
                     1.1,
                     HoldMode::None,
                     {}},
        CrossingCase{"NaN gap breaks the line",
                     {0, 1, 2, 3},
                     {0, kFNaN, 2, 0},
                     1,
                     0,
                     3,
                     HoldMode::None,
                     {2.5}},
        CrossingCase{"NaN gap: steps jump only between finite samples",
                     {0, 1, 2, 3},
                     {0, kFNaN, 2, 0},
                     1,
                     0,
                     3,
                     HoldMode::Post,
                     {3}},
        CrossingCase{"without a gap the nearest sample counts",
                     {0, 1, 2, 3, 4},
                     {0, 0, 2, 2, 0},
                     1.999,
                     2.0,
                     2.9,
                     HoldMode::None,
                     {2}},
        CrossingCase{"NaN gap: no nearest-sample fallback",
                     {0, 1, 2, 3, 4},
                     {0, kFNaN, 2, 2, 0},
                     1.999,
                     2.0,
                     2.9,
                     HoldMode::None,
                     {}},
        CrossingCase{"no samples", {}, {}, 1, 0, 1, HoldMode::None, {}}));

TEST(LimitIntersections, SpreadsEvenlyOverTheXOrder) {
  const auto crossings = [](int n) {
    std::vector<Crossing> out;
    for (int i = n - 1; i >= 0; --i)
      out.push_back({static_cast<double>(i), {}});  // descending on purpose
    return out;
  };
  const auto xs = [](const std::vector<Crossing>& cs) {
    std::vector<double> out;
    for (const auto& c : cs) out.push_back(c.x);
    return out;
  };
  // Few enough: all, in their own order.
  EXPECT_EQ(xs(limit_intersections(crossings(50))), xs(crossings(50)));
  // 51: step 1.02 keeps indices 0 to 49 of the x order, dropping the rightmost.
  const auto fifty_one = xs(limit_intersections(crossings(51)));
  ASSERT_EQ(fifty_one.size(), 50u);
  EXPECT_EQ(fifty_one.front(), 0);
  EXPECT_EQ(fifty_one.back(), 49);
  // 100: every second.
  const auto hundred = xs(limit_intersections(crossings(100)));
  ASSERT_EQ(hundred.size(), 50u);
  for (std::size_t i = 0; i < hundred.size(); ++i)
    EXPECT_EQ(hundred[i], 2.0 * static_cast<double>(i));
}

// ---- a plot cell with series ----

class LineAnnotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
    cell().axis(plot::AxisSlot::X1).set_range(0, 10);
    cell().axis(plot::AxisSlot::Y1).set_range(-5, 5);
  }
  core::ScopedOverride<MarkupColors> colors_{
      core::app().services<MarkupColors>(),
      MarkupColors{.vline_colors = [] { return kVlines; }, .hline_colors = [] { return kHlines; }}};

  PlotCell& cell() { return *tab->plot_list()[0]; }

  std::shared_ptr<plot::PlotSeries> add_series(const std::string& name, std::vector<double> x,
                                               std::vector<float> y,
                                               SeriesType type = SeriesType::Line,
                                               bool y2 = false) {
    auto draw_data = std::make_shared<SeriesDrawData>();
    draw_data->set_normal_series(data::downsample::make_xy(x, y));
    return plot_record(cell(), named_series(name, type, y2), draw_data);
  }

  std::shared_ptr<VerticalLineAnnotation> vline(double x) {
    add_vertical_line(cell(), x);
    return markup_items<VerticalLineAnnotation>(cell()).back();
  }
  std::shared_ptr<HorizontalLineAnnotation> hline(double y, std::string_view axis = "Y1") {
    add_horizontal_line(cell(), y, axis);
    return markup_items<HorizontalLineAnnotation>(cell()).back();
  }

  static std::vector<std::string> texts(const LineAnnotation& line) {
    std::vector<std::string> out;
    for (const auto& label : line.intersection_annotations()) out.push_back(label->label());
    return out;
  }

  std::shared_ptr<PlotTab> tab;
};

TEST_F(LineAnnotationTest, EachLineSitsInAContainerOfItsOwnWithItsTagOnTheAxis) {
  auto a = vline(1.5);
  auto b = hline(2, "Y2");
  EXPECT_NE(a->parent(), b->parent());
  EXPECT_EQ(a->parent()->parent(), &cell());
  EXPECT_EQ(a->axis_tag()->parent(), &cell());
  EXPECT_EQ(a->axis_tag()->axis, plot::AxisSlot::X1);
  EXPECT_EQ(a->axis_tag()->label(), "1.500");
  EXPECT_EQ(b->axis_tag()->axis, plot::AxisSlot::Y2);
  EXPECT_EQ(b->axis_tag()->label(), "2.000");
  EXPECT_EQ(static_cast<plot::DrawInPlot*>(b->parent())->y_axis, plot::AxisSlot::Y2);
  EXPECT_EQ(hline(1, "y2")->y_axis(), "Y1");
  // The drawn segment spans ten views beyond Y1's -5..5.
  EXPECT_DOUBLE_EQ(a->line().drawn_line().p1.y, -105);
  EXPECT_DOUBLE_EQ(a->line().drawn_line().p2.y, 105);
  EXPECT_EQ(a->line().drawn_line().thickness, -1.0);
  EXPECT_EQ(a->line().grab_size(), 10.0);
}

TEST_F(LineAnnotationTest, ColoursFollowThePositionAmongLinesOfTheSameKind) {
  auto v0 = vline(0), v1 = vline(1);
  auto h0 = hline(0);
  EXPECT_EQ(v0->color(), kVlines[0]);
  EXPECT_EQ(v1->color(), kVlines[1]);
  EXPECT_EQ(h0->color(), kHlines[0]);  // vertical lines do not count
  v0->delete_line();
  EXPECT_EQ(vline(2)->color(), kVlines[1]);  // one other line: the same colour as v1
  v1->refresh_theme_color(-1);
  EXPECT_EQ(v1->color(), kVlines[2]);
  EXPECT_EQ(v1->line().color(), kVlines[2]);
  EXPECT_EQ(v1->axis_tag()->bg, kVlines[2]);
}

TEST_F(LineAnnotationTest, VerticalLabelsReadEachLineSeriesAtTheLine) {
  add_series("ramp", {0, 10}, {0, 10});
  add_series("steps", {0, 2, 4}, {1, 3, 5}, SeriesType::Stairs);
  add_series("dots", {0, 10}, {0, 10}, SeriesType::Scatter);
  add_series("short", {5, 6}, {0, 1});
  auto line = vline(3);
  EXPECT_EQ(texts(*line),
            (std::vector<std::string>{"3.000", "3.000"}));  // ramp, held step; no scatter, no short
  line->set_position(3.5);
  EXPECT_EQ(texts(*line), (std::vector<std::string>{"3.500", "3.000"}));
  EXPECT_EQ(line->axis_tag()->label(), "3.500");
  EXPECT_DOUBLE_EQ(line->axis_tag()->coord, 3.5);
  line->toggle_intersections();
  EXPECT_TRUE(line->intersection_annotations().empty());
  EXPECT_EQ(line->context_menu_items()[1].label, "Show Intersections");
  line->toggle_intersections();
  EXPECT_EQ(line->intersection_annotations().size(), 2u);
  EXPECT_EQ(line->context_menu_items()[1].label, "Toggle Intersections");
}

TEST_F(LineAnnotationTest, HorizontalLabelsFollowTheSeriesOnTheirAxisAndSurviveUnchanged) {
  add_series("gap", {0, 1, 2, 3}, {0, std::numeric_limits<float>::quiet_NaN(), 2, 0});
  add_series("other axis", {0, 10}, {0, 2}, SeriesType::Line, true);
  auto line = hline(1);
  EXPECT_EQ(texts(*line), std::vector<std::string>{"t=2.500s"});
  const auto kept = line->intersection_annotations().front();
  EXPECT_TRUE(kept->gives_way()) << "a crossing label is left out where it runs into another";
  line->update_intersections();
  EXPECT_EQ(line->intersection_annotations().front(), kept);  // same key: the same item
  line->set_position(1.5);
  EXPECT_EQ(texts(*line), std::vector<std::string>{"t=2.250s"});
  EXPECT_NE(line->intersection_annotations().front(), kept);
  auto y2 = hline(1, "Y2");
  EXPECT_EQ(texts(*y2), std::vector<std::string>{"t=5.000s"});
}

TEST_F(LineAnnotationTest, ContentChangesRebuildTheLabels) {
  auto line = vline(1);
  EXPECT_TRUE(line->intersection_annotations().empty());
  add_series("ramp", {0, 10}, {0, 20});
  notify_content_changed(cell());
  EXPECT_EQ(texts(*line), std::vector<std::string>{"2.000"});
  const auto observers = plot_event_manager().observer_count(cell());
  line->delete_line();
  EXPECT_EQ(plot_event_manager().observer_count(cell()), observers - 1);
  EXPECT_TRUE(markup_items<VerticalLineAnnotation>(cell()).empty());
  EXPECT_EQ(line->parent(), nullptr);
}

// Lines added and updated in numbers label what lines added one by one label, and the labels
// they take off leave the cell: the cell holds their tags and current labels, no stale one.
TEST_F(LineAnnotationTest, LinesInNumbersLabelAsOneByOneAndLeaveNoStaleLabel) {
  add_series("saw", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0});
  const auto label_xs = [](const LineAnnotation& line) {
    std::vector<double> xs;
    for (const auto& label : line.intersection_annotations()) xs.push_back(label->x());
    return xs;
  };
  const auto labels_on_cell = [&] {
    std::size_t n = 0;
    for (const auto& child : cell().children())
      if (dynamic_cast<const plot::PlotAnnotation*>(child.get())) ++n;
    return n;
  };
  const std::vector<double> levels{0.5, 1.0, 2.0, 3.5};
  std::vector<std::vector<double>> one_by_one;
  for (double level : levels) one_by_one.push_back(label_xs(*hline(level)));
  {
    const ManyLineUpdates updates(cell());
    for (double level : levels) hline(level);
  }
  const auto lines = markup_items<HorizontalLineAnnotation>(cell());
  ASSERT_EQ(lines.size(), 2 * levels.size());
  std::size_t labels = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    EXPECT_EQ(label_xs(*lines[levels.size() + i]), one_by_one[i]) << levels[i];
    labels += 2 * one_by_one[i].size();
  }
  EXPECT_EQ(labels_on_cell(), labels);
  // A narrower view: every line labels fewer crossings, and the others leave the cell.
  cell().axis(plot::AxisSlot::X1).set_range(0, 3.2);
  update_horizontal_line_annotations(cell());
  labels = 0;
  for (const auto& line : lines) {
    for (double x : label_xs(*line)) EXPECT_LE(x, 3.2);
    labels += line->intersection_annotations().size();
  }
  EXPECT_EQ(lines.front()->intersection_annotations().size(), 3u);  // 0.125, 1.875, 2.125
  EXPECT_EQ(labels_on_cell(), labels);
}

TEST_F(LineAnnotationTest, NineLineSeriesAreTooManyForLiveLabels) {
  for (int i = 0; i < 8; ++i)
    add_series(std::string("s").append(std::to_string(i)), {0, 1}, {0, 1});
  add_series("dots", {0, 1}, {0, 1}, SeriesType::Scatter);
  EXPECT_FALSE(too_many_series_for_live_intersections(cell()));
  auto ninth = add_series("s8", {0, 1}, {0, 1});
  EXPECT_TRUE(too_many_series_for_live_intersections(cell()));
  ninth->set_enabled(false);
  EXPECT_FALSE(too_many_series_for_live_intersections(cell()));
}

// ---- the drag state machine ----

TEST(DragLineTest, EveryStepAddsItsDisplacementToTheDragStart) {
  DragVLine line(10.0);
  auto& strip = *line.grab_strips().front();
  std::vector<double> seen, starts;
  line.set_on_dragging([&](DragLine& sender, std::optional<double> x) {
    EXPECT_EQ(&sender, &line);
    starts.push_back(sender.backup_position());
    seen.push_back(*x);
  });
  DragLine::handler_dragging(strip, {1.0, 5.0});
  DragLine::handler_dragging(strip, {2.5, -3.0});
  DragLine::handler_dragging(strip, {2.0, 0.0});
  EXPECT_EQ(seen, (std::vector<double>{11.0, 12.5, 12.0}));
  EXPECT_EQ(starts, (std::vector<double>{10.0, 10.0, 10.0}));
  EXPECT_TRUE(line.dragging());
  DragLine::handler_dragged(strip, {4.0, 9.0});
  EXPECT_DOUBLE_EQ(line.x(), 14.0);
  EXPECT_FALSE(line.dragging());
  EXPECT_DOUBLE_EQ(line.backup_x(), 10.0);
  DragLine::handler_dragging(strip, {1.0, 0.0});
  EXPECT_DOUBLE_EQ(line.backup_x(), 14.0);
  // A position set mid-drag lasts only until the next step.
  line.set_x(100);
  DragLine::handler_dragging(strip, {2.0, 0.0});
  EXPECT_DOUBLE_EQ(line.x(), 16.0);
}

TEST(DragLineTest, HorizontalLinesMoveAlongYOnEitherStrip) {
  DragHLine line(2.0);
  ASSERT_EQ(line.grab_strips().size(), 2u);
  DragLine::handler_dragging(*line.grab_strips().front(), {7.0, -0.5});
  EXPECT_DOUBLE_EQ(line.y(), 1.5);
  DragLine::handler_dragged(*line.grab_strips().back(), {7.0, 1.0});
  EXPECT_DOUBLE_EQ(line.y(), 3.0);
  // Outside a plot the segment takes the fixed extent.
  EXPECT_DOUBLE_EQ(line.drawn_line().p1.x, -1e12);
  EXPECT_DOUBLE_EQ(line.drawn_line().p2.x, 1e12);
}

TEST(DragLineTest, HoverTellsTheOwnerAndMovesNothing) {
  DragVLine line(3.0, plot::Rgba{9, 9, 9, 255});
  int hovers = 0;
  line.set_on_hover([&](DragLine&, std::optional<double> data) {
    EXPECT_FALSE(data);
    ++hovers;
  });
  DragLine::handler_hover(*line.grab_strips().front());
  EXPECT_EQ(hovers, 1);
  EXPECT_DOUBLE_EQ(line.x(), 3.0);
  EXPECT_EQ(line.color(), (plot::Rgba{9, 9, 9, 255}));
  EXPECT_EQ(line.default_color(), markup_default_color());
  EXPECT_EQ(line.thickness(), -2.0);
}

TEST(DragLineTest, EventsOfADetachedStripChangeNothing) {
  DragHLine line(2.0);
  int callbacks = 0;
  const auto count = [&](DragLine&, std::optional<double>) { ++callbacks; };
  line.set_on_hover(count);
  line.set_on_dragging(count);
  line.set_on_dragged(count);
  const plot::Point p1 = line.drawn_line().p1, p2 = line.drawn_line().p2;

  // A strip taken off the line, one hanging under another item, and one that never had a parent.
  auto removed = line.grab_strips().front();
  removed->remove();
  gui::Group window;
  auto foreign = window.add<plot::DrawInvisibleButton>();
  plot::DrawInvisibleButton orphan;
  for (plot::DrawInvisibleButton* strip : {removed.get(), foreign.get(), &orphan}) {
    DragLine::handler_dragging(*strip, {1, 1});
    DragLine::handler_dragged(*strip, {1, 1});
    DragLine::handler_hover(*strip);
  }
  EXPECT_EQ(callbacks, 0);
  EXPECT_DOUBLE_EQ(line.y(), 2.0);
  EXPECT_DOUBLE_EQ(line.backup_y(), 0.0);
  EXPECT_FALSE(line.dragging());
  EXPECT_DOUBLE_EQ(line.drawn_line().p1.y, p1.y);
  EXPECT_DOUBLE_EQ(line.drawn_line().p2.y, p2.y);
  EXPECT_DOUBLE_EQ(removed->p1.y, p1.y) << "the strip stays where the line left it";
}

TEST(DragLineTest, ClampingNeedsAPlot) {
  DragVLine detached;
  EXPECT_NO_THROW(detached.set_clamp_inside(false));
  EXPECT_THROW(detached.set_clamp_inside(true), std::runtime_error);
  EXPECT_TRUE(detached.clamp_inside());
  EXPECT_NO_THROW(detached.set_clamp_inside(true));  // already on: nothing to do
  gui::Group window;
  auto line = window.add<DragVLine>();
  EXPECT_THROW(line->set_clamp_inside(true), std::invalid_argument);
  auto plot = std::make_shared<plot::Plot>();
  auto in_plot = add_markup_container(*plot)->add<DragVLine>();
  EXPECT_NO_THROW(in_plot->set_clamp_inside(true));
}

// ---- analysis window line ----

class FakeHost : public AnalysisWindowHost {
 public:
  plot::Plot& window_plot() override { return *plot; }
  void set_window_time_live(const std::string& key, double value, bool sync_line) override {
    if (fail_live) throw std::runtime_error("busy");
    live.emplace_back(key, value, sync_line);
  }
  void commit_window_time(const std::string& key, std::optional<double> prev,
                          double final) override {
    if (prev && *prev != final) commits.emplace_back(key, *prev, final);
  }
  void hide_window_lines() override { ++hides; }
  void show_analysis_settings_menu() override {}

  std::shared_ptr<plot::Plot> plot = std::make_shared<plot::Plot>();
  std::vector<std::tuple<std::string, double, bool>> live;
  std::vector<std::tuple<std::string, double, double>> commits;
  int hides = 0;
  bool fail_live = false;
};

TEST(AnalysisWindowLineTest, ADragWritesLiveAndCommitsOnceOnRelease) {
  FakeHost host;
  auto line =
      add_markup_container(*host.plot)->add<AnalysisWindowLine>(host, "start_time", "Start", 2.0);
  EXPECT_EQ(line->axis_tag()->parent(), host.plot.get());
  EXPECT_EQ(line->axis_tag()->label(), "Start: 2.000");
  EXPECT_EQ(line->vline().thickness(), -1.5);
  EXPECT_EQ(line->vline().button_width(), 10.0);
  auto& strip = *line->vline().grab_strips().front();
  for (double dx : {0.5, 1.5, 3.0}) {
    DragLine::handler_dragging(strip, {dx, 0});
    line->on_dragging();
    EXPECT_EQ(line->drag_undo_prev(), 2.0);
  }
  EXPECT_EQ(line->axis_tag()->label(), "Start: 5.000");
  DragLine::handler_dragged(strip, {3.0, 0});
  line->on_dragged();
  EXPECT_FALSE(line->drag_undo_prev());
  // The release writes nothing live: its undo step writes the last place, once.
  ASSERT_EQ(host.live.size(), 3u);
  EXPECT_EQ(std::get<1>(host.live[0]), 2.5);
  EXPECT_EQ(std::get<1>(host.live[2]), 5.0);
  ASSERT_EQ(host.commits.size(), 1u);
  EXPECT_EQ(host.commits[0], std::make_tuple(std::string("start_time"), 2.0, 5.0));
  // A drag end without a step records nothing.
  line->on_dragged();
  EXPECT_EQ(host.commits.size(), 1u);
  // A line dragged back where it began has no undo step: the release writes its place live.
  host.live.clear();
  DragLine::handler_dragging(strip, {1.0, 0});
  line->on_dragging();
  DragLine::handler_dragged(strip, {0.0, 0});
  line->on_dragged();
  EXPECT_EQ(host.commits.size(), 1u);
  ASSERT_EQ(host.live.size(), 2u);
  EXPECT_EQ(std::get<1>(host.live[1]), 5.0);
}

TEST(AnalysisWindowLineTest, AFailingLiveWriteKeepsTheDragGoing) {
  FakeHost host;
  auto line =
      add_markup_container(*host.plot)->add<AnalysisWindowLine>(host, "end_time", "End", 4.0);
  auto& strip = *line->vline().grab_strips().front();
  host.fail_live = true;
  DragLine::handler_dragging(strip, {1.0, 0});
  line->on_dragging();
  EXPECT_EQ(line->axis_tag()->label(), "End: 5.000");
  host.fail_live = false;
  DragLine::handler_dragged(strip, {2.0, 0});
  line->on_dragged();
  ASSERT_EQ(host.commits.size(), 1u);
  EXPECT_EQ(host.commits[0], std::make_tuple(std::string("end_time"), 4.0, 6.0));
  line->delete_line();
  EXPECT_EQ(line->axis_tag()->parent(), nullptr);
  EXPECT_EQ(line->parent(), nullptr);
  EXPECT_NO_THROW(line->delete_line());
}

}  // namespace
}  // namespace trazzo::plotting
