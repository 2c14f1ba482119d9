#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "data/downsample/pyramid.hpp"
#include "support/log_capture.hpp"

namespace trazzo::data::downsample {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr float nanf = std::numeric_limits<float>::quiet_NaN();
constexpr float inff = std::numeric_limits<float>::infinity();

struct Series {
  std::vector<double> x;
  std::vector<float> y;
};

Series wave(std::size_t n) {
  Series s;
  for (std::size_t i = 0; i < n; ++i) {
    s.x.push_back(static_cast<double>(i) * 0.01);
    s.y.push_back(static_cast<float>(std::sin(static_cast<double>(i) * 0.003) * 10 + (i % 13)));
  }
  return s;
}

std::vector<std::size_t> sizes(const Pyramid& p) {
  std::vector<std::size_t> out;
  for (const auto& level : p.levels) out.push_back(level->size());
  return out;
}

bool is_subset(const XYData& coarse, const XYData& fine) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < coarse.size(); ++i) {
    while (j < fine.size() && !(fine.x()[j] == coarse.x()[i] && fine.y()[j] == coarse.y()[i])) ++j;
    if (j == fine.size()) return false;
    ++j;
  }
  return true;
}

TEST(Pyramid, LevelsHalveDownToTheDownsampleAmount) {
  struct Case {
    std::size_t points;
    std::vector<std::size_t> expected;
  };
  const Case cases[] = {
      {10000, {10000, 5000, 2500, 2000}},
      {4001, {4001, 2000}},
      {2001, {2001, 2000}},
      {2000, {2000}},
      {5, {5}},
      {0, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    const Series s = wave(c.points);
    EXPECT_EQ(sizes(build_pyramid(s.x, s.y)), c.expected);
  }
  const Series s = wave(1000);
  EXPECT_EQ(sizes(build_pyramid(s.x, s.y, 100)),
            (std::vector<std::size_t>{1000, 500, 250, 125, 100}));
}

TEST(Pyramid, EveryLevelIsAnAscendingSubsetOfTheOneBefore) {
  const Series s = wave(30000);
  const Pyramid p = build_pyramid(s.x, s.y);
  for (std::size_t k = 0; k < p.level_count(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(std::is_sorted(p.levels[k]->x().begin(), p.levels[k]->x().end()));
    if (k > 0) {
      EXPECT_TRUE(is_subset(*p.levels[k], *p.levels[k - 1]));
      EXPECT_EQ(p.levels[k]->x().front(), s.x.front());
      EXPECT_EQ(p.levels[k]->x().back(), s.x.back());
    }
  }
}

TEST(Pyramid, NaNPointsLeaveEveryLevelInfinityStays) {
  Series s = wave(5000);
  s.x[10] = nan;
  s.y[20] = nanf;
  s.y[30] = inff;
  const Pyramid p = build_pyramid(s.x, s.y);
  EXPECT_EQ(p.finest()->size(), 4998u);
  for (const auto& level : p.levels) {
    for (std::size_t i = 0; i < level->size(); ++i) {
      EXPECT_FALSE(std::isnan(level->x()[i]));
      EXPECT_FALSE(std::isnan(level->y()[i]));
      EXPECT_NE(level->x()[i], s.x[20]);
    }
  }
  EXPECT_EQ(std::count(p.finest()->y().begin(), p.finest()->y().end(), inff), 1);
}

TEST(Pyramid, InputWithoutValidPointsGivesOneEmptyLevel) {
  const std::vector<double> x{1, nan, 3};
  const std::vector<float> y{nanf, 2, nanf};
  const Pyramid p = build_pyramid(x, y);
  ASSERT_EQ(p.level_count(), 1u);
  EXPECT_TRUE(p.finest()->empty());
}

TEST(Pyramid, UnequalLengthsGiveTheEmptyPyramidAndOneErrorLine) {
  test::LogCapture errors("ERROR");
  const std::vector<double> x{1, 2, 3};
  const std::vector<float> y{1, 2};
  EXPECT_TRUE(build_pyramid(x, y).empty());
  const auto lines = errors.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("error Failed to create pyramid: ", 0), 0u) << lines[0];
}

TEST(Pyramid, OwnsItsDataAndSortsBackwardsInput) {
  Series s;
  for (int i = 9; i >= 0; --i) {
    s.x.push_back(i);
    s.y.push_back(static_cast<float>(i * 10));
  }
  const Pyramid p = build_pyramid(s.x, s.y);
  s.x.assign(10, -1.0);
  const auto x = p.finest()->x();
  const auto y = p.finest()->y();
  EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));
  EXPECT_EQ(x.front(), 0.0);
  EXPECT_EQ(y.back(), 90.0f);
}

TEST(Pyramid, FromDataFrameReadsTheTimeAxisAndReportsAMissingColumn) {
  const Series s = wave(3000);
  const Dataset dataset({{"__index__", make_column(s.x)},
                         {"V", make_column(s.y)},
                         {"W", make_column(std::vector<double>(s.y.begin(), s.y.end()))}});
  EXPECT_EQ(sizes(build_pyramid_from_dataframe(dataset, "V")),
            (std::vector<std::size_t>{3000, 2000}));
  EXPECT_EQ(sizes(build_pyramid_from_dataframe(dataset, "W")),
            (std::vector<std::size_t>{3000, 2000}));

  test::LogCapture errors("ERROR");
  EXPECT_TRUE(build_pyramid_from_dataframe(dataset, "missing").empty());
  const auto lines = errors.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("error Failed to create pyramid from DataFrame: ", 0), 0u) << lines[0];
}

TEST(Pyramid, SeriesOfOneDropBuildTogether) {
  const Series a = wave(9000);
  const Series b = wave(2500);
  const std::vector<PyramidInput> inputs{{a.x, a.y}, {b.x, b.y}};
  const auto pyramids = build_pyramids(inputs);
  ASSERT_EQ(pyramids.size(), 2u);
  EXPECT_EQ(sizes(pyramids[0]), sizes(build_pyramid(a.x, a.y)));
  EXPECT_EQ(sizes(pyramids[1]), (std::vector<std::size_t>{2500, 2000}));
}

TEST(Pyramid, OverCleanPointsReadsThemInPlaceAndBuildsTheSameLevels) {
  auto columns = std::make_shared<Series>(wave(9000));
  const XYPtr points = XYData::borrow(columns, columns->x, columns, columns->y);
  const std::weak_ptr<Series> watch = columns;
  columns.reset();

  const Pyramid over = build_pyramid_over(points);
  EXPECT_EQ(over.finest(), points) << "level 0 is the points themselves";
  EXPECT_EQ(over.finest()->x().data(), watch.lock()->x.data()) << "not a copy";
  ASSERT_TRUE(over.extrema);
  const Series& s = *watch.lock();
  const Pyramid copied = build_pyramid(s.x, s.y);
  ASSERT_EQ(sizes(over), sizes(copied));
  for (std::size_t k = 0; k < over.level_count(); ++k) {
    const auto& a = *over.levels[k];
    const auto& b = *copied.levels[k];
    EXPECT_TRUE(std::equal(a.x().begin(), a.x().end(), b.x().begin())) << "level " << k;
    EXPECT_TRUE(std::equal(a.y().begin(), a.y().end(), b.y().begin())) << "level " << k;
  }
}

TEST(Pyramid, EveryLevelAboveTheFinestIsTheM4HalvingOfTheOneBelow) {
  // Points over several of the parallel chunks a level is cleaned in, and the ways a chunk can
  // keep level 1 from being gathered while level 0 is copied.
  struct Case {
    const char* name;
    std::size_t points;
    std::size_t amount;
    std::size_t nan_at;      // none where past the end
    std::size_t swapped_at;  // X of this point and the next swapped; none where past the end
  };
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  const Case cases[] = {
      {"chunks and a partial one", 3 * 65536 + 12345, 2000, none, none},
      {"whole chunks", 2 * 65536, 2000, none, none},
      {"level 1 at the downsample amount", 3 * 65536 + 12345, 150001, none, none},
      {"a NaN in a later chunk", 3 * 65536 + 12345, 2000, 2 * 65536 + 7, none},
      {"X backwards in a later chunk", 3 * 65536 + 12345, 2000, none, 65536 + 99},
      {"X backwards across a chunk edge", 3 * 65536 + 12345, 2000, none, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Series s = wave(c.points);
    if (c.nan_at < c.points) s.y[c.nan_at] = nanf;
    if (c.swapped_at < c.points - 1) std::swap(s.x[c.swapped_at], s.x[c.swapped_at + 1]);
    const Pyramid built = build_pyramid(s.x, s.y, c.amount);
    const Pyramid halved =
        build_pyramid_over(make_xy(built.finest()->x(), built.finest()->y()), c.amount);
    ASSERT_EQ(sizes(built), sizes(halved));
    ASSERT_GT(built.level_count(), 1u);
    for (std::size_t k = 1; k < built.level_count(); ++k) {
      const auto& a = *built.levels[k];
      const auto& b = *halved.levels[k];
      EXPECT_TRUE(std::equal(a.x().begin(), a.x().end(), b.x().begin())) << "level " << k;
      EXPECT_TRUE(std::equal(a.y().begin(), a.y().end(), b.y().begin())) << "level " << k;
    }
  }
}

// The levels a pyramid over `finest` holds when each is halved from the whole level before
// it by m4_gather.
std::vector<XYPtr> halved_level_by_level(const XYPtr& finest, std::size_t amount) {
  std::vector<XYPtr> levels{finest};
  while (levels.back()->size() > amount) {
    const XYData& below = *levels.back();
    const std::size_t target = std::max(below.size() / 2, amount);
    auto next = std::make_shared<XYData>(target);
    m4_gather(below.x(), below.y(), target, next->x(), next->y());
    levels.push_back(next);
  }
  return levels;
}

TEST(PyramidPieces, BuiltInAnyOrderGiveTheLevelsAndIndexOfAWholeHalving) {
  struct Case {
    const char* name;
    std::size_t points;
    std::size_t amount;
  };
  const Case cases[] = {
      {"one partial piece", 40000, 2000},
      {"pieces and a partial one", 5 * 65536 + 12345, 2000},
      {"whole pieces", 4 * 65536, 2000},
      {"a level ending inside the first piece", 3 * 65536 + 17, 150001},
      {"buckets of odd sizes", 3 * 65536 + 12345, 7777},
      {"no level above the finest", 1500, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Series s = wave(c.points);
    const XYPtr finest = make_xy(s.x, s.y);
    PyramidPieces pieces(finest, c.amount);
    // Last piece first: no piece may lean on one built before it.
    for (std::size_t i = pieces.pieces(); i-- > 0;) pieces.build(i);
    const Pyramid built = pieces.finish();
    const auto expected = halved_level_by_level(finest, c.amount);
    ASSERT_EQ(built.level_count(), expected.size());
    EXPECT_EQ(built.finest(), finest) << "level 0 is the points themselves";
    for (std::size_t k = 1; k < expected.size(); ++k) {
      const auto& a = *built.levels[k];
      const auto& b = *expected[k];
      ASSERT_EQ(a.size(), b.size()) << "level " << k;
      EXPECT_TRUE(std::equal(a.x().begin(), a.x().end(), b.x().begin())) << "level " << k;
      EXPECT_TRUE(std::equal(a.y().begin(), a.y().end(), b.y().begin())) << "level " << k;
    }
    ASSERT_TRUE(built.extrema);
    for (const auto& [first, end] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, c.points}, {1, c.points - 1}, {c.points / 3, c.points / 3 + 1000}}) {
      const auto y = s.y.begin();
      const auto [lo, hi] = built.extrema->find(finest->y(), first, end);
      EXPECT_EQ(lo, static_cast<std::size_t>(std::min_element(y + first, y + end) - y));
      EXPECT_EQ(hi, static_cast<std::size_t>(std::max_element(y + first, y + end) - y));
    }
  }
}

TEST(PyramidPieces, WithoutPointsOrADownsampleAmountGiveTheEmptyPyramidAndOneErrorLine) {
  const Series s = wave(70000);
  struct Case {
    const char* name;
    XYPtr finest;
    std::size_t amount;
  };
  const Case cases[] = {
      {"no points", nullptr, 2000},
      {"a downsample amount of zero", make_xy(s.x, s.y), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture errors("ERROR");
    PyramidPieces pieces(c.finest, c.amount);
    for (std::size_t i = 0; i < pieces.pieces(); ++i) pieces.build(i);
    EXPECT_TRUE(pieces.finish().empty());
    const auto lines = errors.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("error Failed to create pyramid: ", 0), 0u) << lines[0];
  }
}

TEST(XYData, BorrowedPointsKeepTheirOwnersAndAreNeverWritten) {
  auto x = std::make_shared<std::vector<double>>(std::vector<double>{1, 2, 3});
  auto y = std::make_shared<std::vector<float>>(std::vector<float>{4, 5, 6});
  const std::weak_ptr<std::vector<double>> x_alive = x;
  const XYPtr points = XYData::borrow(x, *x, y, *y);
  x.reset();
  y.reset();
  EXPECT_FALSE(x_alive.expired());
  EXPECT_EQ(points->x()[2], 3.0);
  EXPECT_EQ(points->y()[0], 4.0f);
  XYData copy(*points);  // a copy owns its arrays and may be written
  copy.x()[0] = -1;
  EXPECT_EQ(points->x()[0], 1.0);
  EXPECT_TRUE(const_cast<XYData&>(*points).x().empty()) << "no write access to borrowed points";

  const std::vector<double> three{1, 2, 3};
  const std::vector<float> two{1, 2};
  EXPECT_THROW(XYData::borrow(nullptr, three, nullptr, two), std::invalid_argument);
}

TEST(CoarseLevels, HalveDownToTheSmallestSize) {
  struct Case {
    std::size_t points;
    std::size_t smallest;
    std::vector<std::size_t> expected;
  };
  const Case cases[] = {
      {2000, COARSE_LEVEL_POINTS, {1000, 500, 250, 125}},
      {199, COARSE_LEVEL_POINTS, {}},
      {200, COARSE_LEVEL_POINTS, {100}},
      {16, 1, {8, 4}},  // never fewer than 3 points
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    const Series s = wave(c.points);
    std::vector<std::size_t> got;
    for (const auto& level : coarse_levels(XYData(s.x, s.y), c.smallest))
      got.push_back(level->size());
    EXPECT_EQ(got, c.expected);
  }
}

TEST(MapLevel, NegativeXScaleKeepsXAscending) {
  const std::vector<double> x{0, 1, 2, 3};
  const std::vector<float> y{10, 11, 12, 13};
  const XYPtr mapped = map_level(XYData(x, y), -2.0, 1.0, 0.5, 1.0);
  EXPECT_EQ(std::vector<double>(mapped->x().begin(), mapped->x().end()),
            (std::vector<double>{-5, -3, -1, 1}));
  EXPECT_EQ(std::vector<float>(mapped->y().begin(), mapped->y().end()),
            (std::vector<float>{7.5, 7, 6.5, 6}));

  const Series s = wave(5000);
  const Pyramid p = map_pyramid(build_pyramid(s.x, s.y), -1.0, 0.0, 1.0, 0.0);
  for (const auto& level : p.levels)
    EXPECT_TRUE(std::is_sorted(level->x().begin(), level->x().end()));
}

}  // namespace
}  // namespace trazzo::data::downsample

namespace trazzo::data::downsample {
namespace {

TEST(SnapshotSlot, ReadersSeeXAndYOfOneSnapshot) {
  SnapshotSlot<XYData> slot(make_xy(std::vector<double>(4, 0.0), std::vector<float>(4, 0.0f)));
  std::atomic<bool> done = false;
  std::atomic<int> mixed = 0;
  std::thread reader([&] {
    while (!done) {
      const auto xy = slot.load();
      if (xy->x().size() != xy->y().size() || xy->x()[0] != static_cast<double>(xy->y()[0]))
        ++mixed;
    }
  });
  for (int k = 1; k <= 2000; ++k) {
    const std::size_t n = 4 + static_cast<std::size_t>(k % 7);
    slot.store(make_xy(std::vector<double>(n, k), std::vector<float>(n, static_cast<float>(k))));
  }
  done = true;
  reader.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(slot.load()->x()[0], 2000.0);
}

}  // namespace
}  // namespace trazzo::data::downsample
