#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "data/downsample/m4.hpp"

namespace trazzo::data::downsample {
namespace {

struct Series {
  std::vector<double> x;
  std::vector<float> y;
};

// Noise over a slow wave, with a spike now and then: every bucket has its own extremes.
Series noisy(std::size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  Series s;
  for (std::size_t i = 0; i < n; ++i) {
    s.x.push_back(static_cast<double>(i) * 0.5);
    float v = static_cast<float>(std::sin(static_cast<double>(i) * 0.001) * 5) + noise(rng);
    if (i % 997 == 0) v += 40.0f;
    s.y.push_back(v);
  }
  return s;
}

Series ramp(std::size_t n) {
  Series s;
  for (std::size_t i = 0; i < n; ++i) {
    s.x.push_back(static_cast<double>(i));
    s.y.push_back(static_cast<float>(i));
  }
  return s;
}

TEST(M4Gather, GivesExactlyTheCountAndKeepsEveryBucketsExtremes) {
  struct Case {
    const char* name;
    Series series;
    std::size_t n_out;
  };
  const Case cases[] = {
      {"halving", noisy(10000), 5000},   {"odd request", noisy(10003), 5001},
      {"just above", noisy(2001), 2000}, {"steady ramp", ramp(10000), 2500},
      {"request of 3", noisy(100), 3},   {"request of 1", noisy(100), 1},
      {"no thinning", noisy(50), 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& s = c.series;
    const std::size_t expected = std::min(s.x.size(), c.n_out);
    std::vector<double> ox(expected);
    std::vector<float> oy(expected);
    m4_gather(s.x, s.y, c.n_out, ox, oy);
    EXPECT_TRUE(std::is_sorted(ox.begin(), ox.end()));
    EXPECT_EQ(std::adjacent_find(ox.begin(), ox.end()), ox.end()) << "no point twice";
    for (std::size_t i = 0; i < expected; ++i) {
      const auto at =
          static_cast<std::size_t>(std::lower_bound(s.x.begin(), s.x.end(), ox[i]) - s.x.begin());
      ASSERT_LT(at, s.x.size());
      EXPECT_EQ(s.y[at], oy[i]) << "points stay paired";
    }
    // The extremes of the whole series survive (of a single point, the lowest).
    EXPECT_EQ(*std::min_element(oy.begin(), oy.end()), *std::min_element(s.y.begin(), s.y.end()));
    if (c.n_out >= 2) {
      EXPECT_EQ(*std::max_element(oy.begin(), oy.end()), *std::max_element(s.y.begin(), s.y.end()));
    }
    if (c.n_out >= 4 && s.x.size() > c.n_out) {
      EXPECT_EQ(ox.front(), s.x.front());
      EXPECT_EQ(ox.back(), s.x.back());
    }
  }
}

// Quotas of four over buckets of every length: each bucket's first and last point are kept,
// wherever the bucket starts (buckets are cut at b * n / buckets, n not a multiple), and the
// points that fill a bucket short of distinct picks are the bucket's own.
TEST(M4Gather, KeepsTheEndsOfEveryBucket) {
  struct Case {
    const char* name;
    Series series;
  };
  Series steps = noisy(100'003);
  for (float& v : steps.y) v = std::round(v / 4);  // long runs of equal values
  const Case cases[] = {{"noise", noisy(100'003)}, {"ramp", ramp(100'003)}, {"steps", steps}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& s = c.series;
    const std::size_t n = s.x.size();
    for (const std::size_t buckets : {std::size_t{10'000}, std::size_t{3'333}}) {
      std::vector<double> ox(4 * buckets);
      std::vector<float> oy(4 * buckets);
      m4_gather(s.x, s.y, 4 * buckets, ox, oy);
      for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t first = b * n / buckets;
        const std::size_t last = (b + 1) * n / buckets - 1;
        ASSERT_EQ(ox[4 * b], s.x[first]) << "bucket " << b;
        ASSERT_EQ(ox[4 * b + 3], s.x[last]) << "bucket " << b;
        ASSERT_LT(ox[4 * b + 1], ox[4 * b + 2]) << "bucket " << b;
      }
    }
  }
}

// The four places the rule keeps of y[first, end): the first, the earliest lowest and
// highest, the last, and where those are fewer than four the places k * length / 5 in turn.
std::vector<std::size_t> four_by_the_rule(const std::vector<float>& y, std::size_t first,
                                          std::size_t end) {
  const auto from = y.begin() + static_cast<std::ptrdiff_t>(first);
  const auto to = y.begin() + static_cast<std::ptrdiff_t>(end);
  const auto lowest = static_cast<std::size_t>(std::min_element(from, to) - y.begin());
  const auto highest = static_cast<std::size_t>(std::max_element(from, to) - y.begin());
  std::vector<std::size_t> kept{first, lowest, highest, end - 1};
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  const std::size_t length = end - first;
  for (std::size_t k = 1; k <= 4 && kept.size() < 4; ++k) {
    if (std::find(kept.begin(), kept.end(), first + k * length / 5) == kept.end())
      kept.push_back(first + k * length / 5);
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

// One bucket of every length, short and long, follows the rule.
TEST(M4Gather, PicksOfOneBucketFollowTheRuleAtEveryLength) {
  for (std::size_t length = 4; length <= 80; ++length) {
    Series steps = noisy(length, static_cast<unsigned>(length));
    for (float& v : steps.y) v = std::round(v / 2);  // ties: the earliest counts
    Series flat = ramp(length);
    for (float& v : flat.y) v = 1.0f;
    for (const Series& s :
         {noisy(length, static_cast<unsigned>(length)), steps, ramp(length), flat}) {
      SCOPED_TRACE(::testing::Message() << "length " << length);
      std::vector<double> ox(4);
      std::vector<float> oy(4);
      m4_gather(s.x, s.y, 4, ox, oy);
      std::vector<double> expected;
      for (const std::size_t i : four_by_the_rule(s.y, 0, length)) expected.push_back(s.x[i]);
      EXPECT_EQ(ox, expected);
    }
  }
}

// A bucket of eight points, the halving's usual one, with its lowest and highest at every pair
// of places, the ends among them, follows the rule.
TEST(M4Gather, BucketOfEightFollowsTheRuleWhereverItsExtremesLie) {
  Series s = ramp(8);
  for (std::size_t lowest = 0; lowest < 8; ++lowest) {
    for (std::size_t highest = 0; highest < 8; ++highest) {
      if (lowest == highest) continue;
      SCOPED_TRACE(::testing::Message() << "lowest " << lowest << " highest " << highest);
      std::fill(s.y.begin(), s.y.end(), 0.0f);
      s.y[lowest] = -1.0f;
      s.y[highest] = 1.0f;
      std::vector<double> ox(4);
      std::vector<float> oy(4);
      m4_gather(s.x, s.y, 4, ox, oy);
      std::vector<double> expected;
      for (const std::size_t i : four_by_the_rule(s.y, 0, 8)) expected.push_back(s.x[i]);
      EXPECT_EQ(ox, expected);
    }
  }
}

// Many buckets of two lengths side by side, as a halving cuts a level whose size is not a
// multiple of its bucket count: each follows the rule at its own length.
TEST(M4Gather, BucketsOfTwoLengthsEachFollowTheRule) {
  struct Case {
    const char* name;
    std::size_t points;
    std::size_t buckets;
  };
  const Case cases[] = {
      {"eights", 8000, 1000},
      {"eights and a few nines", 8005, 1000},
      {"sevens and eights", 7500, 1000},
      {"eights and nines", 8500, 1000},
      {"fives and sixes", 5300, 1000},
      {"sixty-threes and sixty-fours", 63'500, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Series ties = noisy(c.points, 5);
    for (std::size_t i = 0; i < c.points; i += 3) ties.y[i] = std::round(ties.y[i]);
    // A ramp's buckets keep their ends only: the spread places of their length fill them up.
    for (const Series& s : {ties, ramp(c.points)}) {
      std::vector<double> ox(4 * c.buckets);
      std::vector<float> oy(4 * c.buckets);
      m4_gather(s.x, s.y, 4 * c.buckets, ox, oy);
      for (std::size_t b = 0; b < c.buckets; ++b) {
        const auto kept =
            four_by_the_rule(s.y, b * c.points / c.buckets, (b + 1) * c.points / c.buckets);
        for (std::size_t k = 0; k < 4; ++k) {
          ASSERT_EQ(ox[4 * b + k], s.x[kept[k]]) << "bucket " << b << " pick " << k;
        }
      }
    }
  }
}

// Values that compare unordered or equal although they differ: a NaN is passed over unless it
// comes first (then it is the bucket's lowest and highest), and zeros of both signs tie, so
// the earlier one counts. Lengths of whole fours and not, where the last four values overlap.
TEST(M4Gather, PicksOfOneBucketAroundNaNAndSignedZeros) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<float> y;
    std::vector<std::size_t> kept;
  };
  const Case cases[] = {
      {"NaN inside", {3, nan, 1, 5, 2, 4, 0.5f, 6}, {0, 1, 6, 7}},
      {"NaN first", {nan, 3, 1, 5, 2, 4, 0.5f, 6}, {0, 1, 3, 7}},
      {"NaN last", {3, 7, 1, 5, 2, 4, 0.5f, nan}, {0, 1, 6, 7}},
      {"NaN in the overlapping four", {3, 7, 1, 5, 2, 4, 0.5f, nan, 2}, {0, 1, 6, 8}},
      {"zeros of both signs", {1, 0.0f, -0.0f, 2, 3, 3, 0.0f, 1}, {0, 1, 4, 7}},
      {"negative zero first", {2, -0.0f, 0.0f, 1, 3, 0.0f, 2, 1}, {0, 1, 4, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> x(c.y.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
    std::vector<double> ox(4);
    std::vector<float> oy(4);
    m4_gather(x, c.y, 4, ox, oy);
    std::vector<double> expected;
    for (const std::size_t i : c.kept) expected.push_back(x[i]);
    EXPECT_EQ(ox, expected);
  }
}

TEST(Extrema, FindsTheSameExtremesAsAScan) {
  Series steps = noisy(5000, 7);
  for (float& v : steps.y) v = std::round(v);  // ties: the earliest counts
  for (const Series& s : {noisy(5000, 7), steps}) {
    const Extrema extrema(s.y);
    std::mt19937 rng(3);
    std::uniform_int_distribution<std::size_t> pick(0, s.y.size() - 1);
    for (int k = 0; k < 2000; ++k) {
      std::size_t a = pick(rng), b = pick(rng);
      if (a > b) std::swap(a, b);
      ++b;
      const auto [lo, hi] = extrema.find(s.y, a, b);
      const auto first = s.y.begin() + static_cast<std::ptrdiff_t>(a);
      const auto last = s.y.begin() + static_cast<std::ptrdiff_t>(b);
      ASSERT_EQ(lo, static_cast<std::size_t>(std::min_element(first, last) - s.y.begin()))
          << a << ".." << b;
      ASSERT_EQ(hi, static_cast<std::size_t>(std::max_element(first, last) - s.y.begin()))
          << a << ".." << b;
    }
  }
}

// For every column: the first, last, lowest and highest point of the data are among the
// columns' points, and nothing else is.
void expect_column_envelopes(const Series& s, const XYData& cut, double lo, double hi,
                             Columns columns) {
  const auto column_of = [&](double x) { return std::floor((x - columns.anchor) / columns.width); };
  std::size_t j = 0;
  for (double c = column_of(lo); c <= column_of(hi); ++c) {
    std::vector<std::size_t> inside;
    for (std::size_t i = 0; i < s.x.size(); ++i) {
      if (column_of(s.x[i]) == c) inside.push_back(i);
    }
    if (inside.empty()) continue;
    float low = s.y[inside[0]], high = low;
    for (std::size_t i : inside) low = std::min(low, s.y[i]), high = std::max(high, s.y[i]);
    std::vector<float> drawn;
    std::vector<double> drawn_x;
    for (; j < cut.size() && column_of(cut.x()[j]) == c; ++j) {
      drawn.push_back(cut.y()[j]);
      drawn_x.push_back(cut.x()[j]);
    }
    ASSERT_FALSE(drawn.empty()) << "column " << c;
    EXPECT_LE(drawn.size(), 4u);
    EXPECT_EQ(drawn_x.front(), s.x[inside.front()]);
    EXPECT_EQ(drawn_x.back(), s.x[inside.back()]);
    EXPECT_EQ(*std::min_element(drawn.begin(), drawn.end()), low) << "column " << c;
    EXPECT_EQ(*std::max_element(drawn.begin(), drawn.end()), high) << "column " << c;
  }
  EXPECT_EQ(j, cut.size()) << "no point outside the columns";
}

TEST(M4Columns, KeepsEveryColumnsEnvelope) {
  const Series s = noisy(20000);
  const XYData level(s.x, s.y);
  const Extrema extrema(level.y());
  struct Case {
    const char* name;
    double lo, hi;
    Columns columns;
  };
  const Case cases[] = {
      {"hundreds per column", 0, 9999.5, {0, 13.7}},
      {"anchor off the data", 1000, 3000, {-0.31, 3.3}},
      {"fewer than a point per column", 500, 520, {500.1, 0.2}},
      {"view beyond the data", 9000, 12000, {9000, 25}},
      {"one wide column", 0, 9999.5, {0, 1e6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Extrema* e : {&extrema, static_cast<const Extrema*>(nullptr)}) {
      const XYPtr cut = m4_columns(level, e, c.lo, c.hi, c.columns);
      EXPECT_TRUE(std::is_sorted(cut->x().begin(), cut->x().end()));
      expect_column_envelopes(s, *cut, c.lo, c.hi, c.columns);
    }
  }
}

TEST(M4Columns, UnusableInputGivesNoPoints) {
  const Series s = noisy(100);
  const XYData level(s.x, s.y);
  EXPECT_TRUE(m4_columns(XYData(0), nullptr, 0, 10, {0, 1})->empty());
  EXPECT_TRUE(m4_columns(level, nullptr, 10, 0, {0, 1})->empty()) << "lo above hi";
  EXPECT_TRUE(m4_columns(level, nullptr, 0, 10, {0, 0})->empty()) << "no column width";
  EXPECT_TRUE(
      m4_columns(level, nullptr, 0, 10, {std::numeric_limits<double>::quiet_NaN(), 1})->empty());
  EXPECT_TRUE(m4_columns(level, nullptr, 1000, 2000, {0, 1})->empty()) << "no data in the range";
}

}  // namespace
}  // namespace trazzo::data::downsample
