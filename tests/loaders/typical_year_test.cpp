// Which time axes are a typical year, and where each of their stamps moves to.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "loaders/typical_year.hpp"

namespace trazzo::loaders {
namespace {

struct Stamp {
  int year;
  unsigned month, day, hour;
};

double unix_seconds(const Stamp& s) {
  const std::chrono::sys_days day{std::chrono::year{s.year} / s.month / s.day};
  return static_cast<double>(day.time_since_epoch().count()) * 86'400 + s.hour * 3600.0;
}

std::vector<double> axis(const std::vector<Stamp>& stamps) {
  std::vector<double> seconds;
  for (const Stamp& s : stamps) seconds.push_back(unix_seconds(s));
  return seconds;
}

TEST(TypicalYear, MonthsInOrderFromYearsOfTheirOwnReadAsTheFirstMonthsYear) {
  struct Case {
    const char* what;
    std::vector<Stamp> written;
    std::vector<Stamp> read;  // empty: the axis stays as it is
  };
  const Case cases[] = {
      {"hour 24 of the last day goes with its month, also in December",
       {{2005, 1, 31, 23}, {2005, 2, 1, 0}, {1998, 2, 1, 1}, {1998, 12, 31, 23}, {1999, 1, 1, 0}},
       {{2005, 1, 31, 23}, {2005, 2, 1, 0}, {2005, 2, 1, 1}, {2005, 12, 31, 23}, {2006, 1, 1, 0}}},
      {"a month that starts at midnight on its first",
       {{2005, 1, 31, 23}, {1998, 2, 1, 0}, {1998, 2, 1, 1}},
       {{2005, 1, 31, 23}, {2005, 2, 1, 0}, {2005, 2, 1, 1}}},
      {"a month taken again later", {{2005, 1, 2, 0}, {1998, 2, 2, 0}, {2006, 1, 2, 0}}, {}},
      {"one month from two years", {{2005, 1, 2, 0}, {1998, 1, 3, 0}, {1998, 2, 2, 0}}, {}},
      {"months that go back in one year", {{2024, 2, 2, 0}, {2024, 1, 2, 0}}, {}},
      {"years that only rise", {{1998, 1, 2, 0}, {2005, 2, 2, 0}, {2011, 3, 2, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<TypicalYear> found;
    const data::ColumnPtr written = data::make_column(axis(c.written));
    const data::ColumnPtr read = read_as_one_year(written, {}, found);
    if (c.read.empty()) {
      EXPECT_FALSE(found);
      EXPECT_EQ(read, written);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->read_as, c.written.front().year);
    EXPECT_THAT(read->float64(), ::testing::ElementsAreArray(axis(c.read)));
  }
}

// Rows without a time keep none; the years told are those written.
TEST(TypicalYear, RowsWithoutATimeStayWithout) {
  std::vector<double> seconds = axis({{2005, 1, 2, 0}, {1998, 2, 2, 0}, {2011, 3, 2, 0}});
  seconds.insert(seconds.begin() + 1, NAN);
  std::optional<TypicalYear> found;
  const data::ColumnPtr read = read_as_one_year(data::make_column(seconds), {}, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->earliest, 1998);
  EXPECT_EQ(found->latest, 2011);
  EXPECT_TRUE(std::isnan(read->float64()[1]));
  EXPECT_EQ(read->float64()[3], unix_seconds({2005, 3, 2, 0}));
}

// Stamps beyond any calendar, far from 1970 or from a far zero, stay as they are.
TEST(TypicalYear, StampsBeyondTheCalendarStayAsTheyAre) {
  const data::ColumnPtr far = data::make_column(std::vector<double>{0, 1e15, -1e15});
  const data::ColumnPtr near = data::make_column(std::vector<double>{0, 4e6, 1e6});
  for (const auto& [axis, zero] :
       {std::pair{far, data::Instant{}},
        std::pair{near, data::Instant{std::numeric_limits<std::int64_t>::max()}}}) {
    std::optional<TypicalYear> found;
    EXPECT_EQ(read_as_one_year(axis, zero, found), axis);
    EXPECT_FALSE(found);
  }
}

}  // namespace
}  // namespace trazzo::loaders
