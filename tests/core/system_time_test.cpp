#include "core/system_time.hpp"

#include <gtest/gtest.h>

namespace trazzo::core {
namespace {

// Times before 1970 and after 3000 (which some C runtimes refuse) read as calendar times and
// back to the same second, in UTC and in local time.
TEST(SystemTime, CalendarTimesBeforeTheEpochAndFarAheadGoBothWays) {
  struct Case {
    std::time_t t;
    int year, month, day, hour, minute, second, weekday;
  };
  const Case cases[] = {
      {-3'000'000'000, 1874, 12, 7, 18, 40, 0, 1},  // a Monday
      {-1, 1969, 12, 31, 23, 59, 59, 3},           {0, 1970, 1, 1, 0, 0, 0, 4},
      {1'709'622'489, 2024, 3, 5, 7, 8, 9, 2},     {40'000'000'000, 3237, 7, 19, 23, 6, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    std::tm utc{};
    ASSERT_NE(utc_time(&c.t, &utc), nullptr);
    EXPECT_EQ(utc.tm_year + 1900, c.year);
    EXPECT_EQ(utc.tm_mon + 1, c.month);
    EXPECT_EQ(utc.tm_mday, c.day);
    EXPECT_EQ(utc.tm_hour, c.hour);
    EXPECT_EQ(utc.tm_min, c.minute);
    EXPECT_EQ(utc.tm_sec, c.second);
    EXPECT_EQ(utc.tm_wday, c.weekday);

    std::tm local{};
    ASSERT_NE(local_time(&c.t, &local), nullptr);
    std::tm again = local;
    again.tm_isdst = -1;
    EXPECT_EQ(make_local_time(&again), c.t);
    EXPECT_EQ(again.tm_mday, local.tm_mday);
    EXPECT_EQ(again.tm_yday, local.tm_yday);
  }
}

}  // namespace
}  // namespace trazzo::core
