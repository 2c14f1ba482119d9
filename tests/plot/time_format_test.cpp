#include "plot/time_format.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace trazzo::plot {
namespace {

const TimeFmt kUtc{true, true, false};

std::int64_t utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return kUtc.mk({y, mo, d, h, mi, s});
}

TEST(TimeValue, RollKeepsMicrosecondsWithinOneSecond) {
  EXPECT_EQ(TimeFmt::roll({5, -1}), (TimeValue{4, 999999}));
  EXPECT_EQ(TimeFmt::roll({5, 2500000}), (TimeValue{7, 500000}));
  EXPECT_EQ(TimeFmt::roll({5, 999999}), (TimeValue{5, 999999}));
}

TEST(TimeValue, FromDoubleSplitsSecondsAndDropsNegativeFractions) {
  EXPECT_EQ(TimeFmt::from_double(1.25), (TimeValue{1, 250000}));
  EXPECT_EQ(TimeFmt::from_double(0.0), (TimeValue{0, 0}));
  EXPECT_EQ(TimeFmt::from_double(1700000000.123456), (TimeValue{1700000000, 123456}));
  EXPECT_EQ(TimeFmt::from_double(-1.5), (TimeValue{-1, 0}));
  EXPECT_DOUBLE_EQ(TimeFmt::to_double({1, 250000}), 1.25);
}

TEST(TimeValue, FloorTakesTimeDownToTheStartOfEachUnit) {
  const TimeValue t{1700000000, 123456};  // 2023-11-14 22:13:20.123456 UTC
  struct Case {
    TimeUnit unit;
    TimeValue expected;
  };
  const Case cases[] = {
      {TimeUnit::S, {1700000000, 0}},
      {TimeUnit::MS, {1700000000, 123000}},
      {TimeUnit::US, t},
      {TimeUnit::MIN, {1699999980, 0}},
      {TimeUnit::HR, {1699999200, 0}},
      {TimeUnit::DAY, {1699920000, 0}},
      {TimeUnit::MO, {1698796800, 0}},
      {TimeUnit::YR, {1672531200, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kUtc.floor(t, c.unit), c.expected) << static_cast<int>(c.unit);
  EXPECT_EQ(kUtc.floor({-30, 0}, TimeUnit::MIN), (TimeValue{0, 0})) << "before the epoch";
  EXPECT_EQ(kUtc.floor(t, static_cast<TimeUnit>(8)), t) << "unknown unit leaves the time alone";
}

TEST(Calendar, UtcFieldsRoundTripAcrossTheCalendar) {
  for (std::int64_t s :
       {-62135596800LL, -86401LL, -1LL, 0LL, 951782400LL, 1700000000LL, 253402300799LL}) {
    EXPECT_EQ(kUtc.mk(kUtc.tm(s)), s) << s;
  }
  const CalendarTime c = kUtc.tm(-1);
  EXPECT_EQ(c.year, 1969);
  EXPECT_EQ(c.second, 59);
  EXPECT_EQ(kUtc.mk({2023, 13, 1, 0, 0, 0}), kUtc.mk({2024, 1, 1, 0, 0, 0})) << "fields roll over";
  EXPECT_EQ(kUtc.mk({2024, 3, 0, 0, 0, 0}), kUtc.mk({2024, 2, 29, 0, 0, 0}));
  EXPECT_THROW(kUtc.tm(INT64_MAX), std::out_of_range);
}

TEST(Calendar, LeapYearsAndMonthLengths) {
  EXPECT_EQ(is_leap(1900), 0);
  EXPECT_EQ(is_leap(2000), 1);
  EXPECT_EQ(is_leap(2024), 1);
  EXPECT_EQ(is_leap(2023), 0);
  EXPECT_EQ(days_in_month(2024, 1), 29);
  EXPECT_EQ(days_in_month(1900, 1), 28);
  EXPECT_EQ(days_in_month(2000, 1), 29);
  EXPECT_EQ(days_in_month(2023, 11), 31);
}

TEST(Calendar, AddStepsByCalendarMonthsAndYearsWithoutClampingTheDay) {
  struct Case {
    std::int64_t from;
    TimeUnit unit;
    int count;
    std::int64_t to;
  };
  const Case cases[] = {
      {utc(2024, 1, 15), TimeUnit::MO, 1, utc(2024, 2, 15)},
      {utc(2024, 12, 15), TimeUnit::MO, 1, utc(2025, 1, 15)},
      {utc(2024, 1, 15), TimeUnit::MO, -1, utc(2023, 12, 15)},
      {utc(2024, 1, 31), TimeUnit::MO, 1, utc(2024, 3, 2)},
      {utc(2023, 1, 31), TimeUnit::MO, 1, utc(2023, 3, 3)},
      {utc(2024, 1, 31), TimeUnit::MO, 2, utc(2024, 4, 2)},
      {utc(2024, 5, 31), TimeUnit::MO, 3, utc(2024, 9, 1)},
      {utc(2024, 3, 31), TimeUnit::MO, -1, utc(2024, 3, 2)},
      {utc(2024, 3, 15), TimeUnit::MO, -1, utc(2024, 2, 15)},
      {utc(2024, 1, 1), TimeUnit::YR, 1, utc(2025, 1, 1)},
      {utc(2024, 3, 1), TimeUnit::YR, 1, utc(2025, 3, 2)},
      {utc(2024, 2, 29), TimeUnit::YR, 1, utc(2025, 3, 1)},
      {utc(2023, 3, 1), TimeUnit::YR, 1, utc(2024, 2, 29)},
      {utc(2025, 1, 1), TimeUnit::YR, -1, utc(2024, 1, 1)},
      {utc(2024, 3, 1), TimeUnit::YR, -1, utc(2023, 3, 2)},
      {utc(2024, 1, 1), TimeUnit::HR, 25, utc(2024, 1, 2, 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kUtc.add({c.from, 0}, c.unit, c.count), (TimeValue{c.to, 0}))
        << c.from << " unit " << static_cast<int>(c.unit) << " count " << c.count;
  }
}

TEST(Calendar, AddCarriesAndBorrowsMicroseconds) {
  const std::int64_t s = utc(2024, 1, 1);
  EXPECT_EQ(kUtc.add({s, 999500}, TimeUnit::MS, 1), (TimeValue{s + 1, 500}));
  EXPECT_EQ(kUtc.add({s, 0}, TimeUnit::US, -1), (TimeValue{s - 1, 999999}));
  EXPECT_EQ(kUtc.add({s, 0}, TimeUnit::MS, -1), (TimeValue{s - 1, 999000}));
  EXPECT_EQ(kUtc.add({s, 2500000}, TimeUnit::S, 0), (TimeValue{s + 2, 500000}));
}

TEST(TimeLabels, DatesInIsoAndUsForms) {
  const TimeFmt us{false, true, false};
  const char* names[] = {"DayMo", "DayMoYr", "MoYr", "Mo", "Yr"};
  struct Case {
    std::int64_t s;
    const TimeFmt* tf;
    std::array<const char*, 5> texts;
  };
  const Case cases[] = {
      {utc(2024, 5, 7), &kUtc, {"--05-07", "2024-05-07", "2024-05", "--05", "2024"}},
      {utc(2024, 5, 7), &us, {"5/7", "5/7/24", "May 2024", "May", "2024"}},
      {utc(2000, 1, 1), &us, {"1/1", "1/1/00", "Jan 2000", "Jan", "2000"}},
      {utc(2009, 11, 23), &us, {"11/23", "11/23/09", "Nov 2009", "Nov", "2009"}},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(c.tf->fmt_date(c.s, names[i]), c.texts[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(kUtc.fmt_date(utc(2024, 5, 7), "Day"), "");
}

TEST(TimeLabels, TimesOfDayOnBothClocks) {
  const TimeFmt h12{true, false, false};
  const std::int64_t s = 1700000000;  // 22:13:20 UTC
  struct Case {
    const char* name;
    const char* h24;
    const char* h12;
  };
  const Case cases[] = {
      {"Us", ".123 456", ".123 456"},
      {"SUs", ":20.123 456", ":20.123 456"},
      {"SMs", ":20.123", ":20.123"},
      {"S", ":20", ":20"},
      {"MinSMs", ":13:20.123", ":13:20.123"},
      {"HrMinSMs", "22:13:20.123", "10:13:20.123pm"},
      {"HrMinS", "22:13:20", "10:13:20pm"},
      {"HrMin", "22:13", "10:13pm"},
      {"Hr", "22:00", "10pm"},
      {"hrmin", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kUtc.fmt_time(s, 123456, c.name), c.h24) << c.name;
    EXPECT_EQ(h12.fmt_time(s, 123456, c.name), c.h12) << c.name;
  }
  EXPECT_EQ(kUtc.fmt_time(s, 5, "Us"), ".000 005");
  EXPECT_EQ(h12.fmt_time(utc(2024, 1, 1, 0, 30), 0, "HrMin"), "12:30am");
  EXPECT_EQ(h12.fmt_time(utc(2024, 1, 1, 12, 30), 0, "HrMin"), "12:30pm");
  EXPECT_EQ(h12.fmt_time(utc(2024, 1, 1, 9, 5), 0, "HrMin"), "9:05am");
  EXPECT_EQ(kUtc.fmt_time(utc(2024, 1, 1, 9, 5), 0, "HrMin"), "09:05");
  EXPECT_EQ(kUtc.fmt_time(utc(2024, 1, 1, 9, 5), 0, "Hr"), "09:00");
}

TEST(TimeLabels, CombinedLabelJoinsDateAndTimeWithOneBlank) {
  const std::int64_t s = 1700000000;
  EXPECT_EQ(kUtc.fmt(s, 0, {"", ""}), "");
  EXPECT_EQ(kUtc.fmt(s, 0, {"DayMoYr", ""}), "2023-11-14");
  EXPECT_EQ(kUtc.fmt(s, 0, {"", "HrMin"}), "22:13");
  EXPECT_EQ(kUtc.fmt(s, 0, {"DayMoYr", "HrMin"}), "2023-11-14 22:13");
}

TEST(TimeLabels, RepeatedSecondRowLabelIsOneThatEndsTheOther) {
  EXPECT_TRUE(time_label_same("12:00:01", "12:00:01"));
  EXPECT_TRUE(time_label_same("x 12:00:01", "12:00:01"));
  EXPECT_TRUE(time_label_same("10:00", "0:00"));
  EXPECT_TRUE(time_label_same("", "10:00"));
  EXPECT_FALSE(time_label_same("12:00", "12:01"));
  EXPECT_FALSE(time_label_same("10:00", "11:00"));
}

TEST(TimeSteps, MinorStepFromDivisionsPerMajor) {
  struct Case {
    int divs;
    TimeUnit unit;
    int step;
  };
  const Case cases[] = {
      {1, TimeUnit::S, 0},      {2, TimeUnit::S, 30},   {5, TimeUnit::S, 15},
      {6, TimeUnit::S, 10},     {59, TimeUnit::MIN, 5}, {60, TimeUnit::MIN, 1},
      {1000, TimeUnit::MIN, 1}, {3, TimeUnit::US, 500}, {4, TimeUnit::US, 250},
      {1000, TimeUnit::MS, 1},  {999, TimeUnit::MS, 2}, {999, TimeUnit::US, 2},
      {1, TimeUnit::HR, 0},     {7, TimeUnit::HR, 6},   {16, TimeUnit::HR, 2},
      {24, TimeUnit::HR, 1},    {3, TimeUnit::DAY, 14}, {13, TimeUnit::DAY, 7},
      {14, TimeUnit::DAY, 2},   {5, TimeUnit::MO, 3},   {100, TimeUnit::MO, 1},
      {50, TimeUnit::YR, 0},    {0, TimeUnit::S, 0},    {-4, TimeUnit::S, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time_step(c.divs, c.unit), c.step) << c.divs << " unit " << static_cast<int>(c.unit);
  }
}

TEST(TimeSteps, UnitFromSecondsPerHundredPixels) {
  EXPECT_EQ(time_unit_for(600, 1000), TimeUnit::S);
  EXPECT_EQ(time_unit_for(600.001, 1000), TimeUnit::MIN);
  EXPECT_EQ(time_unit_for(601, 1000), TimeUnit::MIN);
  EXPECT_EQ(time_unit_for(864000, 1000), TimeUnit::HR);
  EXPECT_EQ(time_unit_for(86400, 500), TimeUnit::HR);
  EXPECT_EQ(time_unit_for(400 * 31557600.0, 100), TimeUnit::YR);
  EXPECT_EQ(coarser(TimeUnit::YR), TimeUnit::YR);
  EXPECT_EQ(coarser(TimeUnit::HR), TimeUnit::DAY);
}

TEST(Calendar, LocalTimeRoundTripsAndFormatsInTheMachineZone) {
  // A fixed rule set (no zone database needed): UTC+1, summer time UTC+2.
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  const TimeFmt local{true, true, true};
  for (std::int64_t s : {0LL, 1700000000LL, 1720000000LL, 1711846800LL})
    EXPECT_EQ(local.mk(local.tm(s)), s);
  EXPECT_EQ(local.fmt_time(1700000000, 0, "HrMin"), "23:13");  // 22:13 UTC in winter
  EXPECT_EQ(local.floor({1700000000, 0}, TimeUnit::DAY).s, 1700000000 - (23 * 3600 + 13 * 60 + 20));
}

}  // namespace
}  // namespace trazzo::plot
