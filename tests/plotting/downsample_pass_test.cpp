#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "plotting/downsampling/pass.hpp"
#include "support/log_capture.hpp"

namespace trazzo::plotting::downsampling {
namespace {

namespace ds = data::downsample;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

XYPtr ramp(std::size_t n, double step = 1.0) {
  std::vector<double> x(n);
  std::vector<float> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<double>(i) * step;
    y[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.01) + (i % 5));
  }
  return ds::make_xy(x, y);
}

std::shared_ptr<const Pyramid> pyramid_of(const XYPtr& xy) {
  return std::make_shared<const Pyramid>(ds::build_pyramid(xy->x(), xy->y()));
}

TEST(PassSettings, TargetPointsFollowWidthMultiplierAndMotion) {
  PassSettings moving;
  PassSettings settled;
  settled.final = true;
  EXPECT_EQ(target_points(settled, 1000), 2000u);
  EXPECT_EQ(target_points(moving, 1000), 400u);
  EXPECT_EQ(target_points(settled, 10), 100u) << "never fewer than 100";
  EXPECT_EQ(target_points(moving, 10), 100u);
  moving.interaction_points = 0;
  EXPECT_EQ(target_points(moving, 1000), 2000u) << "interaction points 0 gives the settled target";
  EXPECT_EQ(clamp_multiplier(10), 4.0);
  EXPECT_EQ(clamp_multiplier(0), 0.1);
}

TEST(PassSettings, CrowdedCellsDrawCoarseLines) {
  const auto too_many = [](std::size_t n_lines, std::size_t target) {
    return n_lines * target > 150000;
  };
  const PassSettings defaults;
  EXPECT_EQ(coarse_points(defaults, 100, 1000, too_many), 400u) << "40000 points over 100 lines";
  EXPECT_EQ(coarse_points(defaults, 20, 10000, too_many), 1200u) << "never more than while moving";
  EXPECT_EQ(coarse_points(defaults, 5000, 1000, too_many), 100u);
  EXPECT_EQ(coarse_points(defaults, 75, 1000, too_many), 0u) << "150000 is not above 150000";
  PassSettings off;
  off.interaction_points = 0;
  EXPECT_EQ(coarse_points(off, 5000, 1000, too_many), 0u);
}

TEST(PassSettings, ServedRangeWidensByFiftyPixels) {
  EXPECT_EQ(served_range({0, 10, 0.1}), (std::pair<double, double>{-5, 15}));
  EXPECT_EQ(served_range({0, 10, std::nullopt}), (std::pair<double, double>{0, 10}));
  EXPECT_EQ(served_range({0, 10, nan}), (std::pair<double, double>{0, 10}));
  EXPECT_EQ(served_range({nan, 10, 0.1}), std::nullopt);
  EXPECT_EQ(served_range({0, inf, 0.1}), std::nullopt);
  EXPECT_EQ(served_range({10, 10, std::nullopt}), std::nullopt);
}

class LineTask : public testing::Test {
 protected:
  PassSeries record;
  PassOutput output;
  CancelToken token;
  PassSettings settings;

  void SetUp() override {
    record.id = 7;
    record.label = "V1";
    record.pyramid.store(pyramid_of(ramp(100000)));
  }
  void run(std::size_t coarse = 0) {
    process_line(settings, record, 40000, 41000, 500, coarse, token, output);
  }
};

TEST_F(LineTask, WritesTheLevelCutAndRecordsDetailOnFinalPasses) {
  run();
  auto writes = output.take_writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].series_id, 7u);
  EXPECT_TRUE(output.take_details().empty());
  EXPECT_EQ(record.level_cache.size(), 1u) << "interactive passes remember their level";

  settings.final = true;
  run();
  writes = output.take_writes();
  const auto details = output.take_details();
  ASSERT_EQ(writes.size(), 1u);
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(writes[0].data, details[0].data);
  const auto x = writes[0].data->x();
  EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));
  EXPECT_EQ(x.front(), 0.0);
  EXPECT_EQ(x.back(), 99999.0);
}

TEST_F(LineTask, DenseViewsKeepEveryPixelColumnsEnvelope) {
  // 100000 points over 500 pixels: each column's lowest and highest point is drawn.
  const XYPtr full = record.pyramid.load()->finest();
  for (const bool final : {false, true}) {
    SCOPED_TRACE(final ? "final" : "interactive");
    settings.final = final;
    settings.view = std::pair{10000.3, 90000.3};
    process_line(settings, record, 9000, 91000, 500, 0, token, output);
    const auto writes = output.take_writes();
    output.take_details();
    ASSERT_EQ(writes.size(), 1u);
    const auto& drawn = *writes[0].data;
    EXPECT_LE(drawn.size(), 4u * 1000 + 3000)
        << "columns of the widened view and the coarsest level outside";
    const double width = 80000.0 / 500;
    for (int c = 0; c < 500; ++c) {
      const double lo = 10000.3 + c * width, hi = lo + width;
      float low = INFINITY, high = -INFINITY, drawn_low = INFINITY, drawn_high = -INFINITY;
      for (std::size_t i = 0; i < full->size(); ++i) {
        if (full->x()[i] >= lo && full->x()[i] < hi)
          low = std::min(low, full->y()[i]), high = std::max(high, full->y()[i]);
      }
      for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (drawn.x()[i] >= lo && drawn.x()[i] < hi)
          drawn_low = std::min(drawn_low, drawn.y()[i]),
          drawn_high = std::max(drawn_high, drawn.y()[i]);
      }
      ASSERT_EQ(drawn_low, low) << "column " << c;
      ASSERT_EQ(drawn_high, high) << "column " << c;
    }
  }
}

TEST_F(LineTask, CrowdedCellsGetCoarseDataUnlessKeptForThisView) {
  run(100);
  auto writes = output.take_writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_LT(writes[0].data->size(), 1000u);

  settings.final = true;
  settings.keep_coarse = true;
  run(100);
  EXPECT_TRUE(output.take_writes().empty());
  EXPECT_EQ(output.take_details().size(), 1u);

  settings.raster_at_rest = false;
  run(100);
  writes = output.take_writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_GT(writes[0].data->size(), 1000u)
      << "without raster at rest the final pass draws the level cut";
}

TEST_F(LineTask, ScatterWaitsForTheFinalPassAndNeverGoesCoarse) {
  record.kind = SeriesKind::Scatter;
  run(100);
  EXPECT_TRUE(output.take_writes().empty());
  settings.final = true;
  run(100);
  const auto writes = output.take_writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_GT(writes[0].data->size(), 1000u);
}

TEST_F(LineTask, SeriesWithoutPyramidDrawsItsFullDataAndWithoutSourceNothing) {
  record.pyramid.store(nullptr);
  const XYPtr full = ramp(10);
  record.normal_series.store(full);
  run();
  auto writes = output.take_writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].data, full);
  record.has_source = false;
  run();
  EXPECT_TRUE(output.take_writes().empty());
}

TEST_F(LineTask, CancelledTaskWritesNothing) {
  token.cancel();
  settings.final = true;
  run();
  EXPECT_TRUE(output.take_writes().empty());
  EXPECT_TRUE(output.take_details().empty());
}

TEST(CoarseXY, FirstLevelWithinTheBudgetServes) {
  PassSeries record;
  const auto pyramid = pyramid_of(ramp(100000));
  // View [0, 100000] widened by 25% holds each whole level.
  const XYPtr whole = coarse_xy(record, *pyramid, 0, 99999, 500, 0.25);
  // Levels: 100000 ... 3125, 2000, then extra 1000, 500, 250, 125: 707 allows 500 points.
  EXPECT_EQ(whole->size(), 500u);
  const XYPtr at_budget = coarse_xy(record, *pyramid, 0, 99999, 100, 0.25);
  EXPECT_EQ(at_budget->size(), 125u) << "125 <= 141.4";
  const XYPtr coarsest = coarse_xy(record, *pyramid, 0, 99999, 50, 0.25);
  EXPECT_EQ(coarsest->size(), 125u) << "no level qualifies: the coarsest extended level whole";
  const XYPtr full = coarse_xy(record, *pyramid, 50000, 50010, 100, 0.25);
  EXPECT_GT(full->size(), 10u) << "level 0 already qualifies in a narrow view";
}

TEST(CoarseXY, ExtraLevelsAreBuiltOncePerPyramid) {
  PassSeries record;
  const auto first = pyramid_of(ramp(10000));
  const auto a = record.coarse_levels.levels_for(first->coarsest());
  const auto b = record.coarse_levels.levels_for(first->coarsest());
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0], b[0]);
  const auto rebuilt = pyramid_of(ramp(10000));
  EXPECT_NE(record.coarse_levels.levels_for(rebuilt->coarsest())[0], a[0]);
}

TEST(CoarseXY, SeriesOfOnePyramidShareItsExtraLevels) {
  const auto pyramid = pyramid_of(ramp(10000));
  PassSeries one, other;
  const auto a = one.coarse_levels.levels_for(pyramid->coarsest());
  EXPECT_EQ(other.coarse_levels.levels_for(pyramid->coarsest()), a);
}

TEST(Band, DrawsTheBaseLevelShiftedByTheHalfWidth) {
  BandRecord band;
  band.label = "band";
  auto shape = std::make_shared<BandShape>();
  shape->base = pyramid_of(ramp(50000));
  shape->half_width = 0.5;
  band.shape.store(shape);
  CancelToken token;
  const PassSettings settings;
  EXPECT_EQ(process_band(settings, band, 0, 100, 500, token), std::nullopt)
      << "not a confidence band";
  band.is_confidence_band = true;
  const auto data = process_band(settings, band, 100, 200, 500, token);
  ASSERT_TRUE(data && *data);
  const auto& d = **data;
  ASSERT_FALSE(d.x.empty());
  ASSERT_EQ(d.y.size(), d.x.size());
  ASSERT_EQ(d.y2.size(), d.x.size());
  for (std::size_t i = 0; i < d.x.size(); ++i) EXPECT_DOUBLE_EQ(d.y2[i] - d.y[i], 1.0);
  token.cancel();
  EXPECT_EQ(process_band(settings, band, 100, 200, 500, token), std::nullopt);
}

TEST(Band, AViewTakesTheLevelInsideAndTheCoarsestOutside) {
  const auto base = pyramid_of(ramp(50000));
  ASSERT_GT(base->level_count(), 2u);
  BandShape shape;
  shape.base = base;
  shape.half_width = 0.25;
  const auto drawn = band_at_level(*base, 0, 1000, 2000, shape);
  ASSERT_TRUE(std::is_sorted(drawn->x.begin(), drawn->x.end()));
  const auto inside = std::count_if(drawn->x.begin(), drawn->x.end(),
                                    [](double x) { return x >= 1000 && x <= 2000; });
  EXPECT_EQ(inside, 1001) << "every point of level 0 in the view";
  const double margin = 1000 * ds::default_view_buffer;
  const auto widened = std::count_if(drawn->x.begin(), drawn->x.end(), [&](double x) {
    return x >= 1000 - margin && x <= 2000 + margin;
  });
  EXPECT_EQ(widened, static_cast<long>(std::floor(2000 + margin) - std::ceil(1000 - margin)) + 1);
  EXPECT_LT(drawn->x.size(), static_cast<std::size_t>(widened) + base->coarsest()->size());
  EXPECT_EQ(drawn->x.front(), base->coarsest()->x().front());
  EXPECT_EQ(drawn->x.back(), base->coarsest()->x().back());
  for (std::size_t i = 0; i < drawn->x.size(); ++i)
    EXPECT_DOUBLE_EQ(drawn->y2[i] - drawn->y[i], 0.5);
}

TEST(Band, MaskKeepsTheWindowOnlyAndAnUnknownWidthDrawsNothing) {
  const std::vector<double> x{0, 1, 2, 3, 4};
  const std::vector<float> y{10, 11, 12, 13, 14};
  const ds::XYData level(x, y);
  BandShape shape;
  shape.half_width = 1.0;
  shape.window = std::pair{1.0, 3.0};
  const auto masked = band_points(level, shape);
  EXPECT_EQ(masked->x, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(masked->y, (std::vector<double>{10, 11, 12}));
  EXPECT_EQ(masked->y2, (std::vector<double>{12, 13, 14}));
  shape.window = std::pair{3.0, 1.0};
  EXPECT_TRUE(band_points(level, shape)->x.empty()) << "a start after the end keeps nothing";
  shape.window.reset();
  shape.half_width = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(band_points(level, shape)->x.empty());
}

// A live stream of 50,000 samples whose frames from X 20,000 to 20,100 never came: one gap
// row at 20,000 (X without a value), as the stream's buffer marks it.
std::shared_ptr<const Pyramid> stream_with_a_gap(bool live) {
  std::vector<double> x;
  std::vector<float> y;
  for (int i = 0; i < 50000; ++i) {
    if (i > 20000 && i < 20100) continue;
    x.push_back(i);
    y.push_back(i == 20000 ? std::numeric_limits<float>::quiet_NaN()
                           : static_cast<float>(std::sin(i * 0.01) + (i % 5)));
  }
  Pyramid levels = ds::build_pyramid(x, y);
  if (live) levels.gaps = ds::find_gaps(x, y);
  return std::make_shared<const Pyramid>(std::move(levels));
}

// Whether two neighbouring points with bounds lie on either side of X 20,000, so that the
// band is filled across it.
bool fills_across_the_gap(const plot::SeriesData& band) {
  for (std::size_t i = 1; i < band.x.size(); ++i) {
    const bool drawable = std::isfinite(band.y[i - 1]) && std::isfinite(band.y[i]) &&
                          std::isfinite(band.y2[i - 1]) && std::isfinite(band.y2[i]);
    if (drawable && band.x[i - 1] < 20000 && band.x[i] > 20000) return true;
  }
  return false;
}

TEST(Band, BreaksWhereALiveSeriesBreaksAndJoinsForAFile) {
  const struct {
    const char* what;
    double x_min, x_max;  // the view
    std::size_t level;    // the level band_at_level draws in the view
  } views[] = {
      {"the whole stream at the coarsest level", 0, 50000, 99},
      {"a view around the gap at level 0", 19000, 21000, 0},
      {"a view beside the gap, which lies in the coarsest part", 30000, 31000, 0},
      {"a view around the gap at level 1", 10000, 30000, 1},
  };
  for (const bool live : {true, false}) {
    BandShape shape;
    shape.base = stream_with_a_gap(live);
    shape.half_width = 0.5;
    ASSERT_GT(shape.base->level_count(), 2u);
    for (const auto& v : views) {
      SCOPED_TRACE(std::string(v.what) + (live ? ", live" : ", file"));
      const std::size_t level = std::min(v.level, shape.base->level_count() - 1);
      const auto drawn = band_at_level(*shape.base, level, v.x_min, v.x_max, shape);
      EXPECT_EQ(fills_across_the_gap(*drawn), !live);
      EXPECT_TRUE(std::is_sorted(drawn->x.begin(), drawn->x.end()));
    }
    SCOPED_TRACE(live ? "live" : "file");
    EXPECT_EQ(fills_across_the_gap(*band_points(*shape.base->coarsest(), shape)), !live);
    EXPECT_EQ(fills_across_the_gap(*band_points(*shape.base->finest(), shape)), !live);
    // What the line draws: its points around the gap without the break a live line has.
    plot::SeriesData line;
    for (double x : {19990.0, 19995.0, 20100.0, 20105.0}) {
      line.x.push_back(x);
      line.y.push_back(1.0);
    }
    EXPECT_EQ(fills_across_the_gap(*band_points(line, shape)), !live);
    BandShape masked = shape;
    masked.window = std::pair{10000.0, 30000.0};
    EXPECT_EQ(fills_across_the_gap(*band_points(*shape.base->finest(), masked)), !live);
  }
}

TEST(AppliedPasses, LaterPassesOvertakeEarlierOnes) {
  AppliedPasses applied;
  std::map<std::uint64_t, XYPtr> drawn;
  const auto set = [&](std::uint64_t id, const XYPtr& data) { drawn[id] = data; };
  const XYPtr final_data = ramp(3);
  const XYPtr stale_data = ramp(4);

  std::vector<SeriesWrite> none;
  EXPECT_FALSE(applied.apply(1, {0, 1}, none, set));
  EXPECT_EQ(applied.written(), 0u);
  EXPECT_EQ(applied.coarse_view(), std::nullopt);

  std::vector<SeriesWrite> final_batch{{1, final_data}};
  EXPECT_TRUE(applied.apply(5, {0, 10}, final_batch, set));
  EXPECT_TRUE(final_batch.empty());
  std::vector<SeriesWrite> stale_batch{{1, stale_data}};
  EXPECT_FALSE(applied.apply(4, {0, 9}, stale_batch, set));
  EXPECT_EQ(drawn[1], final_data);
  EXPECT_EQ(applied.coarse_view(), (std::pair<double, double>{0, 10}));
  std::vector<SeriesWrite> same{{1, stale_data}};
  EXPECT_TRUE(applied.apply(5, {0, 10}, same, set)) << "an equal number is applied";
}

TEST(AppliedPasses, FailingWriteEndsTheBatch) {
  test::LogCapture errors("ERROR");
  AppliedPasses applied;
  std::vector<std::uint64_t> written;
  const auto set = [&](std::uint64_t id, const XYPtr&) {
    if (id == 3) throw std::runtime_error("gone");
    written.push_back(id);
  };
  std::vector<SeriesWrite> batch;
  for (std::uint64_t id = 1; id <= 5; ++id) batch.push_back({id, ramp(2)});
  EXPECT_FALSE(applied.apply(9, {0, 1}, batch, set));
  EXPECT_EQ(written, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(applied.written(), 9u);
  EXPECT_EQ(applied.coarse_view(), std::nullopt);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(errors.lines(), std::vector<std::string>{"error Downsample write failed: gone"});
}

}  // namespace
}  // namespace trazzo::plotting::downsampling
