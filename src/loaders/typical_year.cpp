#include "loaders/typical_year.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include <fmt/format.h>

namespace trazzo::loaders {
namespace {

using data::micros_per_day;
// Seconds from 1970, or from the axis' zero, beyond which a stamp is taken for no date (about
// 3,000 years), so that no sum of the two overflows and every year is one the calendar holds.
constexpr double farthest_seconds = 1e11;

// The calendar month of a stamp, and whether it stands at midnight on the first, where it may
// end the month before (hour 24 of the last day).
struct StampMonth {
  int year = 0;
  unsigned month = 0;  // 1 to 12
  bool at_first_midnight = false;
};

StampMonth month_of(double seconds, data::Instant zero) {
  const std::int64_t micros = zero.micros + std::llround(seconds * 1e6);
  const std::int64_t day = data::day_of(micros);
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
  return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()) == 1 && micros == day * micros_per_day};
}

std::chrono::sys_days first_of(int year, unsigned month) {
  return std::chrono::sys_days{std::chrono::year{year} / std::chrono::month{month} / 1};
}

// The year each month of a typical year was taken from, and how far it moves.
class Months {
 public:
  // The months of the axis where it is a typical year; none otherwise.
  static std::optional<Months> of(std::span<const double> seconds, data::Instant zero);

  // The whole seconds by which the month of `stamp` moves; none where it is in no month of the
  // year (a stamp at midnight on a first goes with the month before where that is the year's).
  std::optional<double> shift(const StampMonth& stamp) const {
    if (stamp.at_first_midnight) {
      const unsigned before = stamp.month == 1 ? 12 : stamp.month - 1;
      if (year_[before] == stamp.year - (stamp.month == 1 ? 1 : 0)) return shift_[before];
    }
    if (year_[stamp.month] == stamp.year) return shift_[stamp.month];
    return std::nullopt;
  }
  const TypicalYear& years() const { return years_; }

 private:
  std::array<std::optional<int>, 13> year_{};  // by month
  std::array<double, 13> shift_{};
  TypicalYear years_;
};

std::optional<Months> Months::of(std::span<const double> seconds, data::Instant zero) {
  // Only an axis that goes back can be a typical year: one that rises is never touched.
  double last = NAN;
  const auto back = std::find_if(seconds.begin(), seconds.end(), [&](double s) {
    if (std::isnan(s)) return false;
    const bool goes_back = s < last;
    last = s;
    return goes_back;
  });
  if (back == seconds.end()) return std::nullopt;
  if (!(std::abs(static_cast<double>(zero.micros)) < farthest_seconds * 1e6)) return std::nullopt;
  // The months, from the stamps within them: in the order of the calendar, one year each, the
  // year going back between two of them at least once.
  Months months;
  std::optional<unsigned> current;
  bool years_back = false;
  for (const double s : seconds) {
    if (std::isnan(s)) continue;
    if (!(std::abs(s) < farthest_seconds)) return std::nullopt;
    const StampMonth stamp = month_of(s, zero);
    if (stamp.at_first_midnight) continue;
    if (current == stamp.month) {
      if (months.year_[stamp.month] != stamp.year) return std::nullopt;
      continue;
    }
    if (current && stamp.month < *current) return std::nullopt;
    if (current) {
      years_back = years_back || stamp.year < *months.year_[*current];
    } else {
      months.years_ = {stamp.year, stamp.year, stamp.year};
    }
    months.year_[stamp.month] = stamp.year;
    months.years_.earliest = std::min(months.years_.earliest, stamp.year);
    months.years_.latest = std::max(months.years_.latest, stamp.year);
    current = stamp.month;
  }
  if (!years_back) return std::nullopt;
  for (unsigned m = 1; m <= 12; ++m)
    if (months.year_[m])
      months.shift_[m] =
          86'400.0 *
          static_cast<double>(
              (first_of(months.years_.read_as, m) - first_of(*months.year_[m], m)).count());
  // Every stamp is in a month of the year, and the first stays where it is, as the axis'
  // zero.
  bool first = true;
  for (const double s : seconds) {
    if (std::isnan(s)) continue;
    const auto shift = months.shift(month_of(s, zero));
    if (!shift || (first && *shift != 0)) return std::nullopt;
    first = false;
  }
  return months;
}

}  // namespace

data::ColumnPtr read_as_one_year(data::ColumnPtr seconds, data::Instant zero,
                                 std::optional<TypicalYear>& found) {
  found.reset();
  if (seconds->type() != data::DataType::Float64) return seconds;
  const std::span<const double> values = seconds->float64();
  const auto months = Months::of(values, zero);
  if (!months) return seconds;
  std::vector<double> moved(values.begin(), values.end());
  for (double& s : moved)
    if (!std::isnan(s)) s += *months->shift(month_of(s, zero));
  found = months->years();
  return data::make_column(std::move(moved), seconds->validity(), seconds->measure(),
                           seconds->time_kind());
}

std::string typical_year_note(const TypicalYear& year) {
  return fmt::format(
      "its rows are a typical year, its months taken from the years {} to {}, and were read as "
      "the year {}",
      year.earliest, year.latest, year.read_as);
}

}  // namespace trazzo::loaders
