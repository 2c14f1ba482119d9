#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Time stamps and numbers as SMA's tools write them in the exports they name by a time format
// ("DD.MM.YYYY hh:mm:ss", "dd.MM.yyyy HH:mm") or that follow the portal's regional settings
// ("12/20/2024 12.15 AM", "5,200").
namespace trazzo::formats::sma {

enum class DateOrder { year_month_day, day_month_year, month_day_year };

struct StampStyle {
  DateOrder order = DateOrder::year_month_day;
  std::string text;  // the format as the file declares it, or as read from its first stamp
};

// The style a cell such as "DD.MM.YYYY hh:mm:ss" declares: a date of year, month and day
// letters in some order with ".", "/" or "-" between them, optionally followed by a time of
// hour, minute, second, fraction and AM/PM letters. None for any other text.
std::optional<StampStyle> declared_style(std::string_view cell);

// The style of a stamp as the portal writes it: "/" between the date's parts means month
// first, "." day first, "-" year first. None when the text is no stamp of any of these.
std::optional<StampStyle> apparent_style(std::string_view cell);

// The stamp as wall-clock microseconds counted as UTC: the date in the style's order (the
// parts separated by ".", "/" or "-", a two-digit year counted from 2000), then optionally
// blanks and a time of hours and minutes with optional seconds (":" or "." between them),
// optionally followed by AM or PM. A date alone is its midnight. None when the whole text
// does not read so.
std::optional<std::int64_t> parse_stamp(std::string_view cell, const StampStyle& style);

// A value cell: surrounding blanks ignored; empty, "NaN", "-" and "N/A" are no value; digits
// grouped by `thousands` in threes lose the marks; `decimal` is read as the decimal point
// (a point is always one too).
std::optional<double> parse_value(std::string_view cell, char decimal,
                                  std::optional<char> thousands);

}  // namespace trazzo::formats::sma
