#include "plot/time_format.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "core/system_time.hpp"

namespace trazzo::plot {

namespace {

constexpr std::array<std::string_view, 12> kMonthAbbrevs = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::array<double, kTimeUnitCount> kTimeCutoffs = {
    0.001,   1.0,       60.0,       3600.0,
    86400.0, 2629800.0, 31557600.0, std::numeric_limits<double>::infinity()};

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

const std::array<LabelFormat, kTimeUnitCount> kLabelLevel0 = {{
    {"", "Us"},
    {"", "SMs"},
    {"", "S"},
    {"", "HrMin"},
    {"", "Hr"},
    {"DayMo", ""},
    {"Mo", ""},
    {"Yr", ""},
}};
const std::array<LabelFormat, kTimeUnitCount> kLabelLevel1 = {{
    {"", "HrMin"},
    {"", "HrMinS"},
    {"", "HrMin"},
    {"", "HrMin"},
    {"DayMoYr", ""},
    {"DayMoYr", ""},
    {"Yr", ""},
    {"Yr", ""},
}};
const std::array<LabelFormat, kTimeUnitCount> kLabelLevel1First = {{
    {"DayMoYr", "HrMinS"},
    {"DayMoYr", "HrMinS"},
    {"DayMoYr", "HrMin"},
    {"DayMoYr", "HrMin"},
    {"DayMoYr", ""},
    {"DayMoYr", ""},
    {"Yr", ""},
    {"Yr", ""},
}};

int is_leap(int year) { return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0; }

int days_in_month(int year, int month0) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays.at(static_cast<std::size_t>(month0)) + (month0 == 1 ? is_leap(year) : 0);
}

namespace {

// Seconds the UTC calendar covers: years -32767 to 32767 of the proleptic Gregorian calendar.
constexpr std::int64_t kCalendarSeconds = 32767LL * 31556952LL;

CalendarTime utc_fields(std::int64_t s) {
  using namespace std::chrono;
  const sys_seconds t{seconds{s}};
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{t - day};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()),
          static_cast<int>(hms.seconds().count())};
}

std::int64_t utc_seconds(const CalendarTime& c) {
  using namespace std::chrono;
  // Out-of-range fields roll over as they do in C's calendar functions.
  const year_month month = year{c.year} / January + months{c.month - 1};
  const sys_days date = sys_days{month / 1} + days{c.day - 1};
  return (date.time_since_epoch() + hours{c.hour} + minutes{c.minute} + seconds{c.second}).count();
}

}  // namespace

CalendarTime TimeFmt::tm(std::int64_t s) const {
  if (s < -kCalendarSeconds || s > kCalendarSeconds) {
    throw std::out_of_range(fmt::format("time {} is outside the calendar range", s));
  }
  if (!local_) return utc_fields(s);
  const auto t = static_cast<std::time_t>(s);
  std::tm out{};
  if (core::local_time(&t, &out) == nullptr) {
    throw std::out_of_range(fmt::format("time {} is outside the calendar range", s));
  }
  return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec};
}

std::int64_t TimeFmt::mk(const CalendarTime& c) const {
  if (!local_) return utc_seconds(c);
  std::tm in{};
  in.tm_year = c.year - 1900;
  in.tm_mon = c.month - 1;
  in.tm_mday = c.day;
  in.tm_hour = c.hour;
  in.tm_min = c.minute;
  in.tm_sec = c.second;
  in.tm_isdst = -1;
  return static_cast<std::int64_t>(core::make_local_time(&in));
}

TimeValue TimeFmt::from_double(double t) {
  if (t < 0) return {static_cast<std::int64_t>(std::trunc(t)), 0};
  const auto us = static_cast<std::int64_t>(t * 1000000.0 - std::floor(t) * 1000000.0);
  return {static_cast<std::int64_t>(t), us};
}

TimeValue TimeFmt::roll(TimeValue t) {
  const std::int64_t q = floor_div(t.us, 1000000);
  return {t.s + q, t.us - q * 1000000};
}

TimeValue TimeFmt::floor(TimeValue t, TimeUnit unit) const {
  switch (unit) {
    case TimeUnit::MS:
      return {t.s, floor_div(t.us, 1000) * 1000};
    case TimeUnit::S:
      return {t.s, 0};
    case TimeUnit::MIN:
    case TimeUnit::HR:
    case TimeUnit::DAY:
    case TimeUnit::MO:
    case TimeUnit::YR:
      break;
    default:
      return t;  // microseconds, and any value that names no unit
  }
  CalendarTime c = tm(t.s);
  c.second = 0;
  if (unit >= TimeUnit::HR) c.minute = 0;
  if (unit >= TimeUnit::DAY) c.hour = 0;
  if (unit >= TimeUnit::MO) c.day = 1;
  if (unit == TimeUnit::YR) c.month = 1;
  return {std::max<std::int64_t>(0, mk(c)), 0};
}

TimeValue TimeFmt::add(TimeValue t, TimeUnit unit, std::int64_t count) const {
  constexpr std::int64_t kDay = 86400;
  const std::int64_t n = count < 0 ? -count : count;
  switch (unit) {
    case TimeUnit::US:
      t.us += count;
      break;
    case TimeUnit::MS:
      t.us += count * 1000;
      break;
    case TimeUnit::S:
      t.s += count;
      break;
    case TimeUnit::MIN:
      t.s += count * 60;
      break;
    case TimeUnit::HR:
      t.s += count * 3600;
      break;
    case TimeUnit::DAY:
      t.s += count * kDay;
      break;
    case TimeUnit::MO:
      for (std::int64_t i = 0; i < n; ++i) {
        const CalendarTime c = tm(t.s);
        if (count > 0) {
          t.s += kDay * days_in_month(c.year, c.month - 1);
        } else if (c.month == 1) {
          t.s -= kDay * days_in_month(c.year - 1, 11);
        } else {
          t.s -= kDay * days_in_month(c.year, c.month - 2);
        }
      }
      break;
    case TimeUnit::YR:
      for (std::int64_t i = 0; i < n; ++i) {
        const int year = tm(t.s).year;
        t.s += count > 0 ? kDay * (365 + is_leap(year)) : -kDay * (365 + is_leap(year - 1));
      }
      break;
  }
  return roll(t);
}

std::string TimeFmt::fmt_date(std::int64_t s, std::string_view f) const {
  const CalendarTime c = tm(s);
  const std::string_view month = kMonthAbbrevs[static_cast<std::size_t>(c.month - 1)];
  if (f == "DayMo")
    return iso_ ? fmt::format("--{:02}-{:02}", c.month, c.day)
                : fmt::format("{}/{}", c.month, c.day);
  if (f == "DayMoYr") {
    return iso_ ? fmt::format("{}-{:02}-{:02}", c.year, c.month, c.day)
                : fmt::format("{}/{}/{:02}", c.month, c.day, ((c.year % 100) + 100) % 100);
  }
  if (f == "MoYr")
    return iso_ ? fmt::format("{}-{:02}", c.year, c.month) : fmt::format("{} {}", month, c.year);
  if (f == "Mo") return iso_ ? fmt::format("--{:02}", c.month) : std::string(month);
  if (f == "Yr") return fmt::format("{}", c.year);
  return {};
}

std::string TimeFmt::fmt_time(std::int64_t s, std::int64_t us, std::string_view f) const {
  const CalendarTime c = tm(s);
  const std::int64_t ms = floor_div(us, 1000);
  const std::int64_t u = us - 1000 * ms;
  if (f == "Us") return fmt::format(".{:03} {:03}", ms, u);
  if (f == "SUs") return fmt::format(":{:02}.{:03} {:03}", c.second, ms, u);
  if (f == "SMs") return fmt::format(":{:02}.{:03}", c.second, ms);
  if (f == "S") return fmt::format(":{:02}", c.second);
  if (f == "MinSMs") return fmt::format(":{:02}:{:02}.{:03}", c.minute, c.second, ms);
  const bool known = f == "HrMinSMs" || f == "HrMinS" || f == "HrMin" || f == "Hr";
  if (!known) return {};
  // With hours: two-digit hour on the 24-hour clock, else 1 to 12 and a suffix.
  const int hr = h24_ ? c.hour : ((c.hour == 0 || c.hour == 12) ? 12 : c.hour % 12);
  const std::string hour = h24_ ? fmt::format("{:02}", hr) : fmt::format("{}", hr);
  const std::string_view ap = h24_ ? "" : (c.hour < 12 ? "am" : "pm");
  if (f == "HrMinSMs")
    return fmt::format("{}:{:02}:{:02}.{:03}{}", hour, c.minute, c.second, ms, ap);
  if (f == "HrMinS") return fmt::format("{}:{:02}:{:02}{}", hour, c.minute, c.second, ap);
  if (f == "HrMin") return fmt::format("{}:{:02}{}", hour, c.minute, ap);
  return h24_ ? hour + ":00" : hour + std::string(ap);
}

std::string TimeFmt::fmt(std::int64_t s, std::int64_t us, const LabelFormat& format) const {
  std::string out;
  if (!format.date.empty()) out = fmt_date(s, format.date);
  if (!format.time.empty()) {
    if (!format.date.empty()) out += ' ';
    out += fmt_time(s, us, format.time);
  }
  return out;
}

int time_step(int max_divs, TimeUnit unit) {
  struct Row {
    std::initializer_list<int> divs, steps;
  };
  static const Row kSubSecond{{2, 4, 5, 10, 20, 40, 50, 100, 200, 500, 1000},
                              {500, 250, 200, 100, 50, 25, 20, 10, 5, 2, 1}};
  static const Row kSixty{{2, 4, 6, 12, 60}, {30, 15, 10, 5, 1}};
  static const Row kHours{{2, 4, 8, 12, 24}, {12, 6, 3, 2, 1}};
  static const Row kDays{{2, 4, 14, 28}, {14, 7, 2, 1}};
  static const Row kMonths{{2, 4, 6, 12}, {6, 3, 2, 1}};
  const Row* row = nullptr;
  switch (unit) {
    case TimeUnit::US:
    case TimeUnit::MS:
      row = &kSubSecond;
      break;
    case TimeUnit::S:
    case TimeUnit::MIN:
      row = &kSixty;
      break;
    case TimeUnit::HR:
      row = &kHours;
      break;
    case TimeUnit::DAY:
      row = &kDays;
      break;
    case TimeUnit::MO:
      row = &kMonths;
      break;
    case TimeUnit::YR:
      return 0;
  }
  const auto* divs = row->divs.begin();
  const auto* steps = row->steps.begin();
  const auto n = row->divs.size();
  if (max_divs < divs[0]) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (max_divs < divs[i]) return steps[i - 1];
  }
  return steps[n - 1];
}

TimeUnit time_unit_for(double span, double pixels) {
  const double per_100px = span / (pixels / 100.0);
  for (int i = 0; i < kTimeUnitCount; ++i) {
    if (per_100px <= kTimeCutoffs[static_cast<std::size_t>(i)]) return static_cast<TimeUnit>(i);
  }
  return TimeUnit::YR;
}

bool time_label_same(std::string_view l1, std::string_view l2) {
  const std::size_t n = std::min(l1.size(), l2.size());
  return l1.substr(l1.size() - n) == l2.substr(l2.size() - n);
}

}  // namespace trazzo::plot
