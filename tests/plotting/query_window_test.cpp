// The query window: its layout, the statistics it reads off the series inside it, the text of
// its "Query Results" readout and the release processing that shows it.

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/scope_guard.hpp"
#include "data/dataset.hpp"
#include "plotting/gesture_fixture.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/query/query_commands.hpp"
#include "plotting/query/query_rect.hpp"
#include "plotting/query/query_stats.hpp"
#include "plotting/series/draw_data.hpp"
#include "support/log_capture.hpp"

namespace trazzo::plotting {
namespace {

using ::testing::Contains;

// Restores the program's query switches after each test.
class QuerySwitches : public ::testing::Test {
 protected:
  analysis::QuerySettings& settings() { return analysis::query_settings(); }

 private:
  core::ScopedOverride<analysis::QuerySettings> saved_{analysis::query_settings()};
};

TEST(QueryRectLayoutTest, GrabAreasSitOnTheCoordinatesTheyAreNamedAfter) {
  using A = QueryRect::GrabArea;
  QueryRect r({0, 0, 10, 5});
  const auto at = [&](A a) { return std::pair(r.grab_area(a).p1, r.grab_area(a).p2); };
  const auto pt = [](double x, double y) { return plot::Point{x, y}; };
  EXPECT_EQ(at(A::corner_tr), std::pair(pt(10, 0), pt(10, 0)));
  EXPECT_EQ(at(A::edge_left), std::pair(pt(0, 0), pt(0, 5)));
  EXPECT_EQ(at(A::center), std::pair(pt(0, 0), pt(10, 5)));
  EXPECT_EQ(r.grab_area(A::center).min_side, 8.0);
  r.set_rect({10, 5, 0, 0});  // stored as given
  EXPECT_EQ(r.rect(), (DataRect{10, 5, 0, 0}));
  EXPECT_EQ(at(A::corner_tl), std::pair(pt(10, 5), pt(10, 5)));
  EXPECT_EQ(at(A::edge_left), std::pair(pt(10, 5), pt(10, 0)));
  r.set_grab_thickness(12);
  for (int a = 0; a < grab_area_count; ++a)
    EXPECT_EQ(r.grab_area(static_cast<A>(a)).min_side, 12.0);
  EXPECT_EQ(r.button_type(r.grab_area(A::corner_bl)), "corner_bl");
  EXPECT_EQ(r.button_type(r.visible_rect()), "unknown");
}

TEST(DraggedRectTest, EachGrabAreaMovesItsCoordinatesFromTheSnapshot) {
  const DataRect from{0, 0, 10, 5};
  const struct {
    const char* type;
    plot::Point d;
    DataRect expected;
  } cases[] = {
      {"corner_br", {-12, 2}, {-2, 0, 0, 7}},  // crossing the opposite corner reorders
      {"edge_left", {15, 7}, {10, 0, 15, 5}},  // the other delta is ignored
      {"edge_left", {5, 0}, {5, 0, 10, 5}},
      {"edge_left", {10, 0}, {10, 0, 10, 5}},  // zero width stands
      {"move", {3, -1}, {3, -1, 13, 4}},
      {"corner_tl", {1, 1}, {1, 1, 10, 5}},
      {"edge_top", {0, 9}, {0, 5, 10, 9}},
      {"unknown", {4, 4}, {0, 0, 10, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(dragged_rect(from, c.type, c.d), c.expected) << c.type;
}

TEST_F(QuerySwitches, MetricsFollowTheSwitchesAndThePointCount) {
  const std::vector<double> one{4.0};
  auto m = query_metrics(one, one, settings(), "s");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->count, 1u);
  EXPECT_EQ(m->std, 0.0);
  EXPECT_FALSE(m->delta);
  EXPECT_FALSE(m->window_width_s);

  settings().show_frequency = settings().show_ramp_rate = true;
  const std::vector<double> same_x{2, 2}, ys{1, 3};
  m = query_metrics(same_x, ys, settings(), "s");
  EXPECT_EQ(m->window_width_s, 0.0);
  EXPECT_FALSE(m->frequency_hz);
  EXPECT_FALSE(m->ramp_rate);
  EXPECT_EQ(m->delta, 2.0);

  settings().show_delta = false;
  EXPECT_FALSE(query_metrics(same_x, ys, settings(), "s")->delta);

  settings().show_rise_time_ner233 = true;
  std::vector<double> x, y;
  for (int i = 0; i < 10; ++i) {
    x.push_back(i * 0.1);
    y.push_back(i < 3 ? 0.0 : 1.0);
  }
  EXPECT_FALSE(query_metrics(x, y, settings(), "s")->rise_time_ner233_s);
  x.push_back(1.0);
  y.push_back(1.0);
  EXPECT_TRUE(query_metrics(x, y, settings(), "s")->rise_time_ner233_s);

  const std::vector<double> nan{NAN, NAN};
  EXPECT_FALSE(query_metrics(same_x, nan, settings(), "s"));
}

TEST_F(QuerySwitches, TheReadoutListsEachSeriesWithItsShownMetrics) {
  QueryMetrics bus;
  bus.mean = 0.99843;
  bus.delta = 0.042;
  bus.window_width_s = 2.5;
  bus.count = 1;
  bus.std = 0.5;
  EXPECT_EQ(format_query_results({{"Bus 1 voltage", bus}}, 3, settings()),
            "Bus 1 voltage:\n  Mean: 0.998\n  Delta: 0.042 pk-pk\n  Window Width: 2.500s");

  settings().show_std = settings().show_count = true;
  QueryMetrics m;
  m.mean = 3.2;
  m.count = 1;
  m.damping_ratio = 5.25;
  m.fft_no_dominant = true;
  const std::string long_label(60, 'L');
  EXPECT_EQ(format_query_results({{long_label, m}}, 0, settings()),
            std::string(50, 'L') +
                ":\n  Mean: 3\n  Count: 1\n  Damping Ratio: 5.2%\n  Dominant Freq: N/A");
  m.count = 2;
  m.damping_freq_hz = 1.5;
  m.dominant_freq_hz = 0.8;
  EXPECT_EQ(format_query_results({{"s", m}}, 1, settings()),
            "s:\n  Mean: 3.2\n  Count: 2\n  Std: 0.0\n  Damping Ratio: 5.2% @ 1.50Hz\n  Dominant "
            "Freq: 0.80Hz");
}

TEST_F(QuerySwitches, ALongReadoutIsCutAfterTwoThousandCharacters) {
  settings().show_mean = false;
  QueryResults results(39, {std::string(50, 'a'), {}});
  // 39 name lines of 51 characters and 38 line feeds: 2027 characters.
  const std::string text = format_query_results(results, 3, settings());
  EXPECT_EQ(text.size(), 2003u);
  EXPECT_EQ(text.substr(2000), "...");
  results.resize(2);
  EXPECT_EQ(format_query_results(results, 3, settings()).size(), 103u);
}

// A cell of a plot tab holding series with full-resolution data.
class QueryReleaseTest : public GestureTest {
 protected:
  // y = x for x = 0 .. 20.
  std::shared_ptr<plot::PlotLine> add_series(const std::string& label) {
    std::vector<double> x;
    std::vector<float> y;
    for (int i = 0; i <= 20; ++i) {
      x.push_back(i);
      y.push_back(static_cast<float>(i));
    }
    auto draw_data = std::make_shared<SeriesDrawData>();
    draw_data->set_normal_series(data::downsample::make_xy(x, y));
    draw_data->set_df(std::make_shared<const data::Dataset>());
    auto line = cell().add<plot::PlotLine>(label);
    set_draw_data(*line, draw_data);
    return line;
  }
  std::vector<std::string> results_texts() {
    std::vector<std::string> out;
    for (const auto& child : cell().children())
      if (child->label().ends_with("##Query Results")) out.emplace_back(child->display_label());
    return out;
  }

  core::ScopedOverride<analysis::QuerySettings> saved_{analysis::query_settings()};
};

TEST_F(QueryReleaseTest, ANewWindowShowsTheStatisticsOfTheShownSeriesInside) {
  auto line = add_series("v");
  auto window = create_query_rect(cell(), {10, 100, 0, 0});  // drawn from the other corner
  ASSERT_TRUE(window->results_annotation());
  EXPECT_EQ(cell().query_annotation.lock(), window->results_annotation());
  EXPECT_EQ(results_texts(),
            std::vector<std::string>{
                "v:\n  Mean: 5.000\n  Delta: 10.000 pk-pk\n  Window Width: 10.000s"});
  EXPECT_EQ(window->results_annotation()->x(), 0);  // anchored at the stored second corner
  EXPECT_EQ(window->results_annotation()->y(), 0);

  analysis::query_settings().show_count = true;
  window->refresh_query();  // the same rectangle queried again: one readout, replaced
  EXPECT_EQ(results_texts().size(), 1u);
  EXPECT_THAT(results_texts().front(), ::testing::HasSubstr("  Count: 11"));

  line->set_enabled(false);
  window->refresh_query();
  EXPECT_TRUE(results_texts().empty());
  EXPECT_FALSE(cell().query_annotation.lock());
}

TEST_F(QueryReleaseTest, TwoSeriesWithOneLabelGiveOneEntryWithTheLaterValues) {
  add_series("v");
  auto shifted = add_series("v");
  auto draw_data = draw_data_of(*shifted);
  draw_data->set_normal_series(
      data::downsample::make_xy(std::vector<double>{1, 2}, std::vector<float>{7, 9}));
  create_query_rect(cell(), {0, 0, 10, 100});
  EXPECT_EQ(
      results_texts(),
      std::vector<std::string>{"v:\n  Mean: 8.000\n  Delta: 2.000 pk-pk\n  Window Width: 1.000s"});
}

TEST_F(QueryReleaseTest, AReleaseIsProcessedOnceAndAnUnchangedRectangleIsNotQueriedAgain) {
  add_series("v");
  auto window = create_query_rect(cell(), {0, 0, 10, 100});
  int queries = 0;
  window->on_query = [&](QueryRect&, const DataRect&) { ++queries; };
  test::LogCapture log("DEBUG");
  QueryRect::handler_release(window->grab_area(QueryRect::center));
  EXPECT_EQ(queries, 0);
  EXPECT_THAT(log.lines(), Contains("debug Release already processed, skipping"));
  window->refresh_query();
  EXPECT_EQ(queries, 1);
}

TEST_F(QueryReleaseTest, AWindowThatNeverGrewHidesAndTakesItsReadoutAlong) {
  add_series("v");
  auto window = create_query_rect(cell(), {0, 0, 10, 100});
  window->set_rect({5, 5, 5, 5});
  window->refresh_query();
  EXPECT_FALSE(window->show());
  EXPECT_TRUE(results_texts().empty());
  EXPECT_FALSE(query_rect_bounds(cell()));  // a hidden window is none
  EXPECT_FALSE(remove_query_rect(cell()));
  EXPECT_FALSE(cell().current_query_rect.lock());
}

TEST_F(QueryReleaseTest, SeriesWithoutDataOrOutsideTheWindowGetNoEntry) {
  auto line = add_series("v");
  draw_data_of(*line)->set_df(nullptr);
  add_series("w");
  create_query_rect(cell(), {0, 50, 10, 100});  // y above every point
  EXPECT_TRUE(results_texts().empty());
  create_query_rect(cell(), {20, 20, 30, 30});  // one point on the corner counts
  EXPECT_EQ(results_texts(), std::vector<std::string>{"w:\n  Mean: 20.000"});
}

TEST_F(QueryReleaseTest, SeriesWhoseTimesGoBackAreQueriedAsWell) {
  auto line = add_series("v");
  draw_data_of(*line)->set_normal_series(data::downsample::make_xy(
      std::vector<double>{5, 1, 9, 3, NAN}, std::vector<float>{50, 10, 90, 30, 70}));
  create_query_rect(cell(), {2, 0, 9, 60});
  EXPECT_EQ(results_texts(),
            std::vector<std::string>{
                "v:\n  Mean: 40.000\n  Delta: 20.000 pk-pk\n  Window Width: 2.000s"});
}

}  // namespace
}  // namespace trazzo::plotting
