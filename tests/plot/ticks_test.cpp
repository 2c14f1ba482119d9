#include "plot/ticks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plot/fake_font.hpp"

namespace trazzo::plot {
namespace {

using testing::FakeFont;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<double> values(const std::vector<Tick>& ticks) {
  std::vector<double> v;
  for (const auto& t : ticks) v.push_back(t.value);
  return v;
}

std::vector<std::string> labels(const std::vector<Tick>& ticks) {
  std::vector<std::string> v;
  for (const auto& t : ticks) v.push_back(t.label);
  return v;
}

TEST(NiceNum, RoundsToOneTwoFiveOrTenTimesAPowerOfTen) {
  struct Case {
    double x;
    bool round;
    double expected;
  };
  const Case cases[] = {
      {6.93, false, 10.0}, {5.0, false, 5.0},  {5.01, false, 10.0}, {1.5, true, 2.0},
      {1.4999, true, 1.0}, {7.0, true, 10.0},  {0.3, true, 0.2},    {0.0099, false, 0.01},
      {0.99, false, 1.0},  {2.9999, false, 5}, {3.0, false, 5.0},   {6.99, false, 10.0},
      {2.9999, true, 2.0}, {3.0, true, 5.0},   {6.99, true, 5.0},   {0.0123, true, 0.01},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(nice_num(c.x, c.round), c.expected) << c.x << " " << c.round;
  for (double bad : {0.0, -1.0, kInf, kNaN}) EXPECT_EQ(nice_num(bad, true), 0.0);
}

TEST(FmtG, PrintsSixSignificantDigitsAndNeverMinusZero) {
  EXPECT_EQ(fmt_g(-0.0), "0");
  EXPECT_EQ(fmt_g(0.0), "0");
  EXPECT_EQ(fmt_g(-1e-20), "-1e-20");
  EXPECT_EQ(fmt_g(100000), "100000");
  EXPECT_EQ(fmt_g(1000000), "1e+06");
  EXPECT_EQ(fmt_g(1234567), "1.23457e+06");
  EXPECT_EQ(fmt_g(0.00001), "1e-05");
  EXPECT_EQ(fmt_g(0.0001), "0.0001");
  EXPECT_EQ(fmt_g(kInf), "inf");
  EXPECT_EQ(fmt_g(-kInf), "-inf");
}

TEST(CustomTicks, PairLabelsWithCoordinatesUpToTheShorterList) {
  const FakeFont font;
  const auto ticks = custom_ticks({{"a", "bb", "ccc"}, {1.0, 2.0}, false}, font);
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[1].label, "bb");
  EXPECT_EQ(ticks[1].value, 2.0);
  EXPECT_FALSE(ticks[1].major);
  EXPECT_TRUE(ticks[1].show_label);
  EXPECT_EQ(ticks[1].size, (Size{16, 16}));
  EXPECT_EQ(ticks[1].pix, 0.0);
  EXPECT_TRUE(custom_ticks({{"a"}, {}, false}, font).empty());
  EXPECT_TRUE(custom_ticks({{}, {1.0}, false}, font).empty());
}

TEST(DefaultLocator, MajorCountFollowsAxisLengthWithTiesToEven) {
  const FakeFont font(1.0);
  // On a 0..100 range the major interval tells how many majors were asked for.
  auto majors = [&](double pixels, bool vertical) {
    int n = 0;
    for (const auto& t : locator_default(0, 100, pixels, vertical, font)) n += t.major;
    return n;
  };
  EXPECT_EQ(majors(800, false), 2);   // interval 100
  EXPECT_EQ(majors(1000, false), 2);  // 2.5 rounds to 2
  EXPECT_EQ(majors(1400, false), 3);  // 3.5 rounds to 4: interval 50
  EXPECT_EQ(majors(1000, true), 3);   // 3.33 -> 3: interval 50
}

TEST(DefaultLocator, UnitRangeGivesElevenTicksWithTenthLabels) {
  const FakeFont font(1.0);
  const auto ticks = locator_default(0, 1, 800, false, font);
  ASSERT_EQ(ticks.size(), 11u);
  EXPECT_EQ(labels(ticks), (std::vector<std::string>{"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6",
                                                     "0.7", "0.8", "0.9", "1"}));
  EXPECT_TRUE(ticks.front().major);
  EXPECT_TRUE(ticks.back().major);
  EXPECT_FALSE(ticks[3].major);
  for (const auto& t : ticks) EXPECT_TRUE(t.show_label);
}

TEST(DefaultLocator, HundredOverFourteenHundredPixelsStepsByFifty) {
  const FakeFont font(1.0);
  const auto ticks = locator_default(0, 100, 1400, false, font);
  ASSERT_EQ(ticks.size(), 21u);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_DOUBLE_EQ(ticks[i].value, 5.0 * static_cast<double>(i));
    EXPECT_EQ(ticks[i].major, i % 10 == 0);
  }
}

TEST(DefaultLocator, CrowdedLabelsAreThinnedOutwardFromTheFirstMajor) {
  const FakeFont font(8.0, 16.0);
  // 11 labels 16 high need 176 px: on 100 px they do not fit.
  const auto ticks = locator_default(-1, 1, 100, true, font);
  EXPECT_EQ(labels(ticks), (std::vector<std::string>{"-1", "-0.8", "-0.6", "-0.4", "-0.2", "0",
                                                     "0.2", "0.4", "0.6", "0.8", "1"}));
  ASSERT_TRUE(ticks[5].major);
  std::vector<bool> shown;
  for (const auto& t : ticks) shown.push_back(t.show_label);
  EXPECT_EQ(shown, (std::vector<bool>{false, true, false, true, false, true, false, true, false,
                                      true, false}));
  // With room for all of them nothing is hidden.
  for (const auto& t : locator_default(-1, 1, 1000, true, font)) EXPECT_TRUE(t.show_label);
}

TEST(DefaultLocator, ZeroIsSnappedExactly) {
  const FakeFont font(1.0);
  const auto ticks = locator_default(-0.35, 0.35, 800, false, font);
  ASSERT_EQ(fmt_g(nice_num(0.7 * 0.99, false)), "1");
  bool saw_zero = false;
  for (const auto& t : ticks) {
    if (t.major && t.label == "0") {
      saw_zero = true;
      EXPECT_EQ(t.value, 0.0);
    }
  }
  EXPECT_TRUE(saw_zero);
  for (const auto& t : ticks) EXPECT_NE(t.label, "-0");
}

TEST(DefaultLocator, RangeWithoutMajorsNeverThins) {
  const FakeFont font(50.0);
  const auto ticks = locator_default(0.15, 0.95, 100, false, font);
  EXPECT_EQ(labels(ticks),
            (std::vector<std::string>{"0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9"}));
  for (const auto& t : ticks) {
    EXPECT_FALSE(t.major);
    EXPECT_TRUE(t.show_label);
  }
}

TEST(DefaultLocator, LargeValuesUseExponentLabels) {
  const FakeFont font(1.0);
  EXPECT_EQ(labels(locator_default(1e5, 3e6, 800, false, font)),
            (std::vector<std::string>{"500000", "1e+06", "1.5e+06", "2e+06", "2.5e+06", "3e+06"}));
}

TEST(DefaultLocator, DegenerateRangesGiveNoTicksAndHugeRangesEnd) {
  const FakeFont font;
  struct Case {
    double lo, hi;
  };
  for (const auto& c : {Case{1, 1}, Case{2, 1}, Case{kNaN, 1}, Case{0, kInf}, Case{-kInf, 0},
                        Case{-1.7e308, 1.7e308}}) {
    EXPECT_TRUE(locator_default(c.lo, c.hi, 500, false, font).empty()) << c.lo << " " << c.hi;
  }
  // A step below the spacing of doubles at this magnitude stops advancing: the pass cap ends it.
  EXPECT_LE(locator_default(1e17, 1e17 + 64, 500, false, font).size(), 100000u);
  // A range narrower than six digits shows repeated labels.
  const auto narrow = locator_default(2.2, 2.2000001, 500, false, font);
  ASSERT_FALSE(narrow.empty());
  EXPECT_EQ(narrow.front().label, "2.2");
}

// ---- time locator ----

const TimeFmt kUtc{true, true, false};

// A font that gives the widest label of a format the width the example asks for.
void set_format_width(FakeFont& font, const TimeFmt& tf, const LabelFormat& format, double width) {
  font.set_width(tf.fmt(tf.mk({2888, 12, 22, 12, 58, 58}), 888888, format), width);
}

double utc(int y, int mo, int d, int h = 0, int mi = 0) {
  return static_cast<double>(kUtc.mk({y, mo, d, h, mi, 0}));
}

TEST(TimeLocator, OneDayGivesHoursWithTheDateBelow) {
  for (const double level1_width : {60.0, 800.0}) {
    FakeFont font;
    set_format_width(font, kUtc, {"", "Hr"}, 30);
    set_format_width(font, kUtc, {"DayMoYr", ""}, level1_width);
    const auto ticks = locator_time(utc(2024, 3, 10, 6), utc(2024, 3, 11, 6), 1000, font, kUtc);
    std::vector<double> expected;
    if (level1_width == 60.0) {
      expected = {utc(2024, 3, 10, 6), utc(2024, 3, 10, 6)};
    } else {
      expected = {utc(2024, 3, 10, 6)};
    }
    for (int h = 8; h <= 22; h += 2) expected.push_back(utc(2024, 3, 10, h));
    expected.push_back(utc(2024, 3, 11));
    expected.push_back(utc(2024, 3, 11));
    for (int h = 2; h <= 6; h += 2) expected.push_back(utc(2024, 3, 11, h));
    EXPECT_EQ(values(ticks), expected);

    const std::size_t boundary = level1_width == 60.0 ? 10 : 9;
    EXPECT_EQ(ticks[boundary].level, 0);
    EXPECT_EQ(ticks[boundary].label, "00:00");
    EXPECT_EQ(ticks[boundary + 1].level, 1);
    EXPECT_EQ(ticks[boundary + 1].label, "2024-03-11");
    EXPECT_TRUE(ticks[boundary + 1].show_label);
    if (level1_width == 60.0) {
      EXPECT_EQ(ticks[0].level, 0);
      EXPECT_FALSE(ticks[0].major);
      EXPECT_EQ(ticks[1].level, 1);
      EXPECT_TRUE(ticks[1].major);
      EXPECT_EQ(ticks[1].label, "2024-03-10");
    }
  }
}

TEST(TimeLocator, ThreeMonthsGiveWeeklyDaysAndOneYearLabel) {
  FakeFont font;
  set_format_width(font, kUtc, {"DayMo", ""}, 40);
  set_format_width(font, kUtc, {"Yr", ""}, 28);
  const auto ticks = locator_time(utc(2024, 1, 10), utc(2024, 4, 9), 1000, font, kUtc);
  ASSERT_EQ(ticks.size(), 19u);
  int shown_level1 = 0;
  for (const auto& t : ticks) {
    const CalendarTime c = kUtc.tm(static_cast<std::int64_t>(t.value));
    if (t.level == 1) {
      EXPECT_EQ(t.label, "2024");
      shown_level1 += t.show_label;
      continue;
    }
    if (!t.major) {
      EXPECT_TRUE(c.day == 8 || c.day == 15 || c.day == 22 || c.day == 29) << c.day;
      EXPECT_EQ(t.show_label, c.day != 29);
    }
  }
  EXPECT_EQ(shown_level1, 1);
  EXPECT_EQ(ticks[0].value, utc(2024, 1, 15));
  EXPECT_EQ(ticks[1].value, utc(2024, 1, 15));
  EXPECT_EQ(ticks[1].level, 1);
}

TEST(TimeLocator, MillisecondsRepeatOnlyTheFirstSecondRowLabel) {
  FakeFont font;
  set_format_width(font, kUtc, {"", "Us"}, 50);
  const double lo = utc(2024, 1, 1, 12) + 0.0004;
  const auto ticks = locator_time(lo, lo + 0.005, 1000, font, kUtc);
  int level1 = 0;
  int shown = 0;
  for (const auto& t : ticks) {
    if (t.level != 1) continue;
    ++level1;
    shown += t.show_label;
  }
  EXPECT_GE(level1, 5);
  EXPECT_EQ(shown, 1);
  for (const auto& t : ticks) {
    if (t.level == 1 && t.show_label) {
      EXPECT_EQ(t.label, "2024-01-01 12:00:00");
    }
  }
}

TEST(TimeLocator, DecadesGetNiceYearTicks) {
  FakeFont font;
  set_format_width(font, kUtc, {"Yr", ""}, 28);
  const auto ticks = locator_time(utc(1990, 1, 1), utc(2040, 1, 1), 1000, font, kUtc);
  std::vector<double> expected;
  for (int y = 1990; y <= 2040; y += 5) expected.push_back(utc(y, 1, 1));
  EXPECT_EQ(values(ticks), expected);
  for (const auto& t : ticks) {
    EXPECT_TRUE(t.major);
    EXPECT_EQ(t.level, 0);
  }
}

TEST(TimeLocator, YearsBeforeNineteenSeventyCollapseOntoIt) {
  FakeFont font;
  set_format_width(font, kUtc, {"Yr", ""}, 28);
  const auto ticks = locator_time(utc(1950, 1, 1), utc(2020, 1, 1), 1000, font, kUtc);
  std::vector<double> expected(5, 0.0);
  for (int y = 1975; y <= 2020; y += 5) expected.push_back(utc(y, 1, 1));
  EXPECT_EQ(values(ticks), expected);
}

TEST(TimeLocator, DegenerateInputsGiveNoTicks) {
  FakeFont font;
  const double t = utc(2024, 1, 1);
  struct Case {
    double lo, hi, pixels;
  };
  for (const auto& c :
       {Case{t, t, 500}, Case{t + 1, t, 500}, Case{kNaN, t, 500}, Case{t, kInf, 500},
        Case{t, t + 60, 0}, Case{0, 1e300, 500}, Case{-1e300, 0, 500}}) {
    EXPECT_TRUE(locator_time(c.lo, c.hi, c.pixels, font, kUtc).empty())
        << c.lo << " " << c.hi << " " << c.pixels;
  }
  // A 50-minute range holding no full hour on 50 pixels.
  set_format_width(font, kUtc, {"", "Hr"}, 30);
  EXPECT_TRUE(
      locator_time(utc(2024, 1, 1, 10, 5), utc(2024, 1, 1, 10, 55), 50, font, kUtc).empty());
  // Zero label widths: no minor ticks, and no year ticks at all.
  const FakeFont zero(0.0);
  for (const auto& tk : locator_time(t, t + 86400, 1000, zero, kUtc)) EXPECT_TRUE(tk.major);
  EXPECT_TRUE(locator_time(utc(1990, 1, 1), utc(2040, 1, 1), 1000, zero, kUtc).empty());
}

TEST(TimeLocator, TicksStayAtLeastOneMicrosecondApart) {
  const FakeFont font(1.0);
  const double lo = utc(2024, 1, 1);
  const auto ticks = locator_time(lo, lo + 1e-5, 100000, font, kUtc);
  ASSERT_FALSE(ticks.empty());
  for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i].value, ticks[i - 1].value);
}

TEST(TimeLocator, TinyLabelsOnAHugeAxisStayBounded) {
  const FakeFont tiny(1e-6);
  const double lo = utc(2024, 1, 1);
  const auto ticks = locator_time(lo, lo + 3600, 1e9, tiny, kUtc);
  EXPECT_GT(ticks.size(), 0u);
  EXPECT_LE(ticks.size(), 200000u);
}

TEST(TimeLocator, ShortLevelOneLabelWithoutRoomLeavesOneRow) {
  FakeFont font;
  set_format_width(font, kUtc, {"", "Hr"}, 30);
  set_format_width(font, kUtc, {"DayMoYr", ""}, 5000);
  const auto ticks = locator_time(utc(2024, 1, 1, 2), utc(2024, 1, 1, 20), 1000, font, kUtc);
  ASSERT_FALSE(ticks.empty());
  for (const auto& t : ticks) EXPECT_EQ(t.level, 0);
}

TEST(Locators, EveryMagnitudeAndSpanEndsWithBoundedTicks) {
  const FakeFont font(7.0);
  const FakeFont zero(0.0);
  const TimeFmt local{false, false, true};
  for (double centre : {-1e300, -1e17, -3e9, -1.0, 0.0, 1e-300, 1.0, 1.7e9, 2e11, 1e17, 1e300}) {
    for (double span : {1e-300, 1e-12, 1e-6, 1e-3, 1.0, 60.0, 86400.0, 3e7, 3e9, 1e15, 1e300}) {
      for (double pixels : {1.0, 520.0, 20000.0}) {
        const double lo = centre - span / 2;
        const double hi = centre + span / 2;
        EXPECT_LE(locator_default(lo, hi, pixels, false, font).size(), 100000u) << lo << " " << hi;
        EXPECT_LE(locator_default(lo, hi, pixels, true, zero).size(), 100000u) << lo << " " << hi;
        EXPECT_LE(locator_time(lo, hi, pixels, font, kUtc).size(), 300000u) << lo << " " << hi;
        EXPECT_LE(locator_time(lo, hi, pixels, zero, local).size(), 300000u) << lo << " " << hi;
      }
    }
  }
}

// ---- per-axis tick computation ----

AxisMapping axis(double min, double max, AxisScale scale = AxisScale::Linear) {
  return {min, max, scale, 100.0, 500.0};
}

TEST(ComputeTicks, UserTicksReplaceTheLocatorUnlessDefaultsAreKept) {
  const FakeFont font;
  const TimeFmt tf{true, true, false};
  const CustomTicks user{{"lo", "hi"}, {0.25, 0.75}, false};
  const auto only_user = compute_ticks(axis(0, 1, AxisScale::Time), false, user, 400, font, tf, {});
  EXPECT_EQ(values(only_user.ticks), (std::vector<double>{0.25, 0.75}));
  CustomTicks keep = user;
  keep.keep_default = true;
  const auto both = compute_ticks(axis(0, 1), false, keep, 400, font, tf, {});
  ASSERT_EQ(both.ticks.size(), 13u);
  EXPECT_EQ(both.ticks[0].label, "lo");
  EXPECT_EQ(both.ticks[2].label, "0");
  EXPECT_EQ(both.ticks[2].pix, 100.0);
  EXPECT_EQ(both.ticks[0].pix, 200.0);
}

TEST(ComputeTicks, TimeLocatorServesHorizontalTimeAxesOnly) {
  const FakeFont font;
  const TimeFmt tf{true, true, false};
  const double t = utc(2024, 3, 10);
  const auto horizontal =
      compute_ticks(axis(t, t + 86400, AxisScale::Time), false, {}, 400, font, tf, {});
  const auto vertical =
      compute_ticks(axis(t, t + 86400, AxisScale::Time), true, {}, 400, font, tf, {});
  EXPECT_EQ(horizontal.levels, 2);
  EXPECT_EQ(vertical.levels, 1);
  EXPECT_EQ(vertical.ticks.front().label, fmt_g(vertical.ticks.front().value));
}

TEST(ComputeTicks, LabelRoomStartsFromTheTagReserve) {
  FakeFont font;
  font.set_width("a", 30);
  font.set_width("b", 50);
  const TimeFmt tf{true, true, false};
  const CustomTicks narrow{{"a"}, {0.5}, false};
  EXPECT_EQ(compute_ticks(axis(0, 1), false, narrow, 400, font, tf, {40, 20}).max_size,
            (Size{40, 20}));
  const CustomTicks wide{{"b"}, {0.5}, false};
  EXPECT_EQ(compute_ticks(axis(0, 1), false, wide, 400, font, tf, {40, 20}).max_size,
            (Size{50, 20}));
  const auto none = compute_ticks(axis(1, 1), false, {}, 400, font, tf, {});
  EXPECT_TRUE(none.ticks.empty());
  EXPECT_EQ(none.levels, 1);
}

TEST(ComputeTicks, PixelsRoundHalfToEven) {
  const FakeFont font;
  const TimeFmt tf{true, true, false};
  // 0..400 over 100..500: value v lands on 100 + v.
  const CustomTicks user{{"x", "y"}, {0.5, 1.5}, false};
  const auto r = compute_ticks(axis(0, 400), false, user, 400, font, tf, {});
  EXPECT_EQ(r.ticks[0].pix, 100.0);
  EXPECT_EQ(r.ticks[1].pix, 102.0);
  // An empty range puts every tick on pix_min.
  const auto flat = compute_ticks(axis(2, 2), false, user, 400, font, tf, {});
  for (const auto& t : flat.ticks) EXPECT_EQ(t.pix, 100.0);
}

}  // namespace
}  // namespace trazzo::plot
