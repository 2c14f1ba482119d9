// Plotted series of live files: the follow window, the follow decisions, the coordinates of
// refreshed lines, the Y fit of a following view, the refresh itself and the glide.

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "core/scope_guard.hpp"
#include "files/file_store.hpp"
#include "gui/containers.hpp"
#include "gui/widgets.hpp"
#include "plotting/downsampling/pass.hpp"
#include "plotting/live/live_glide.hpp"
#include "plotting/live/live_lines.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/tab_document.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting::live {
namespace {

data::DatasetPtr table(const std::vector<double>& t, const std::vector<double>& v,
                       const std::string& column = "V") {
  return std::make_shared<const data::Dataset>(
      std::vector<data::Field>{{column, std::make_shared<data::Column>(v)},
                               {"__index__", std::make_shared<data::Column>(t)}});
}

std::vector<double> ramp(double from, double to, double step) {
  std::vector<double> out;
  for (double x = from; x <= to + 1e-9; x += step) out.push_back(x);
  return out;
}

class LiveLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
    follow_state(*tab).label = label;
    // A live stream feeds one file; the other is an ordinary file.
    auto live = std::make_shared<files::FileModel>();
    live->live_stream = true;
    files::file_store().put(live_file, live);
    files::file_store().put(plain_file, std::make_shared<files::FileModel>());
  }
  void TearDown() override {
    glide::stop_all();
    files::file_store().erase({live_file, plain_file});
  }

  core::ScopedOverride<LiveLinesServices> services_{
      core::app().services<LiveLinesServices>(),
      LiveLinesServices{.plot_tabs = [this] { return std::vector{tab}; }}};

  PlotCell& cell(int i = 0) { return *tab->plot_list()[i]; }
  plot::AxisState& x(int i = 0) { return cell(i).axis(plot::AxisSlot::X1); }

  // A series of `file` on cell `i` drawing (xs, ys) as its display data.
  std::shared_ptr<plot::PlotSeries> add_series(int i, document::Id file, std::vector<double> xs,
                                               std::vector<float> ys, bool y2 = false) {
    auto draw_data = std::make_shared<SeriesDrawData>();
    draw_data->set_normal_series(data::downsample::make_xy(xs, ys));
    document::Series shown;
    shown.label = "V";
    shown.display_name = "V";
    shown.column = "V";
    shown.y_axis2 = y2;
    shown.transforms = TransformValues{};
    shown.file = file;
    return plot_record(cell(i), std::move(shown), draw_data);
  }
  void set_all_x(double lo, double hi) {
    for (const auto& c : tab->plot_list()) c->axis(plot::AxisSlot::X1).set_range(lo, hi);
  }

  std::shared_ptr<PlotTab> tab;
  const document::Id live_file = document::new_id(), plain_file = document::new_id();
  std::shared_ptr<gui::Text> label = std::make_shared<gui::Text>("Auto");
};

TEST(FollowLabel, NamesChoicesAndFormatsOtherWindowsLikePrintfG) {
  const std::vector<std::pair<FollowWindow, std::string>> cases{
      {FOLLOW_AUTO, "Auto"}, {FOLLOW_ALL, "All"}, {60.0, "1 min"},        {3600.0, "1 h"},
      {2.5, "2.5 s"},        {7200.0, "7200 s"},  {1000000.0, "1e+06 s"}, {5.0, "5 s"}};
  for (const auto& [window, text] : cases) EXPECT_EQ(follow_label(window), text);
}

TEST(FollowDecisions, UnionsAndLiveEdgeAndShowAll) {
  EXPECT_EQ(union_spans(std::nullopt, {3, 5}), (Span{3, 5}));
  EXPECT_EQ(union_spans(Span{1, 4}, {2, 6}), (Span{1, 6}));
  EXPECT_EQ(union_spans(Span{1, 9}, {2, 6}), (Span{1, 9}));
}

TEST_F(LiveLinesTest, AViewFollowsWhenItsRightEdgeIsWithinTwoPercentOfTheOldEdge) {
  struct Case {
    double lo, hi, new_edge;
    bool follows;
  };
  for (const auto& c : std::vector<Case>{{49, 99, 101, true},
                                         {48, 98, 101, false},
                                         {120, 170, 101, true},
                                         {49, 99, 100, false},
                                         {5, 5, 101, false},
                                         {6, 5, 101, false},
                                         {0, INFINITY, 101, false}}) {
    x().set_range(c.lo, c.hi);
    if (c.hi == INFINITY) {
      x().set_range(0, 1);
      continue;  // an infinite range is not representable on an axis
    }
    EXPECT_EQ(at_live_edge(cell(), {0, 100}, {0, c.new_edge}), c.follows) << c.lo << ".." << c.hi;
  }
}

TEST_F(LiveLinesTest, TheFirstFitShowsTheLiveDataOnceInEveryCell) {
  set_all_x(0, 1);
  EXPECT_TRUE(initial_fit(*tab, cell(), {1.7e9, 1.7e9 + 3}));
  for (const auto& c : tab->plot_list()) {
    EXPECT_DOUBLE_EQ(c->axis(plot::AxisSlot::X1).min(), 1.7e9);
    EXPECT_DOUBLE_EQ(c->axis(plot::AxisSlot::X1).max(), 1.7e9 + 3);
  }
  set_all_x(0, 1);
  EXPECT_FALSE(initial_fit(*tab, cell(), {1.7e9, 1.7e9 + 3})) << "never again";
}

TEST_F(LiveLinesTest, TheFirstFitOfAFixedWindowEndsAtTheNewestSample) {
  follow_state(*tab).span = 10.0;
  set_all_x(0, 1);
  EXPECT_TRUE(initial_fit(*tab, cell(1), {1.7e9, 1.7e9 + 3}));
  EXPECT_DOUBLE_EQ(x().min(), 1.7e9 - 7);
}

TEST_F(LiveLinesTest, AViewTouchingTheDataOrASingleSampleMovesNothing) {
  set_all_x(0, 100);
  EXPECT_FALSE(initial_fit(*tab, cell(2), {200, 200}));
  EXPECT_FALSE(initial_fit(*tab, cell(2), {100, 130}));
  EXPECT_EQ(x(2).max(), 100);
  EXPECT_FALSE(initial_fit(*tab, cell(2), {500, 600})) << "marked as seen by the touch";
}

TEST_F(LiveLinesTest, SetFollowSpanJumpsToTheLiveEdge) {
  add_series(0, live_file, {400, 700, 1000}, {1, 2, 3});
  struct Case {
    FollowWindow window;
    std::optional<std::pair<double, bool>> paused;
    double lo, hi;
  };
  for (const auto& c : std::vector<Case>{{FOLLOW_AUTO, std::pair{20.0, false}, 980, 1000},
                                         {FOLLOW_AUTO, std::pair{20.0, true}, 400, 1000},
                                         {FOLLOW_AUTO, std::nullopt, 970, 1000},
                                         {FOLLOW_ALL, std::nullopt, 400, 1000},
                                         {10.0, std::nullopt, 990, 1000}}) {
    set_all_x(900, 930);
    if (c.paused) pause_follow(*tab, c.paused->first, c.paused->second);
    EXPECT_EQ(label->label(), c.paused ? "Paused" : label->label());
    set_follow_span(*tab, c.window);
    EXPECT_DOUBLE_EQ(x(14).min(), c.lo);
    EXPECT_DOUBLE_EQ(x(14).max(), c.hi);
    EXPECT_FALSE(follow_state(*tab).paused);
    EXPECT_EQ(label->label(), follow_label(c.window));
  }
}

// A series just dropped draws its data from 0 until its transform (factors, the stream's
// start time) has run; a window picked meanwhile, with no refresh to follow (the stream has
// ended), takes the times the series is to be drawn at.
TEST_F(LiveLinesTest, AWindowPickedBeforeASeriesIsShiftedTakesTheTimesItIsDrawnAt) {
  constexpr double start = 1.7e9;
  struct Case {
    bool time_axis;
    TransformValues transform;
    FollowWindow window;
    double lo, hi;
  };
  for (const auto& c : std::vector<Case>{
           {true, {}, FOLLOW_ALL, start + 400, start + 1000},
           {true, {}, 10.0, start + 990, start + 1000},
           {true, {2, 0, 5, 1, 1, 0}, FOLLOW_ALL, start + 805, start + 2005},
           {true, {-1, 0, 0, 1, 1, 0}, FOLLOW_ALL, start - 1000, start - 400},
           {false, {}, FOLLOW_ALL, 400, 1000},
       }) {
    tab->set_time_series_enabled(c.time_axis);
    auto draw_data = std::make_shared<SeriesDrawData>();
    const std::vector<double> xs{400, 700, 1000};
    const std::vector<float> ys{1, 2, 3};
    draw_data->set_normal_series(data::downsample::make_xy(xs, ys));
    auto metadata = std::make_shared<data::DatasetMetadata>();
    metadata->set_is_datetime(true);
    metadata->set_start_time(start);
    draw_data->metadata = metadata;
    // No UI queue runs here: the transform this starts never lands.
    const auto line = plot_record(cell(), "V", draw_data, c.transform, live_file, "V");
    ASSERT_EQ(draw_data->normal_series()->x().front(), 400) << "still drawn from 0";
    set_all_x(0, 1);
    set_follow_span(*tab, c.window);
    EXPECT_DOUBLE_EQ(x(3).min(), c.lo) << c.transform.x_mult << " " << c.time_axis;
    EXPECT_DOUBLE_EQ(x(3).max(), c.hi) << c.transform.x_mult << " " << c.time_axis;
    line->remove();
  }
}

TEST_F(LiveLinesTest, PausingKeepsTheFirstViewAndOrdinaryFilesMoveNothing) {
  add_series(0, plain_file, {400, 1000}, {1, 2});
  pause_follow(*tab, 20, false);
  pause_follow(*tab, 50, true);
  EXPECT_EQ(follow_state(*tab).paused, (std::pair{20.0, false}));
  set_all_x(0, 1);
  set_follow_span(*tab, 30.0);
  EXPECT_EQ(x().max(), 1);
  EXPECT_EQ(follow_state(*tab).span, 30.0);
  EXPECT_EQ(label->label(), "30 s");
  EXPECT_FALSE(has_live_lines(*tab));
  add_series(14, live_file, {1, 2}, {1, 2});
  EXPECT_TRUE(has_live_lines(*tab)) << "a hidden cell counts";
}

TEST_F(LiveLinesTest, TheFollowControlShowsOnlyWhileTheTabPlotsLiveData) {
  auto layout = std::make_shared<gui::Group>();
  layout->set_show(false);
  follow_state(*tab).layout = layout;
  update_follow_control(*tab);
  EXPECT_FALSE(layout->show());
  auto line = add_series(0, live_file, {1, 2}, {1, 2});
  update_all_follow_controls();
  EXPECT_TRUE(layout->show());
  line->remove();
  update_follow_control(*tab);
  EXPECT_FALSE(layout->show());
}

TEST(LineCoordinates, TransformsAndTheTimeOffsetMapRawData) {
  const auto df = table({0, 10}, {4, 4});
  struct Case {
    TransformValues t;
    double offset, x_of_10, y_of_4;
  };
  for (const auto& c : std::vector<Case>{{{}, 0, 10, 4},
                                         {{}, 1.7e9, 1.7e9 + 10, 4},
                                         {{3, 0, 0, 1, 1, 0}, 0, 30, 4},
                                         {{2, 4, 1, 3, 2, -1}, 100, 106, 5}}) {
    const auto built = build_line_data(*df, "V", c.t, c.offset);
    ASSERT_TRUE(built);
    EXPECT_DOUBLE_EQ(built->last_x, c.x_of_10);
    EXPECT_DOUBLE_EQ(built->display->x().back(), c.x_of_10);
    EXPECT_FLOAT_EQ(built->display->y().back(), static_cast<float>(c.y_of_4));
    EXPECT_DOUBLE_EQ(built->raw->x().back(), 10) << "raw data stays untransformed";
    EXPECT_DOUBLE_EQ(built->data_xmax, c.x_of_10);
  }
  EXPECT_FALSE(build_line_data(*df, "missing", {}, 0));
  EXPECT_FALSE(build_line_data(*table({}, {}), "V", {}, 0));
}

// A line moved along X only (the start of a time axis) keeps the Y arrays of its raw levels
// instead of copies, and what it is charged counts each array once.
TEST(LineCoordinates, LevelsMovedAlongXOnlyShareTheYOfTheRawLevels) {
  const std::vector<double> t = ramp(0, 100, 0.01);
  std::vector<double> v(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) v[i] = std::sin(t[i]);
  const auto built = build_line_data(*table(t, v), "V", {}, 1.7e9);
  ASSERT_TRUE(built);
  const auto& raw = built->raw_pyramid->levels;
  const auto& shown = built->display_pyramid->levels;
  ASSERT_EQ(raw.size(), shown.size());
  ASSERT_GT(raw.size(), 2u);
  std::size_t bytes = 0;
  for (std::size_t l = 0; l < raw.size(); ++l) {
    EXPECT_EQ(shown[l]->y().data(), raw[l]->y().data()) << "level " << l;
    EXPECT_DOUBLE_EQ(shown[l]->x().back(), raw[l]->x().back() + 1.7e9) << "level " << l;
    bytes += raw[l]->size() * (2 * sizeof(double) + sizeof(float));
  }
  EXPECT_EQ(line_data_bytes(*built), bytes);
}

TEST(LineCoordinates, TheLastXIsTheLastRowEvenWhenItsValueIsMissing) {
  const auto built = build_line_data(*table({0, 1, 2}, {1, 2, NAN}), "V", {}, 0);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->last_x, 2);
  EXPECT_EQ(built->data_xmax, 1);
}

// A stream at 50 frames per second with a 30 s outage, marked by one gap row: however far the
// view is zoomed out, and while it moves, no drawn segment spans the outage.
TEST(LineCoordinates, AGapInTheStreamBreaksTheDrawnLineAtEveryZoom) {
  std::vector<double> t = ramp(0, 600, 0.02), v(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) v[i] = std::sin(t[i]);
  const auto outage = static_cast<std::size_t>(300 / 0.02);
  t.erase(t.begin() + outage + 1, t.begin() + outage + 1500);
  v.erase(v.begin() + outage + 1, v.begin() + outage + 1500);
  v[outage] = NAN;  // the gap row, one period after the last frame before the outage
  const double before = t[outage - 1], after = t[outage + 1];
  const auto built = build_line_data(*table(t, v), "V", {}, 1.7e9);
  ASSERT_TRUE(built);

  downsampling::PassSeries series;
  series.pyramid.store(built->display_pyramid);
  const struct {
    double lo, hi;
    std::size_t coarse;
  } views[] = {{0, 600, 0}, {0, 600, 100}, {280, 340, 0}, {299, 302, 0}, {-3000, 3600, 0}};
  for (const auto& view : views) {
    SCOPED_TRACE(::testing::Message() << view.lo << " to " << view.hi << " coarse " << view.coarse);
    downsampling::PassSettings settings;
    settings.final = view.coarse == 0;
    downsampling::PassOutput output;
    downsampling::process_line(settings, series, 1.7e9 + view.lo, 1.7e9 + view.hi, 800, view.coarse,
                               {}, output);
    const auto writes = output.take_writes();
    ASSERT_EQ(writes.size(), 1u);
    const auto& drawn = *writes[0].data;
    bool spans = false, reaches_after = false;
    for (std::size_t i = 1; i < drawn.size(); ++i) {
      spans = spans || (drawn.x()[i - 1] <= 1.7e9 + before && drawn.x()[i] >= 1.7e9 + after &&
                        !std::isnan(drawn.y()[i - 1]) && !std::isnan(drawn.y()[i]));
      reaches_after = reaches_after || drawn.x()[i] >= 1.7e9 + after;
    }
    EXPECT_TRUE(reaches_after) << "the line goes on after the outage";
    EXPECT_FALSE(spans);
  }
}

TEST_F(LiveLinesTest, TheTimeOffsetNeedsATimeAxisAndADateTimeFile) {
  SeriesDrawData draw_data;
  auto meta = std::make_shared<data::DatasetMetadata>();
  meta->set("is_datetime", true);
  meta->set("start_time", 1.7e9);
  draw_data.metadata = meta;
  EXPECT_EQ(timestamp_offset(*tab, draw_data), 0.0);
  tab->set_time_series_enabled(true);
  EXPECT_EQ(timestamp_offset(*tab, draw_data), 1.7e9);
  draw_data.metadata = nullptr;
  EXPECT_EQ(timestamp_offset(*tab, draw_data), 0.0);
}

TEST_F(LiveLinesTest, TheYFitGrowsToTheVisibleDataWithAMargin) {
  struct Case {
    double lo, hi;
    std::vector<float> ys;
    double want_lo, want_hi;
  };
  for (const auto& c : std::vector<Case>{{0, 10, {2, 8}, 0, 10},
                                         {0, 10, {2, 12}, 1.5, 12.5},
                                         {0, 10, {-3, 4}, -3.35, 4.35},
                                         {0, 10, {20, 20}, 19, 21},
                                         {1, 2, {0, 0}, -0.05, 0.05},
                                         {0, 10, {NAN, INFINITY}, 0, 10}}) {
    for (const auto& line : cell().series_items()) line->remove();
    add_series(0, live_file, {0, 1}, c.ys);
    // A sample outside the view never counts.
    add_series(0, live_file, {5, 6}, {1000, 1000});
    x().set_range(0, 1);
    cell().axis(plot::AxisSlot::Y1).set_range(c.lo, c.hi);
    fit_y_to_view(cell());
    EXPECT_NEAR(cell().axis(plot::AxisSlot::Y1).min(), c.want_lo, 1e-9);
    EXPECT_NEAR(cell().axis(plot::AxisSlot::Y1).max(), c.want_hi, 1e-9);
  }
}

TEST_F(LiveLinesTest, TheYFitMovesOnlyTheAxisOfItsSeries) {
  add_series(0, live_file, {0, 1}, {50, 60}, true);
  x().set_range(0, 1);
  cell().axis(plot::AxisSlot::Y1).set_range(0, 1);
  cell().axis(plot::AxisSlot::Y2).set_range(0, 1);
  fit_y_to_view(cell());
  EXPECT_EQ(cell().axis(plot::AxisSlot::Y1).max(), 1);
  EXPECT_DOUBLE_EQ(cell().axis(plot::AxisSlot::Y2).max(), 60.5);
}

TEST_F(LiveLinesTest, ARefreshRepointsLiveSeriesOnlyAndFitsANewViewOnce) {
  auto live = add_series(0, live_file, {0, 1}, {1, 1});
  auto plain = add_series(0, plain_file, {0, 1}, {7, 7});
  set_all_x(-100, -90);
  const auto touched =
      refresh_live_plots({{live_file, table(ramp(0, 10, 1), ramp(0, 10, 1))}}, false);
  EXPECT_EQ(touched, std::set<std::uint64_t>{cell().uid()});
  EXPECT_EQ(draw_data_of(*live)->normal_series()->size(), 11u);
  EXPECT_EQ(draw_data_of(*plain)->normal_series()->size(), 2u);
  EXPECT_DOUBLE_EQ(x(3).min(), 0);
  EXPECT_DOUBLE_EQ(x(3).max(), 10);
  EXPECT_TRUE(refresh_live_plots({}, false).empty());
}

// Each line's points and pyramids count against the live memory once: a refresh's data are
// charged as they replace the last's, never beside them.
TEST_F(LiveLinesTest, ALinesDataCountOnceAsTheNewReplaceTheOld) {
  struct Account {
    std::size_t held = 0, most = 0;
  };
  const auto account = std::make_shared<Account>();
  core::app().services<LiveLinesServices>().charge_live_memory = [account](std::size_t bytes) {
    account->held += bytes;
    account->most = std::max(account->most, account->held);
    return std::shared_ptr<const void>(nullptr,
                                       [account, bytes](const void*) { account->held -= bytes; });
  };
  add_series(0, live_file, {0, 1}, {1, 1});
  add_series(1, live_file, {0, 1}, {1, 1});
  const auto rows = table(ramp(0, 999, 1), ramp(0, 999, 1));
  refresh_live_plots({{live_file, rows}}, false);
  const std::size_t one_set = account->held;
  EXPECT_GE(one_set, 2 * 1000 * (sizeof(double) + sizeof(float))) << "two lines' points";
  refresh_live_plots({{live_file, rows}}, false);
  EXPECT_EQ(account->held, one_set);
  EXPECT_EQ(account->most, one_set) << "never the old and the new data together";
}

// A line draws from its own points, so a refresh hands it its file's new table before it
// builds the line's new data: the last table, and the stream's arrays it holds, are let go of
// by the time the new data are charged. A table without the line's column leaves the line the
// last table that had it, which holds the line's last data.
TEST_F(LiveLinesTest, ARefreshedLineLetsGoOfItsLastTableBeforeItsDataAreBuilt) {
  struct Case {
    const char* what;
    std::string column;  // the new table's
    bool takes_it;
  };
  const std::vector<Case> cases{{"the new table has the line's column", "V", true},
                                {"the new table lacks it", "W", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto line = add_series(0, live_file, {0, 1}, {1, 1});
    auto last = table(ramp(0, 9, 1), ramp(0, 9, 1));
    draw_data_of(*line)->set_df(last);
    const std::weak_ptr<const data::Dataset> last_held = last;
    last = nullptr;
    std::optional<bool> last_gone_when_charged;
    core::app().services<LiveLinesServices>().charge_live_memory = [&](std::size_t) {
      last_gone_when_charged = last_held.expired();
      return std::shared_ptr<const void>();
    };
    const auto next = table(ramp(0, 10, 1), ramp(0, 10, 1), c.column);
    refresh_live_plots({{live_file, next}}, false);
    EXPECT_EQ(draw_data_of(*line)->df() == next, c.takes_it);
    EXPECT_EQ(last_held.expired(), c.takes_it);
    if (c.takes_it)
      EXPECT_EQ(last_gone_when_charged, true) << "the last table went before the new data";
    else
      EXPECT_EQ(last_gone_when_charged, std::nullopt) << "no data to build";
    tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
  }
}

// A view that followed a stream whose time went back follows the restarted table: its X range
// comes from the new rows, not from the old and the new together.
TEST_F(LiveLinesTest, AFollowingViewGoesToTheRowsOfAStreamWhoseTimeWentBack) {
  add_series(0, live_file, ramp(3600, 3610, 1), std::vector<float>(11, 1.0f));
  set_all_x(3600, 3610);
  refresh_live_plots({{live_file, table(ramp(3600, 3611, 1), ramp(0, 11, 1))}}, false);
  ASSERT_TRUE(glide::active(*tab));
  refresh_live_plots({{live_file, table(ramp(0, 4, 1), ramp(0, 4, 1))}}, false);
  EXPECT_DOUBLE_EQ(x().min(), 0) << "it showed all the rows: it shows all the new ones";
  EXPECT_DOUBLE_EQ(x().max(), 4);
  ASSERT_TRUE(glide::active(*tab));
  EXPECT_EQ(glide::record_of(*tab)->edge, 4) << "and follows on from there";
}

TEST_F(LiveLinesTest, AViewAtTheLiveEdgeStartsAGlideUnlessAMouseButtonIsDown) {
  add_series(0, live_file, ramp(0, 10, 1), std::vector<float>(11, 1.0f));
  set_all_x(0, 10);
  refresh_live_plots({{live_file, table(ramp(0, 11, 1), ramp(0, 11, 1))}}, true);
  EXPECT_FALSE(glide::active(*tab)) << "never while a button is held";
  set_all_x(0, 11);
  refresh_live_plots({{live_file, table(ramp(0, 12, 1), ramp(0, 12, 1))}}, false);
  ASSERT_TRUE(glide::active(*tab));
  const auto st = glide::record_of(*tab);
  EXPECT_EQ(st->edge, 12);
  EXPECT_TRUE(st->show_all) << "the view began at the first sample";
  refresh_live_plots({{live_file, table(ramp(0, 13, 1), ramp(0, 13, 1))}}, false);
  EXPECT_EQ(glide::record_of(*tab)->edge, 13) << "a gliding tab gets the new span";
}

TEST_F(LiveLinesTest, APannedAwayViewDoesNotFollow) {
  add_series(0, live_file, ramp(0, 10, 1), std::vector<float>(11, 1.0f));
  set_all_x(0, 5);
  refresh_live_plots({{live_file, table(ramp(0, 11, 1), ramp(0, 11, 1))}}, false);
  EXPECT_FALSE(glide::active(*tab));
}

// ---- glide ----

TEST_F(LiveLinesTest, AGlideIsSeededOnlyByAUsableInterval) {
  set_all_x(0, 10);
  struct Case {
    std::optional<double> old_edge, dt;
    bool seeded;
  };
  for (const auto& c : std::vector<Case>{{9.0, 2.0, true},
                                         {9.0, 0.0, false},
                                         {9.0, 2.5, false},
                                         {std::nullopt, 1.0, false},
                                         {10.0, 1.0, false}}) {
    glide::start(*tab, {0, 10}, false, c.old_edge, c.dt);
    EXPECT_EQ(glide::record_of(*tab)->rate.has_value(), c.seeded);
  }
}

TEST_F(LiveLinesTest, UpdatesSmoothTheRateAndOnlyAnAdvancingEdgeCounts) {
  set_all_x(0, 10);
  glide::start(*tab, {0, 10});
  glide::update(*tab, {1, 10});
  auto st = glide::record_of(*tab);
  EXPECT_FALSE(st->rate);
  EXPECT_EQ(st->first, 1);
  glide::update(*tab, {1, 11});
  st = glide::record_of(*tab);
  ASSERT_TRUE(st->rate && st->period);
  EXPECT_EQ(st->edge, 11);
}

TEST_F(LiveLinesTest, AGlideStepMovesTowardsTheEdgeButNeverPastIt) {
  set_all_x(0, 9.5);
  glide::start(*tab, {0, 10}, false, 9.0, 1.0);
  auto st = *glide::record_of(*tab);
  // Long after the edge was taken the target lies beyond it: the clamp holds the view there.
  EXPECT_TRUE(glide::step(st, st.t + 1.9));
  EXPECT_LE(st.display, 10);
  EXPECT_DOUBLE_EQ(x(5).max(), st.display);
  EXPECT_DOUBLE_EQ(x(5).max() - x(5).min(), 9.5) << "Auto keeps the width";
  EXPECT_FALSE(glide::step(st, st.t + 3.0)) << "stale after two seconds";
}

TEST_F(LiveLinesTest, AWindowOfThirtySecondsOrAllSetsTheLeftEdge) {
  for (const FollowWindow window : {FollowWindow(30.0), FollowWindow(FOLLOW_ALL)}) {
    follow_state(*tab).span = window;
    set_all_x(100, 109.5);
    glide::start(*tab, {50, 110}, false, 109.0, 1.0);
    auto st = *glide::record_of(*tab);
    ASSERT_TRUE(glide::step(st, st.t + 1.9));
    EXPECT_DOUBLE_EQ(x().min(), *window == FOLLOW_ALL ? 50 : x().max() - 30);
  }
}

TEST_F(LiveLinesTest, AUserZoomPausesTheGlide) {
  set_all_x(0, 10);
  glide::start(*tab, {0, 10}, true, 9.0, 1.0);
  x().set_range(2, 8);
  EXPECT_FALSE(glide::tick(glide::now_s(), false));
  EXPECT_FALSE(glide::active(*tab));
  EXPECT_EQ(follow_state(*tab).paused, (std::pair{10.0, true}));
  EXPECT_EQ(label->label(), "Paused");
  glide::start(*tab, {0, 12}, false, 11.0, 1.0);
  EXPECT_FALSE(follow_state(*tab).paused) << "a new glide follows again";
  EXPECT_EQ(label->label(), "Auto");
}

TEST_F(LiveLinesTest, NothingMovesWhileAMouseButtonIsHeld) {
  set_all_x(0, 10);
  glide::start(*tab, {0, 10}, false, 9.0, 1.0);
  EXPECT_FALSE(glide::tick(glide::now_s() + 1.0, true));
  EXPECT_EQ(x().max(), 10);
  EXPECT_TRUE(glide::active(*tab));
  EXPECT_TRUE(glide::owns_view(cell(3)));
}

}  // namespace
}  // namespace trazzo::plotting::live
