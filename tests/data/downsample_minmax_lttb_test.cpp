#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include <tbb/global_control.h>

#include "data/downsample/minmax_lttb.hpp"

namespace trazzo::data::downsample {
namespace {

constexpr float nanf = std::numeric_limits<float>::quiet_NaN();
constexpr float inff = std::numeric_limits<float>::infinity();

struct Series {
  std::vector<double> x;
  std::vector<float> y;
};

Series random_walk(std::size_t n, unsigned seed = 7) {
  Series s;
  std::mt19937 rng(seed);
  std::normal_distribution<float> step;
  float v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    s.x.push_back(static_cast<double>(i) * 0.5);
    v += step(rng);
    s.y.push_back(v);
  }
  return s;
}

void expect_valid_choice(const std::vector<std::size_t>& chosen, std::size_t n, std::size_t n_out) {
  ASSERT_EQ(chosen.size(), std::min(n, n_out));
  EXPECT_TRUE(std::is_sorted(chosen.begin(), chosen.end()));
  EXPECT_EQ(std::set<std::size_t>(chosen.begin(), chosen.end()).size(), chosen.size())
      << "indices repeat";
  if (!chosen.empty()) {
    EXPECT_EQ(chosen.front(), 0u);
    EXPECT_LT(chosen.back(), n);
  }
  if (n_out >= 2 && n >= 2) {
    EXPECT_EQ(chosen.back(), n - 1);
  }
}

TEST(MinMaxLttb, GivesAscendingIndicesWithBothEndsAndTheExactCount) {
  struct Case {
    std::size_t n;
    std::size_t n_out;
  };
  // Small inputs, plain LTTB, min-max preselection, and more buckets than one segment holds.
  const Case cases[] = {{0, 3},        {1, 3},          {2, 3},      {3, 3},
                        {4, 3},        {10, 3},         {1000, 100}, {1000, 999},
                        {100000, 100}, {100000, 24999}, {100001, 4}, {400000, 200000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " n_out=" << c.n_out);
    const Series s = random_walk(c.n);
    expect_valid_choice(minmax_lttb<float>(s.x, s.y, c.n_out), c.n, c.n_out);
  }
}

TEST(MinMaxLttb, AsksForFewerThanThreePointsGetsTheEnds) {
  const Series s = random_walk(50);
  EXPECT_EQ(minmax_lttb<float>(s.x, s.y, 0), std::vector<std::size_t>{});
  EXPECT_EQ(minmax_lttb<float>(s.x, s.y, 1), std::vector<std::size_t>{0});
  EXPECT_EQ(minmax_lttb<float>(s.x, s.y, 2), (std::vector<std::size_t>{0, 49}));
}

TEST(MinMaxLttb, KeepsASpikeOnBothPaths) {
  for (std::size_t n : {1000u, 200000u}) {  // plain LTTB, then with preselection
    SCOPED_TRACE(n);
    std::vector<double> x(n);
    std::vector<float> y(n, 1.0f);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i);
    const std::size_t spike = n / 2 + 17;
    y[spike] = 100.0f;
    const auto chosen = minmax_lttb<float>(x, y, 20);
    EXPECT_TRUE(std::binary_search(chosen.begin(), chosen.end(), spike));
  }
}

TEST(MinMaxLttb, ToleratesNaNAndInfinity) {
  for (std::size_t n : {5000u, 300000u}) {
    SCOPED_TRACE(n);
    Series s = random_walk(n);
    for (std::size_t i = 0; i < n; i += 7) s.y[i] = nanf;
    s.y[n / 3] = inff;
    s.y[n / 2] = -inff;
    expect_valid_choice(minmax_lttb<float>(s.x, s.y, 500), n, 500);
    std::fill(s.y.begin(), s.y.end(), nanf);
    expect_valid_choice(minmax_lttb<float>(s.x, s.y, 500), n, 500);
  }
}

TEST(MinMaxLttb, SparseXStillGivesTheExactCount) {
  // Two dense clusters far apart leave almost every preselection bin empty.
  std::vector<double> x;
  std::vector<float> y;
  for (int i = 0; i < 50000; ++i) {
    x.push_back(i * 1e-6);
    y.push_back(static_cast<float>(std::sin(i * 0.01)));
  }
  for (int i = 0; i < 50000; ++i) {
    x.push_back(1e6 + i * 1e-6);
    y.push_back(static_cast<float>(std::cos(i * 0.01)));
  }
  expect_valid_choice(minmax_lttb<float>(x, y, 2000), x.size(), 2000);
}

TEST(MinMaxLttb, ChoiceDoesNotDependOnTheNumberOfThreads) {
  const Series s = random_walk(600000);
  const auto parallel = minmax_lttb<float>(s.x, s.y, 250000);
  std::vector<std::size_t> serial;
  {
    tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
    serial = minmax_lttb<float>(s.x, s.y, 250000);
  }
  EXPECT_EQ(parallel, serial);
}

TEST(MinMaxLttb, GatherMatchesTheIndices) {
  const Series s = random_walk(20000);
  const auto chosen = minmax_lttb<float>(s.x, s.y, 777);
  std::vector<double> gx(777);
  std::vector<float> gy(777);
  minmax_lttb_gather<float>(s.x, s.y, 777, gx, gy);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    EXPECT_EQ(gx[i], s.x[chosen[i]]);
    EXPECT_EQ(gy[i], s.y[chosen[i]]);
  }
}

TEST(MinMaxLttb, RejectsArraysOfDifferentLengths) {
  const std::vector<double> x{0, 1, 2};
  const std::vector<float> y{0, 1};
  EXPECT_THROW(minmax_lttb<float>(x, y, 3), std::invalid_argument);
}

}  // namespace
}  // namespace trazzo::data::downsample
