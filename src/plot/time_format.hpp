#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace trazzo::plot {

// Calendar units of time axes; the order matters: the next coarser unit is the unit plus one.
enum class TimeUnit : int { US = 0, MS, S, MIN, HR, DAY, MO, YR };
inline constexpr int kTimeUnitCount = 8;

constexpr TimeUnit coarser(TimeUnit u) {
  return u == TimeUnit::YR ? TimeUnit::YR : static_cast<TimeUnit>(static_cast<int>(u) + 1);
}

// Nominal length of one unit in seconds (a month is 30.4375 days, a year 365.25 days).
inline constexpr std::array<double, kTimeUnitCount> kTimeSpans = {
    0.000001, 0.001, 1.0, 60.0, 3600.0, 86400.0, 2629800.0, 31557600.0};

// A point in time: whole seconds since 1970-01-01 00:00:00 UTC and microseconds (0 to 999999
// once normalised). Compares by seconds, then microseconds.
struct TimeValue {
  std::int64_t s = 0;
  std::int64_t us = 0;
  friend auto operator<=>(const TimeValue&, const TimeValue&) = default;
};

// Calendar fields of one instant, in UTC or in local wall time.
struct CalendarTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// A label format: date format name and time-of-day format name, either may be empty.
struct LabelFormat {
  std::string_view date;
  std::string_view time;
};

// Label formats by time unit: first row, second row, and first label of the second row.
extern const std::array<LabelFormat, kTimeUnitCount> kLabelLevel0;
extern const std::array<LabelFormat, kTimeUnitCount> kLabelLevel1;
extern const std::array<LabelFormat, kTimeUnitCount> kLabelLevel1First;

int is_leap(int year);                    // 1 or 0
int days_in_month(int year, int month0);  // month0: 0 = January

// The time arithmetic and labels of one plot: ISO or US dates, 24- or 12-hour clock, UTC
// or local calendar.
class TimeFmt {
 public:
  TimeFmt(bool iso, bool h24, bool local) : iso_(iso), h24_(h24), local_(local) {}

  bool iso() const { return iso_; }
  bool h24() const { return h24_; }
  bool local() const { return local_; }

  // Calendar fields of whole seconds s; throws std::out_of_range when the platform's
  // calendar cannot convert s.
  CalendarTime tm(std::int64_t s) const;
  // Whole seconds of calendar fields read in this formatter's time base.
  std::int64_t mk(const CalendarTime& c) const;

  static TimeValue from_double(double t);
  static double to_double(TimeValue t) {
    return static_cast<double>(t.s) + static_cast<double>(t.us) / 1000000.0;
  }
  static TimeValue roll(TimeValue t);

  // Start of the unit that holds t; calendar units before the epoch give (0, 0).
  TimeValue floor(TimeValue t, TimeUnit unit) const;
  // t stepped by count units; months and years step in whole days of the calendar month or year.
  TimeValue add(TimeValue t, TimeUnit unit, std::int64_t count) const;

  // Date names: "DayMo", "DayMoYr", "MoYr", "Mo", "Yr"; any other gives "".
  std::string fmt_date(std::int64_t s, std::string_view fmt) const;
  // Time names: "Us", "SUs", "SMs", "S", "MinSMs", "HrMinSMs", "HrMinS", "HrMin", "Hr".
  std::string fmt_time(std::int64_t s, std::int64_t us, std::string_view fmt) const;
  // Date text, one blank when both are named, time text.
  std::string fmt(std::int64_t s, std::int64_t us, const LabelFormat& format) const;

 private:
  bool iso_;
  bool h24_;
  bool local_;
};

// Minor step of a time axis in units of `unit`, from the number of minor divisions that fit
// into one major division; 0 for none.
int time_step(int max_divs, TimeUnit unit);

// First-row unit of a time axis spanning `span` seconds over `pixels` pixels, from the
// seconds shown per 100 pixels; YR when that quotient is not a number.
TimeUnit time_unit_for(double span, double pixels);

// True when the shorter label ends the longer one (so also when either is empty).
bool time_label_same(std::string_view l1, std::string_view l2);

}  // namespace trazzo::plot
