#include <charconv>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "formats/excel/workbook.hpp"

namespace trazzo::formats::excel {

namespace {

// Beyond this, seconds are no time a workbook can show (and would overflow the milliseconds).
constexpr double kLargestTimeSeconds = 1e15;

std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[400];  // the longest fixed-notation double fits
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

// Whole milliseconds of `seconds`, split into the day and the time of day.
struct Split {
  std::int64_t days;
  std::int64_t millis;  // of the day
};

Split split_days(double seconds) {
  const auto total = static_cast<std::int64_t>(std::llround(seconds * 1000.0));
  constexpr std::int64_t kMillisPerDay = 86'400'000;
  std::int64_t days = total / kMillisPerDay;
  std::int64_t millis = total % kMillisPerDay;
  if (millis < 0) {
    millis += kMillisPerDay;
    --days;
  }
  return {days, millis};
}

std::string date_text(std::int64_t days) {
  using namespace std::chrono;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

std::string clock_text(std::int64_t hours, std::int64_t millis_of_hour) {
  std::string text =
      fmt::format("{:02}:{:02}:{:02}", hours, millis_of_hour / 60'000, millis_of_hour / 1000 % 60);
  if (millis_of_hour % 1000 != 0) text += fmt::format(".{:03}", millis_of_hour % 1000);
  return text;
}

}  // namespace

std::string cell_text(const Cell& cell) {
  switch (cell.kind) {
    case CellKind::Empty:
      return {};
    case CellKind::Number:
      return shortest_decimal(cell.number);
    case CellKind::String:
    case CellKind::Error:
      return std::string(cell.text);
    case CellKind::Boolean:
      return cell.number != 0.0 ? "true" : "false";
    case CellKind::Date:
    case CellKind::DateTime: {
      if (!(std::fabs(cell.number) < kLargestTimeSeconds)) return shortest_decimal(cell.number);
      const Split split = split_days(cell.number);
      if (cell.kind == CellKind::Date) return date_text(split.days);
      return date_text(split.days) + " " +
             clock_text(split.millis / 3'600'000, split.millis % 3'600'000);
    }
    case CellKind::TimeOfDay: {
      if (!(std::fabs(cell.number) < kLargestTimeSeconds)) return shortest_decimal(cell.number);
      const Split split = split_days(cell.number);
      return clock_text(split.millis / 3'600'000, split.millis % 3'600'000);
    }
    case CellKind::Duration: {
      if (!(std::fabs(cell.number) < kLargestTimeSeconds)) return shortest_decimal(cell.number);
      const auto millis = static_cast<std::int64_t>(std::llround(std::fabs(cell.number) * 1000.0));
      std::string text = cell.number < 0 ? "-" : "";
      text += clock_text(millis / 3'600'000, millis % 3'600'000);
      return text;
    }
  }
  return {};
}

}  // namespace trazzo::formats::excel
