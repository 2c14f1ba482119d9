#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plotting/downsampling/pass_runner.hpp"
#include "support/log_capture.hpp"

namespace trazzo::plotting::downsampling {
namespace {

namespace ds = data::downsample;

std::shared_ptr<PassSeries> series(std::uint64_t id, std::size_t n,
                                   SeriesKind kind = SeriesKind::Line) {
  std::vector<double> x(n);
  std::vector<float> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<double>(i);
    y[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.01));
  }
  auto record = std::make_shared<PassSeries>();
  record->id = id;
  record->kind = kind;
  record->label = std::to_string(id);
  record->pyramid.store(std::make_shared<const Pyramid>(ds::build_pyramid(x, y)));
  return record;
}

class PassRunnerTest : public testing::Test {
 protected:
  std::vector<PassCell> cells;
  std::mutex mutex;
  std::map<std::uint64_t, XYPtr> drawn;
  std::map<std::uint64_t, BandData> bands;
  std::map<std::uint64_t, std::uint64_t> plot_of_series;
  std::vector<OfferedDetail> offers;
  std::vector<std::uint64_t> served;  // by each offer: the number of the request it serves
  std::vector<bool> scatter_refreshes;
  int wakes = 0;
  PassSettings base;

  DownsamplePass pass{
      PassHooks{[this] { return cells; }, [this] { return base; },
                [](std::size_t n_lines, std::size_t target) { return n_lines * target > 150000; },
                [this](std::uint64_t id, const XYPtr& data) { drawn[id] = data; },
                [this](std::uint64_t id, const BandData& data) {
                  std::lock_guard lock(mutex);
                  bands[id] = data;
                },
                [this](std::uint64_t id) -> std::optional<std::uint64_t> {
                  const auto it = plot_of_series.find(id);
                  if (it == plot_of_series.end()) return std::nullopt;
                  return it->second;
                },
                [this](bool final) { scatter_refreshes.push_back(final); },
                [this](const OfferedDetail& d, std::uint64_t serves) {
                  offers.push_back(d);
                  served.push_back(serves);
                },
                [this] { ++wakes; }}};

  void add_cell(std::uint64_t plot_id, std::vector<std::shared_ptr<PassSeries>> records) {
    PassCell cell{plot_id, 800, {}, {}};
    for (auto& r : records) {
      plot_of_series[r->id] = plot_id;
      cell.series.push_back({r, true});
    }
    cells.push_back(cell);
  }

  PassTicket ticket(bool final, std::uint64_t seq, double x_min = 1000, double x_max = 2000,
                    std::optional<double> scale = 1.0) {
    return {{{x_min, x_max, scale}, {0, 1, 0.01}, 1}, final, seq, std::make_shared<CancelToken>()};
  }
};

TEST_F(PassRunnerTest, InteractiveThenFinalPassDrawAndOfferDetail) {
  add_cell(1, {series(10, 50000), series(11, 50000, SeriesKind::Scatter)});
  test::LogCapture throttle("THROTTLE");
  test::LogCapture perf("PERFORMANCE");

  pass.run(ticket(false, 1));
  EXPECT_EQ(drawn.size(), 1u) << "scatter series wait for the final pass";
  EXPECT_TRUE(offers.empty());
  EXPECT_EQ(scatter_refreshes, std::vector<bool>{false});
  EXPECT_EQ(wakes, 1);

  PassTicket final_pass = ticket(true, 2);
  final_pass.view.number = 7;
  pass.run(final_pass);
  EXPECT_EQ(drawn.size(), 2u);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(served, std::vector<std::uint64_t>{7}) << "the offer answers the request it serves";
  const auto& [detail, shown] = offers[0].at(1);
  EXPECT_EQ(detail.size(), 2u);
  EXPECT_TRUE(shown);
  EXPECT_EQ(detail.at(10), drawn.at(10));
  EXPECT_EQ(throttle.lines(),
            std::vector<std::string>{"info Final downsample bypassing throttling"});
  ASSERT_EQ(perf.lines().size(), 2u);
  // The summary of a pass while the view moves stays out of the log file.
  EXPECT_EQ(perf.lines()[0].rfind("debug SUMMARY: ", 0), 0u) << perf.lines()[0];
  EXPECT_EQ(perf.lines()[1].rfind("info SUMMARY: ", 0), 0u) << perf.lines()[1];
  EXPECT_NE(perf.lines()[1].find("| Lines: 2 | Bands: 0"), std::string::npos) << perf.lines()[1];
  EXPECT_EQ(pass.applied().coarse_view(), (std::pair<double, double>{1000, 2000}));
}

// A live stream redraws for new data several times a second, and the view that follows it moves
// as often: those passes log at debug level, so that the log file keeps only the user's own
// final passes.
TEST_F(PassRunnerTest, ALiveStreamsPassesLogAtDebugLevel) {
  add_cell(1, {series(10, 50000)});
  for (const bool new_data : {true, false}) {
    SCOPED_TRACE(new_data ? "new data" : "a view following the stream");
    test::LogCapture throttle("THROTTLE");
    test::LogCapture perf("PERFORMANCE");
    PassTicket live = ticket(true, new_data ? 1 : 2);
    live.new_data = new_data;
    live.view.follows_live = !new_data;
    pass.run(live);
    EXPECT_EQ(throttle.lines(),
              std::vector<std::string>{"debug Final downsample bypassing throttling"});
    ASSERT_EQ(perf.lines().size(), 1u);
    EXPECT_EQ(perf.lines()[0].rfind("debug SUMMARY: ", 0), 0u) << perf.lines()[0];
  }
}

TEST_F(PassRunnerTest, StalePassIsDroppedWhenALaterOneWasApplied) {
  add_cell(1, {series(10, 50000)});
  pass.run(ticket(true, 5, 1000, 2000));
  const XYPtr final_data = drawn.at(10);
  pass.run(ticket(false, 4, 20000, 30000));
  EXPECT_EQ(drawn.at(10), final_data);
  EXPECT_EQ(pass.applied().written(), 5u);
}

TEST_F(PassRunnerTest, ManySeriesRunOnThePoolAndBandsAreCut) {
  std::vector<std::shared_ptr<PassSeries>> records;
  for (std::uint64_t id = 1; id <= 9; ++id) records.push_back(series(id, 20000));
  add_cell(1, records);
  auto band = std::make_shared<BandRecord>();
  band->is_confidence_band = true;
  auto shape = std::make_shared<BandShape>();
  shape->base = series(100, 20000)->pyramid.load();
  band->shape.store(shape);
  cells[0].bands.push_back({77, band});
  cells[0].bands.push_back({78, std::make_shared<BandRecord>()});  // not a confidence band
  pass.run(ticket(true, 1));
  EXPECT_EQ(drawn.size(), 9u);
  EXPECT_EQ(bands.size(), 1u);
  EXPECT_TRUE(bands.count(77));
}

TEST_F(PassRunnerTest, CancelledPassAppliesWhatItHasButNeitherOffersNorWakes) {
  add_cell(1, {series(10, 50000)});
  auto t = ticket(true, 1);
  t.cancel->cancel();
  pass.run(t);
  EXPECT_TRUE(drawn.empty());
  EXPECT_TRUE(offers.empty());
  EXPECT_TRUE(scatter_refreshes.empty());
  EXPECT_EQ(wakes, 0);
}

// A view it cannot serve draws nothing; a final pass still answers its request, with no
// detail, so that the raster at rest does not wait for one.
TEST_F(PassRunnerTest, UnusableViewEndsThePassQuietly) {
  add_cell(1, {series(10, 50000)});
  pass.run(ticket(false, 1, 5, 5, std::nullopt));
  pass.run(ticket(true, 2, 5, 5, std::nullopt));
  pass.run(ticket(true, 3, std::numeric_limits<double>::quiet_NaN(), 5));
  EXPECT_TRUE(drawn.empty());
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(offers, (std::vector<OfferedDetail>{{}, {}}));
}

TEST_F(PassRunnerTest, NoVisibleCellStillOffersAnEmptyDetailAndWakes) {
  pass.run(ticket(true, 1));
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_TRUE(offers[0].empty());
  EXPECT_EQ(scatter_refreshes, std::vector<bool>{true});
  EXPECT_EQ(wakes, 1);
}

TEST_F(PassRunnerTest, CrowdedCellOffersDetailAsNotShownAndKeepsCoarseLinesForTheSameView) {
  std::vector<std::shared_ptr<PassSeries>> records;
  for (std::uint64_t id = 1; id <= 100; ++id) records.push_back(series(id, 5000));
  add_cell(1, records);
  pass.run(ticket(false, 1));
  const XYPtr coarse = drawn.at(1);
  pass.run(ticket(true, 2));
  EXPECT_EQ(drawn.at(1), coarse) << "coarse lines drawn for this view stay";
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_FALSE(offers[0].at(1).second);
  EXPECT_EQ(offers[0].at(1).first.size(), 100u);
}

TEST_F(PassRunnerTest, RemovedSeriesDetailIsNotOffered) {
  add_cell(1, {series(10, 50000), series(11, 50000)});
  plot_of_series.erase(11);
  pass.run(ticket(true, 1));
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].at(1).first.count(11), 0u);
}

}  // namespace
}  // namespace trazzo::plotting::downsampling
