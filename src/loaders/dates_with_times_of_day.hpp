#pragma once
// A date column with the time of day in the column after it (Date, Time), or calendar columns
// (Year, Month, Day, Hour, ...): one stamp per row, read the same way by every tabular loader on
// both paths.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset.hpp"
#include "data/lazy_frame.hpp"
#include "data/load_result.hpp"

namespace trazzo::loaders {

// The time of day that `text` writes, in microseconds from midnight: H:MM, H:MM:SS, with a
// fraction of a second, or on a 12-hour clock with AM or PM (12 AM is hour 0); blanks around
// it are ignored. 24:00 (and 24:00:00) is the end of the day, and a leap second (23:59:60) the
// next minute, as a date-time stamp reads them. None for anything else (24:59, 25:61, 0.5).
std::optional<std::int64_t> time_of_day_micros(std::string_view text);

// Where the sample's first column of dates without a time of day stands, among the columns the
// time detection looks at, when the column after it holds times of day (Date, Time): none
// otherwise. Dates are text, or date-times that all fall on midnight (a workbook's date cells,
// a Parquet DATE); a time of day is text as time_of_day_micros reads it, or seconds from
// midnight (a workbook's time cells, a Parquet TIME). The column as a whole decides: most of
// its present cells read as times of day; the others cost only their rows (joined_stamps).
std::optional<std::size_t> date_before_time_of_day(const data::Dataset& sample);

// Columns side by side that together give a table's time: a date and the time of day beside it
// (date_before_time_of_day), or calendar columns Year, Month, Day and Hour, with Minute and
// Second where they follow (also as a buoy's #YY MM DD hh mm), of whole numbers (hour 24 is the
// next midnight, a two-digit year 1969 to 2068).
struct TimeParts {
  std::size_t first = 0, count = 0;
  // Calendar columns to the minute as weather files write them: the hour is the one that ends
  // then (1 to 24), the minute the end of the row's interval within it (1 to 60, 0 for the
  // whole hour), so that hour 1 minute 15 is 00:15 and hour 24 minute 60 the next midnight.
  bool interval_end = false;
  bool calendar() const { return count > 2; }
};
std::optional<TimeParts> time_parts(const data::Dataset& sample);

// The rows whose parts of the time do not read, so that they have no stamp.
struct UnreadStamps {
  std::size_t count = 0;
  std::size_t first_row = 0;  // as the file counts it (a CSV file's line, a sheet's row)
  std::string first_text;     // the parts of that row, a space between them
};

// One stamp per row from the columns `parts` (as time_parts takes them): a Datetime column,
// null where a part does not read. Text dates read in the format that reads the first of them;
// a row counts from `first_row` in `unread`.
data::ColumnPtr joined_stamps(std::span<const data::Column* const> parts, std::size_t first_row,
                              UnreadStamps& unread);

// Writes the text parts of one row's time (a date and the time of day beside it, or calendar
// numbers) as one stamp text ("2024-03-04 13:30:00") to `out`, the time on a 24-hour clock;
// false, writing nothing, when a part does not read (a date in the format of the dates of
// `sample`, day or month first).
using StampTextJoiner =
    std::function<bool(std::span<const std::string_view> parts, std::string& out)>;
StampTextJoiner stamp_text_joiner(const data::Dataset& sample, TimeParts parts);

// The parts of the time as a load read them together.
struct JoinedTime {
  std::string column;               // the column of stamps they became
  std::vector<std::string> labels;  // of the parts (column_label)
  UnreadStamps unread;
  // Whether the reading is told; not where the file's format says where its time is (rows
  // without a stamp are told all the same).
  bool told = true;
  // Lines of the file above the text its rows are counted in (a weather file's header records,
  // read as one line of names).
  std::size_t lines_above = 0;
};
// `parts` of `names` as a JoinedTime, the stamps' column named after them all, unique among the
// other names.
JoinedTime joined_time(const std::vector<std::string>& names, TimeParts parts);

// What a load tells when the dates of the column `dates` and the times of day of the column
// `times` beside it were read together as the time.
std::string dates_with_times_of_day_note(std::string_view dates, std::string_view times);
// Tells that `joined` was read as the time of the file `told_as` (where JoinedTime::told), and
// of the rows without a stamp; `row` names how the file counts them ("line" or "row").
void warn_joined_time(std::string_view told_as, const JoinedTime& joined, std::string_view row);

// Whether the time axis of the load's first dataset is date-times, as that of joined stamps is.
bool time_is_datetime(const data::LoadResult& result);

// A table whose sample (its first rows) shows parts of the time side by side (time_parts), with
// them made one column of stamps (joined_stamps) in the place of the first, named after all;
// rows count from 1.
struct JoinedTable {
  data::LazyFramePtr frame;
  JoinedTime time;
};
std::optional<JoinedTable> with_joined_stamps(const data::LazyFramePtr& table,
                                              const data::Dataset& sample);

}  // namespace trazzo::loaders
