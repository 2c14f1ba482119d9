#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/cast.hpp"
#include "data/number_text.hpp"
#include "data/statistics.hpp"

namespace trazzo::data {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(NumberText, ReadsTheNumberGrammar) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"0.001", 0.001},
      {" 12 ", 12.0},
      {"-1.5e3", -1500.0},
      {"+2", 2.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1E-2", 0.01},
      {"inf", inf},
      {"-Infinity", -inf},
      {"\t3\r", 3.0},
      {"", {}},
      {"   ", {}},
      {"1,5", {}},
      {"abc", {}},
      {"1e", {}},
      {"--1", {}},
      {"+-1", {}},
      {"0x10", {}},
      {"1 2", {}},
      {"n/a", {}},
      {"nan(1)", {}},
      {"2024-01-01 00:00:00", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_float64(c.text), c.expected);
  }
  EXPECT_TRUE(std::isnan(*parse_float64("NaN")));
  EXPECT_TRUE(std::isnan(*parse_float32(" nan ")));
  EXPECT_EQ(parse_float32("0.1"), 0.1f);
}

TEST(Statistics, OnePassSkipsNullsAndNaNForMinMax) {
  const auto column = make_column(std::vector<float>{3, 1, 0, 7}, Validity{1, 1, 0, 1});
  const ColumnStatistics s = column_statistics(*column);
  EXPECT_EQ(s.rows, 4u);
  EXPECT_EQ(s.count, 3u);
  EXPECT_EQ(s.min, 1.0);
  EXPECT_EQ(s.max, 7.0);
  EXPECT_NEAR(*s.mean, 11.0 / 3.0, 1e-12);

  const ColumnStatistics with_nan = column_statistics(*make_column(std::vector<double>{nan, 2.0}));
  EXPECT_EQ(with_nan.count, 2u);
  EXPECT_EQ(with_nan.numbers, 1u) << "the values that are numbers, as a tooltip counts them";
  EXPECT_EQ(with_nan.min, 2.0);
  EXPECT_TRUE(std::isnan(*with_nan.mean));

  const ColumnStatistics all_null =
      column_statistics(*make_column(std::vector<double>{1.0}, Validity{0}));
  EXPECT_EQ(all_null.count, 0u);
  EXPECT_EQ(all_null.numbers, 0u);
  EXPECT_FALSE(all_null.min || all_null.max || all_null.mean);

  StringValues text;
  text.push_back("x");
  EXPECT_THROW(column_statistics(*make_column(std::move(text))), TypeError);
}

TEST(Statistics, CombiningPartsGivesTheWholeColumnFigures) {
  const std::vector<double> values{4, -1, nan, 2.5, 8, 0};
  const Validity validity{1, 1, 0, 1, 1, 1};
  const ColumnStatistics whole = column_statistics(*make_column(values, validity));
  for (std::size_t split : {0u, 1u, 3u, 6u}) {
    const auto first = make_column(std::vector<double>(values.begin(), values.begin() + split),
                                   Validity(validity.begin(), validity.begin() + split));
    const auto second = make_column(std::vector<double>(values.begin() + split, values.end()),
                                    Validity(validity.begin() + split, validity.end()));
    const ColumnStatistics parts = combine(column_statistics(*first), column_statistics(*second));
    SCOPED_TRACE(split);
    EXPECT_EQ(parts.rows, whole.rows);
    EXPECT_EQ(parts.count, whole.count);
    EXPECT_EQ(parts.numbers, whole.numbers);
    EXPECT_EQ(parts.min, whole.min);
    EXPECT_EQ(parts.max, whole.max);
    EXPECT_NEAR(*parts.mean, *whole.mean, 1e-12);
  }
}

// A column taken part by part in order, each part's figures added on to those of the parts
// before it, gets the figures of the whole column to the last bit: the sum runs in the same
// order. Over many columns of values whose sums round (tenths, large beside small), with nulls
// and NaN, both widths, cut into parts of every size.
TEST(Statistics, TakingAColumnPartByPartGivesTheWholeColumnFiguresToTheBit) {
  std::uint64_t seed = 12345;
  const auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  for (int round = 0; round < 200; ++round) {
    const std::size_t rows = next() % 60;
    std::vector<double> values(rows);
    Validity validity(rows, 1);
    for (std::size_t i = 0; i < rows; ++i) {
      const auto pick = next() % 10;
      values[i] = pick == 0  ? nan
                  : pick < 3 ? 1e12 + 0.1 * static_cast<double>(next() % 100)
                             : 0.1 * static_cast<double>(next() % 1000) - 50;
      validity[i] = next() % 7 != 0;
    }
    std::vector<float> narrow(values.begin(), values.end());
    const auto whole_wide = make_column(values, validity);
    const auto whole_narrow = make_column(narrow, validity);
    for (const Column* whole : {whole_wide.get(), whole_narrow.get()}) {
      const ColumnStatistics expected = column_statistics(*whole);
      ColumnStatistics parts;
      for (std::size_t first = 0; first < rows;) {
        const std::size_t count = std::min(rows - first, 1 + next() % 9);
        const Validity part_validity(validity.begin() + first, validity.begin() + first + count);
        const auto part =
            whole->type() == DataType::Float32
                ? make_column(
                      std::vector<float>(narrow.begin() + first, narrow.begin() + first + count),
                      part_validity)
                : make_column(
                      std::vector<double>(values.begin() + first, values.begin() + first + count),
                      part_validity);
        parts = column_statistics(*part, parts);
        first += count;
      }
      SCOPED_TRACE(::testing::Message() << "round " << round << ", " << to_string(whole->type()));
      EXPECT_EQ(parts.rows, expected.rows);
      EXPECT_EQ(parts.count, expected.count);
      EXPECT_EQ(parts.numbers, expected.numbers);
      EXPECT_EQ(parts.min, expected.min);
      EXPECT_EQ(parts.max, expected.max);
      ASSERT_EQ(parts.mean.has_value(), expected.mean.has_value());
      if (expected.mean && !std::isnan(*expected.mean)) EXPECT_EQ(*parts.mean, *expected.mean);
      if (expected.mean && std::isnan(*expected.mean)) EXPECT_TRUE(std::isnan(*parts.mean));
    }
  }
}

ColumnPtr strings(std::initializer_list<const char*> values, Validity validity = {}) {
  StringValues text;
  for (const char* v : values) text.push_back(v);
  return make_column(std::move(text), std::move(validity));
}

TEST(Cast, StrictStopsAtTheFirstBadValue) {
  const auto column = strings({"1.5", "oops", "3"});
  try {
    cast(column, DataType::Float32, CastMode::Strict);
    FAIL() << "expected CastError";
  } catch (const CastError& e) {
    EXPECT_EQ(e.row, 1u);
    EXPECT_NE(std::string(e.what()).find("oops"), std::string::npos);
  }
}

TEST(Cast, NonStrictNullsAndCountsBadValuesOnly) {
  const auto column = strings({"1.5", "oops", " 3 ", ""}, Validity{1, 1, 1, 0});
  const CastResult r = cast(column, DataType::Float64, CastMode::NonStrict);
  EXPECT_EQ(r.failed, 1u) << "a null stays null and is not counted as a failure";
  const auto values = r.column->float64();
  EXPECT_EQ(values[0], 1.5);
  EXPECT_FALSE(r.column->is_valid(1));
  EXPECT_EQ(values[2], 3.0);
  EXPECT_FALSE(r.column->is_valid(3));
}

TEST(Cast, NumericAndDatetimeConversions) {
  const auto f64 = make_column(std::vector<double>{1.25, 2.0}, Validity{1, 0});
  const CastResult narrowed = cast(f64, DataType::Float32, CastMode::Strict);
  EXPECT_EQ(narrowed.column->float32()[0], 1.25f);
  EXPECT_FALSE(narrowed.column->is_valid(1));
  EXPECT_EQ(cast(f64, DataType::Float64, CastMode::Strict).column, f64);

  const auto dt = make_column(DatetimeValues{{1'700'000'000'500'000, -1}, {0, 500}});
  EXPECT_DOUBLE_EQ(cast(dt, DataType::Float64, CastMode::Strict).column->float64()[0],
                   1'700'000'000.5);
  EXPECT_EQ(cast(dt, DataType::Float64, CastMode::Strict).column->float64()[1], -5e-7);
  // To Float32 through the seconds as doubles: rounded once, as on the Float64 path then narrowed.
  EXPECT_EQ(cast(dt, DataType::Float32, CastMode::NonStrict).column->float32()[0],
            static_cast<float>(1'700'000'000.5));
  EXPECT_THROW(cast(f64, DataType::String, CastMode::Strict), TypeError);
}

// Relative times are worked out in whole nanoseconds, so a step of 0.1 s far from 1970 reads 0.1;
// beyond what a double holds to the nanosecond they are worked out in whole microseconds.
TEST(SecondsBetween, WholeNanosecondsFirst) {
  struct Case {
    Instant start, instant;
    double seconds;
  };
  constexpr DatetimeMicros day = 86'400'000'000;
  const Case cases[] = {
      {{1'700'000'000'000'000}, {1'700'000'000'100'000}, 0.1},
      {{-1}, {0}, 1e-6},
      {{0}, {-day}, -86400.0},
      {{1'700'000'000'123'456}, {1'700'000'000'123'456}, 0.0},
      {{1'700'000'000'000'000, 999}, {1'700'000'000'100'001, 0}, 0.100000001},
      {{-1, 999}, {0, 0}, 1e-9},  // one nanosecond before 1970 to 1970
      {{0, 1}, {0, 0}, -1e-9},
      {{0}, {104 * day, 7}, 8'985'600.000000007},  // still below 2^53 nanoseconds
      {{0, 500}, {200 * day, 0}, 17'279'999.9999995},
      {{-5'000'000 * day}, {5'000'000 * day}, 864'000'000'000.0},  // far dates, as microseconds
  };
  for (const Case& c : cases)
    EXPECT_EQ(seconds_between(c.start, c.instant), c.seconds)
        << c.start.micros << " to " << c.instant.micros;
}

}  // namespace
}  // namespace trazzo::data
