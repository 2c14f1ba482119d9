#include "analysis/uniform_sampling.hpp"

#include <cmath>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace trazzo::analysis {
namespace {

using ::testing::DoubleEq;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Values = std::vector<double>;

TEST(ToUniform, RefusesWhatCannotBePutOnAGrid) {
  EXPECT_FALSE(to_uniform(Values{0, 1, 2, 3, 4}, Values{0, 1, 2, 3}).has_value());
  EXPECT_FALSE(to_uniform(Values{1, 1, 1}, Values{0, 1, 2}).has_value());
  EXPECT_FALSE(to_uniform(Values{1, NAN, 3}, Values{0, 1, NAN}).has_value());
  EXPECT_FALSE(to_uniform(Values{}, Values{}).has_value());
}

TEST(ToUniform, EvenlySpacedDataComeBackAsTheyAre) {
  struct Case {
    const char* name;
    Values x;
  };
  for (const auto& c : std::vector<Case>{{"unit steps", {0, 1, 2, 3}},
                                         {"gaps within the tolerance", {0, 1.0, 2.0005, 2.9999}},
                                         {"two samples", {4, 9}}}) {
    SCOPED_TRACE(c.name);
    Values y(c.x.size());
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = 10.0 * static_cast<double>(i) + 1.0;
    const auto out = to_uniform(c.x, y);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->x, c.x);
    EXPECT_EQ(out->y, y);
  }
  // gaps 1.0, 1.0005, 0.9995 are within the tolerance; 1.002 is not
  EXPECT_EQ(to_uniform(Values{0, 1, 2.0005, 3}, Values{0, 1, 2, 3})->x, (Values{0, 1, 2.0005, 3}));
  EXPECT_EQ(to_uniform(Values{0, 1, 2, 3.002, 4.002}, Values{0, 1, 2, 3, 4})->x.size(), 5u);
  EXPECT_NE(to_uniform(Values{0, 1, 2, 3.002, 4.002}, Values{0, 1, 2, 3, 4})->x[3], 3.002);
}

TEST(ToUniform, ResamplesOntoTheMedianStep) {
  struct Case {
    const char* name;
    Values x, y, grid, values;
  };
  const std::vector<Case> cases{
      {"descending times are sorted", {3, 2, 1, 0}, {30, 20, 10, 0}, {0, 1, 2, 3}, {0, 10, 20, 30}},
      {"a repeated time takes the later sample",
       {0, 1, 1, 2, 3},
       {0, 10, 20, 30, 40},
       {0, 1, 2, 3},
       {0, 20, 30, 40}},
      {"a missing sample is interpolated",
       {0, 1, 2, 4, 5},
       {0, 1, 2, 6, 7},
       {0, 1, 2, 3, 4, 5},
       {0, 1, 2, 4, 6, 7}},
      {"a half step rounds to even", {0, 1, 2, 2.5}, {0, 1, 2, 9}, {0, 1, 2}, {0, 1, 2}},
      {"a grid past the last sample takes its value",
       {0, 1, 2, 3.6},
       {0, 1, 2, 5},
       {0, 1, 2, 3, 4},
       {0, 1, 2, 3.875, 5}},
      {"non-finite samples are dropped",
       {0, 1, 2, 3, 4},
       {0, 1, NAN, 3, 4},
       {0, 1, 2, 3, 4},
       {0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = to_uniform(c.x, c.y);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->x, c.grid);
    ASSERT_EQ(out->y.size(), c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_DOUBLE_EQ(out->y[i], c.values[i]) << i;
  }
}

TEST(ToUniform, RefusesAGridBeyondTheBound) {
  // three samples a microsecond apart, then one a day later: 86.4 billion points
  const Values x{0, 1e-6, 2e-6, 86400.0}, y{0, 1, 2, 3};
  EXPECT_FALSE(to_uniform(x, y).has_value());
  // and a small bound refuses a small grid
  EXPECT_FALSE(to_uniform(Values{0, 1, 2, 4, 5}, Values{0, 1, 2, 4, 5}, 5).has_value());
  EXPECT_TRUE(to_uniform(Values{0, 1, 2, 4, 5}, Values{0, 1, 2, 4, 5}, 6).has_value());
}

}  // namespace
}  // namespace trazzo::analysis
