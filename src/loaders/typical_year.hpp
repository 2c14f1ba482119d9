#pragma once
// A typical year (a typical-meteorological-year table, a weather file, a model's year): a year
// of rows whose months follow each other in the order of the calendar, each month taken from a
// year of its own, so that the stamps as written jump between years. Every time axis of
// date-times is read through here, on both paths, so that such a year reads as one year.

#include <optional>
#include <string>

#include "data/column.hpp"

namespace trazzo::loaders {

struct TypicalYear {
  int read_as = 0;               // the year of the first month
  int earliest = 0, latest = 0;  // of the years written
};

// The time axis `seconds` (Float64 seconds since `zero`, NaN for a row without a time) with the
// rows of a typical year moved to the year of its first month by whole days, each month as a
// whole (a stamp at midnight on the first of a month that ends the month before goes with it);
// the column itself, `found` left empty, for any other axis. An axis is a typical year only
// where it goes back, its months never do and each holds one year: a file that spans years in
// order, or whose rows run across a year's end, stays as it is.
data::ColumnPtr read_as_one_year(data::ColumnPtr seconds, data::Instant zero,
                                 std::optional<TypicalYear>& found);

// What a load tells of a typical year it read as one year.
std::string typical_year_note(const TypicalYear& year);

}  // namespace trazzo::loaders
