// The arithmetic of series transforms and the registry of untouched series data.

#include <gtest/gtest.h>

#include "data/downsample/pyramid.hpp"
#include "gui/containers.hpp"
#include "plotting/transforms/series_transformer.hpp"
#include "plotting/transforms/transform_math.hpp"

namespace trazzo::plotting::transforms {
namespace {

using data::downsample::make_xy;

std::vector<double> xs(const XYData& d) { return {d.x().begin(), d.x().end()}; }
std::vector<float> ys(const XYData& d) { return {d.y().begin(), d.y().end()}; }

struct MathCase {
  const char* name;
  TransformValues values;
  double t0;
  std::vector<double> x, expected_x;
  std::vector<float> y, expected_y;
};

TEST(TransformMath, FactorsApplyInTheirOrderFromTheUntouchedData) {
  const std::vector<MathCase> cases{
      {"identity", {}, 0.0, {0, 1, 2}, {0, 1, 2}, {1, 2, 3}, {1, 2, 3}},
      {"scale then offset",
       {2, 1, 10, 1, 1, 0},
       0.0,
       {0, 1, 2},
       {10, 12, 14},
       {1, 1, 1},
       {1, 1, 1}},
      {"start time after the scale",
       {2, 1, 10, 1, 1, 0},
       1000.0,
       {0, 1, 2},
       {1010, 1012, 1014},
       {1, 1, 1},
       {1, 1, 1}},
      {"y multiply, divide, add", {1, 1, 0, 3, 2, -1}, 0.0, {0, 1}, {0, 1}, {2, 4}, {2, 5}},
      {"divisor 0 counts as 1", {2, 0, 1, 1, 0, 0}, 0.0, {10}, {21}, {3}, {3}},
      {"time offset 100", {2, 1, 5, 1, 1, 0}, 100.0, {10}, {125}, {0}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = transform_series(XYData(c.x, c.y), c.values, c.t0);
    EXPECT_EQ(xs(*out), c.expected_x);
    EXPECT_EQ(ys(*out), c.expected_y);
  }
}

TEST(TransformMath, NanFactorsAndSamplesPassThrough) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto out = transform_series(XYData(std::vector<double>{1, nan}, std::vector<float>{1, 2}),
                                    {1, 1, 0, nan, 1, 0}, 0.0);
  EXPECT_EQ(out->x()[0], 1.0);
  EXPECT_TRUE(std::isnan(out->x()[1]));
  EXPECT_TRUE(std::isnan(out->y()[0]));
}

TEST(TransformMath, ReversingTransformKeepsPyramidLevelsAscendingButSeriesInOrder) {
  const TransformValues flip{-1, 1, 0, 1, 1, 0};
  const XYData data(std::vector<double>{1, 2, 3}, std::vector<float>{10, 20, 30});
  EXPECT_EQ(xs(*transform_series(data, flip, 0)), (std::vector<double>{-1, -2, -3}));
  const auto level = transform_level(data, flip, 0);
  EXPECT_EQ(xs(*level), (std::vector<double>{-3, -2, -1}));
  EXPECT_EQ(ys(*level), (std::vector<float>{30, 20, 10}));
  // A negative divisor reverses as well; both negative do not.
  EXPECT_TRUE(reverses_x({1, -2, 0, 1, 1, 0}));
  EXPECT_FALSE(reverses_x({-1, -2, 0, 1, 1, 0}));
}

TEST(TransformMath, EveryPyramidLevelIsTransformed) {
  std::vector<double> x(5000);
  std::vector<float> y(5000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<double>(i);
    y[i] = static_cast<float>(i % 7);
  }
  const auto pyramid = data::downsample::build_pyramid(x, y, 500);
  ASSERT_GT(pyramid.level_count(), 2u);
  const TransformValues values{2, 1, 3, 1, 1, 1};
  const auto out = transform_pyramid(pyramid, values, 0.0);
  ASSERT_EQ(out.level_count(), pyramid.level_count());
  for (std::size_t k = 0; k < out.level_count(); ++k) {
    EXPECT_EQ(out.levels[k]->x()[0], pyramid.levels[k]->x()[0] * 2 + 3);
    EXPECT_EQ(out.levels[k]->y()[1], pyramid.levels[k]->y()[1] + 1);
  }
}

// A level moved along X alone (a time offset, factors of X) reads the Y it was built with
// instead of holding a second copy; every other transform writes its own. Either way the
// points are those of the copying transform, bit for bit.
TEST(TransformMath, LevelsMovedAlongXShareTheirY) {
  std::vector<double> x(3000);
  std::vector<float> y(3000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<double>(i) * 0.5;
    y[i] = static_cast<float>(i % 11) - 5.0f;
  }
  y[7] = -0.0f;
  const auto pyramid = data::downsample::build_pyramid(x, y, 300);
  ASSERT_GT(pyramid.level_count(), 2u);
  const struct {
    const char* name;
    TransformValues values;
    double t0;
    bool level_shares_y;
    bool series_shares_y;  // the full data keeps its order even where X runs backwards
  } cases[] = {
      {"time offset", {}, 1.7e9, true, true},
      {"x scale and offset", {3, 2, -4, 1, 1, 0}, 0.0, true, true},
      {"divisor 0 on y counts as 1", {1, 1, 0, 1, 0, 0}, 10.0, true, true},
      {"y offset", {1, 1, 0, 1, 1, 0.5}, 0.0, false, false},
      {"y scale", {1, 1, 0, 2, 1, 0}, 0.0, false, false},
      {"x reversed", {-1, 1, 0, 1, 1, 0}, 0.0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = transform_pyramid(pyramid, c.values, c.t0);
    ASSERT_EQ(out.level_count(), pyramid.level_count());
    for (std::size_t k = 0; k < out.level_count(); ++k) {
      const auto& level = *out.levels[k];
      EXPECT_EQ(level.y().data() == pyramid.levels[k]->y().data(), c.level_shares_y)
          << "level " << k;
      const auto copied = transform_level(XYData(*pyramid.levels[k]), c.values, c.t0);
      EXPECT_EQ(xs(level), xs(*copied));
      EXPECT_EQ(ys(level), ys(*copied));
    }
    const auto series = transform_series(pyramid.finest(), c.values, c.t0);
    EXPECT_EQ(series->y().data() == pyramid.finest()->y().data(), c.series_shares_y);
    const auto copied = transform_series(*pyramid.finest(), c.values, c.t0);
    EXPECT_EQ(xs(*series), xs(*copied));
    EXPECT_EQ(ys(*series), ys(*copied));
  }
}

TEST(TransformMath, TimeOffsetNeedsTheTimeAxisAndADateTimeFile) {
  SeriesDrawData draw_data;
  EXPECT_EQ(time_offset(draw_data, true), 0.0);
  auto metadata = std::make_shared<data::DatasetMetadata>();
  metadata->set_is_datetime(true);
  metadata->set_start_time(1.7e9);
  draw_data.metadata = metadata;
  EXPECT_EQ(time_offset(draw_data, true), 1.7e9);
  EXPECT_EQ(time_offset(draw_data, false), 0.0);
}

// ---- registry ----

class SeriesTransformerTest : public ::testing::Test {
 protected:
  SeriesTransformer registry;
  const std::vector<double> x{1, 2};
  const std::vector<float> y{10, 20};
};

TEST_F(SeriesTransformerTest, TransformationsComposeLaterOnesActingFirstOnTheData) {
  registry.register_series("a", x, y);
  registry.offset_series("a", 5.0);
  auto current = registry.scale_series("a", 2.0);
  EXPECT_EQ(xs(*current), (std::vector<double>{7, 9}));
  EXPECT_EQ(registry.get_transformation_summary("a"), (Transformation{5, 0, 2, 1}));
  EXPECT_EQ(registry.get_transformation_history("a"),
            (std::vector<Transformation>{{5, 0, 1, 1}, {0, 0, 2, 1}}));

  registry.register_series("b", x, y);
  registry.scale_series("b", 2.0);
  EXPECT_EQ(xs(*registry.offset_series("b", 5.0)), (std::vector<double>{12, 14}));
  EXPECT_EQ(registry.get_transformation_summary("b").x_offset, 10.0);

  // Registering again starts over; the untouched data stay untouched throughout.
  registry.register_series("a", x, y);
  EXPECT_TRUE(registry.get_transformation_summary("a").is_identity());
  EXPECT_TRUE(registry.get_transformation_history("a").empty());
  EXPECT_EQ(xs(*registry.original("a")), x);
  EXPECT_EQ(xs(*registry.get_current_data("a")), x);
}

TEST_F(SeriesTransformerTest, UnknownKeysReadAsIdentityOrFailByName) {
  EXPECT_TRUE(registry.get_transformation_summary("none").is_identity());
  EXPECT_TRUE(registry.get_transformation_history("none").empty());
  registry.unregister_series("none");
  for (const auto& op : std::vector<std::function<void()>>{
           [&] { registry.get_current_data("none"); }, [&] { registry.reset_series("none"); },
           [&] { registry.offset_series("none", 1.0); },
           [&] { registry.scale_series("none", 2.0); }}) {
    try {
      op();
      ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Series none not registered");
    }
  }
  EXPECT_FALSE(Transformation{1e-12}.is_identity());
}

TEST_F(SeriesTransformerTest, ReplayCopiesTheHistoryOntoTheTarget) {
  registry.replay_transformations("none", "missing");  // nothing, no error
  registry.register_series("a", x, y);
  registry.register_series("b", std::vector<double>{0, 1}, std::vector<float>{0, 1});
  registry.offset_series("a", 1.0);
  registry.scale_series("a", 3.0, 2.0);
  try {
    registry.replay_transformations("a", "missing");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Target series missing not registered");
  }
  registry.replay_transformations("a", "b");
  EXPECT_EQ(xs(*registry.get_current_data("b")), (std::vector<double>{1, 4}));
  EXPECT_EQ(registry.get_transformation_history("b").size(), 2u);
  registry.replay_transformations("a", "a");
  EXPECT_TRUE(registry.get_transformation_summary("a").is_identity());
}

TEST_F(SeriesTransformerTest, ForgettingItemsMatchesTheIdAfterTheLastUnderscoreOnly) {
  registry.register_series("plot_a_b_140", x, y);
  registry.register_series("plot_c_14", x, y);
  registry.register_series("nounderscore", x, y);
  registry.unregister_items(std::vector<std::uint64_t>{});
  EXPECT_EQ(registry.size(), 3u);
  registry.unregister_items(std::vector<std::uint64_t>{140});
  EXPECT_FALSE(registry.contains("plot_a_b_140"));
  EXPECT_TRUE(registry.contains("plot_c_14"));
  EXPECT_TRUE(registry.contains("nounderscore"));

  // Items: keyed by their id, whatever label the key was made with.
  auto item = std::make_shared<gui::Group>("now renamed");
  registry.register_series("plot_old name_" + std::to_string(item->uid()), x, y);
  registry.unregister_items(std::vector<std::shared_ptr<gui::Item>>{item});
  EXPECT_EQ(registry.size(), 2u);
  EXPECT_EQ(series_key(*item), "plot_now renamed_" + std::to_string(item->uid()));
}

}  // namespace
}  // namespace trazzo::plotting::transforms
