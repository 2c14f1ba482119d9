#pragma once
// A date column with the time of day in the column after it (Date, Time), or calendar columns
// (Year, Month, Day, Hour, ...): one stamp per row, read the same way by every tabular loader on
// both paths.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/coded_texts.hpp"
#include "data/dataset.hpp"
#include "data/lazy_frame.hpp"
#include "data/load_result.hpp"
#include "loaders/datetime_text.hpp"

namespace trazzo::loaders {

class SampleKinds;
struct TimeJoin;

// The time of day that `text` writes, in microseconds from midnight UTC, in the first of the
// forms of time_of_day_formats that reads it: H:MM, H:MM:SS, with a fraction of a second, on a
// 12-hour clock with AM or PM (also a.m., a. m.), with Z, an offset or a zone, milliseconds
// after a colon (00:30:00:250), and six digits (003000) where `compact`; blanks around it
// (every Unicode space) are ignored. 24:00 is the end of the day, a leap second (23:59:60)
// the next minute, as a date-time stamp reads them. None for anything else (24:59, 25:61, 0.5,
// 13:00 PM).
std::optional<std::int64_t> time_of_day_micros(std::string_view text, bool compact = false);
// The seconds of a duration written [-][D days ]H:MM[:SS[.f]], any number of hours; none for
// another text.
std::optional<double> duration_text_seconds(std::string_view text);
// A clock that ends its days at 24:00 writes the first hour after midnight 24:00:00 to 24:59:59,
// as the last hour of the day it ends: the seconds from that day's midnight of such a text
// (86,400 to under 90,000), blanks around it ignored; none for another text (a leap second
// 23:59:60 too). Every reader of text times of day reads them so, and tells them.
std::optional<double> end_of_day_seconds(std::string_view text);
// Reads a column's times of day as time_of_day_micros, the form of the last one tried first.
class TimeOfDayReader {
 public:
  explicit TimeOfDayReader(bool compact = false) : compact_(compact) {}
  std::optional<std::int64_t> operator()(std::string_view text);
  // The same time of day in nanoseconds from midnight UTC, every digit of a fraction of nine.
  std::optional<std::int64_t> nanos(std::string_view text);
  // Whether the last time of day read wrote its zone (Z, an offset or a zone's name).
  bool zoned() const { return zoned_; }

 private:
  // `text`, trimmed, in the forms of time_of_day_formats, in nanoseconds.
  std::optional<std::int64_t> in_a_form(std::string_view text);

  bool compact_;
  std::size_t last_form_ = 0;
  bool zoned_ = false;
};

// The names of the calendar columns, in order (year, month, day, hour, minute, second), each in
// the forms writers give it (a buoy's `#YY MM DD hh mm`, a solar service's YEAR MO DY HR).
inline const std::array<std::vector<std::string_view>, 6> calendar_names{{
    {"year", "yy", "yyyy", "#yy", "#yyyy"},
    {"month", "mm", "mo"},
    {"day", "dd", "dy"},
    {"hour", "hh", "hr"},
    {"minute", "mm", "mn", "min"},
    {"second", "ss", "sec"},
}};
// Whether the column `name` names the calendar part `part` (an index of calendar_names).
bool names_calendar_part(std::string_view name, std::size_t part);
bool names_a_calendar_part(std::string_view name);

// Where the sample's first column of dates without a time of day stands, among the columns the
// time detection looks at, when the column after it holds times of day (Date, Time): none
// otherwise. Dates are text, or date-times that all fall on midnight (a workbook's date cells,
// a Parquet DATE) or on one local midnight (a TIMESTAMPTZ of dates); a time of day is text as
// time_of_day_micros reads it, or seconds from midnight (a workbook's time cells, a Parquet TIME).
// The column as a whole decides: most of its present cells read as times of day; the others cost
// only their rows (joined_stamps). Where it holds nothing in the sample, its first cells that
// hold something further down decide, given by `later` (first_filled_cells). Text times of day
// that run past a day as an elapsed time does, from 25:00 on, are durations, never joined: in
// the sample, or anywhere in the column where `whole` gives all of its rows, in file order (null
// where none of its cells is a duration from 25:00 on, past_a_clocks_day), or first rows of it
// that already run past a day (text_times_run_past_a_day).
using LaterCells = std::function<data::ColumnPtr(const std::string& column)>;
using WholeColumn = std::function<data::ColumnPtr(const std::string& column)>;
// Whether the text `cell` is a duration from 25:00 on, which no time of day is (24:00 ends a day
// and 24:59 is a clock gone wrong): a cell that may make its column beside dates durations.
bool past_a_clocks_day(std::string_view cell);
// Whether the text times `times`, in file order, run past a day as an elapsed time does, from
// 25:00 on (text_runs_past): beside dates, durations.
bool text_times_run_past_a_day(const data::Column& times);
// Whether the text `sample` holds times of day (time_of_day_micros) in every cell that holds
// something, and in one at least.
bool holds_text_times_of_day(const data::Column& sample);
// Whether the dates of `column` carry no time of day, as a column of dates there does: none when
// it holds no dates.
std::optional<bool> holds_dates_only(const data::Column& column);
std::optional<std::size_t> date_before_time_of_day(SampleKinds& sample,
                                                   const LaterCells& later = {},
                                                   const WholeColumn& whole = {});
// The first cells that hold something of a column past a sample's rows, up to a sample's rows
// of them, read a window of rows at a time by `read` (the column's rows of window 0, 1, ...;
// none past the last), on demand: for date_before_time_of_day. Null where it holds none.
LaterCells first_filled_cells(
    std::function<data::ColumnPtr(const std::string& column, std::size_t window)> read);
// The cells of the sample's column `field` that tell what a text column holds: its own, or where
// they hold nothing, its first cells that hold something further down, given by `later`. A
// typed column tells by its type: its own.
data::ColumnPtr telling_cells(const data::Field& field, const LaterCells& later);
// The same of a whole column: its first rows, or where they hold nothing, its first cells that
// hold something.
data::ColumnPtr telling_cells(const data::ColumnPtr& column);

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
std::optional<TimeParts> time_parts(SampleKinds& sample, const LaterCells& later = {},
                                    const WholeColumn& whole = {});

// The rows whose parts of the time do not read, so that they have no stamp; counted alike, the
// rows whose time of day a clock ending its days at 24:00 wrote (end_of_day_seconds).
struct UnreadStamps {
  std::size_t count = 0;
  std::size_t first_row = 0;  // as the file counts it (a CSV file's line, a sheet's row)
  std::string first_text;     // the parts of that row, a space between them
  bool counted = true;        // false where only some rows were read: `count` is theirs
  // Of them, those whose text time of day is a duration from 25:00 on, and those of these right
  // after a time of day from 23:00 on or first in their block of rows (JoinedRowStamp::PastADay).
  std::size_t past_a_day = 0, past_a_day_after_a_late_evening = 0;
};

// The parts of the time as a load read them together.
struct JoinedTime {
  std::string column;               // the column of stamps they became
  std::vector<std::string> labels;  // of the parts (column_label)
  UnreadStamps unread;
  // The rows whose text time of day is from 24:00:00 to 24:59:59, stamped in the first hour of
  // the next day.
  UnreadStamps end_of_day;
  // Whether the reading is told; not where the file's format says where its time is (rows
  // without a stamp are told all the same).
  bool told = true;
  // Lines of the file above the text its rows are counted in (a weather file's header records,
  // read as one line of names).
  std::size_t lines_above = 0;
  // Where the dates were read month first though they read day first too, and why.
  std::optional<DayOrMonthFirst::MonthFirst> month_first;
  // Where they were read day first as the tie-break alone (DayOrMonthFirst::either_way).
  std::optional<std::string> dates_either_way;
  bool dates_month_first = false;  // the text dates were read month first, told or not
  // The dates are instants of their zone's midnight: a time of day counts from that instant,
  // not from the UTC midnight of its date.
  bool dates_are_instants = false;
  // Month first was taken where a date did not read day first, the dates after it unweighed:
  // it stands unless the read finds a row against it (JoinedRowStamp::against_month_first),
  // else the whole columns decide.
  bool month_first_unconfirmed = false;
  bool interval_end = false;  // calendar columns to the minute as TimeParts::interval_end
  // The first time of day, where each is an interval of the day read as its start (00:00 -
  // 00:15); empty otherwise.
  std::string interval;
};
// `parts` of `names` as a JoinedTime, the stamps' column named after them all, unique among the
// other names; `sample` (of the same columns) tells whether its times of day are intervals.
JoinedTime joined_time(const std::vector<std::string>& names, TimeParts parts,
                       const data::Dataset& sample);

// The time axis of a table whose time is in parts (as time_parts takes them), from the part
// columns: one instant per row, a Datetime column, null where a part does not read (counted in
// `joined.unread`, rows from `first_row`). Dates are text, or date-times at (local) midnight; text
// dates, or date-times at midnight, read in one format for the whole column, day or month first
// as the stamps in file order call for it (DayOrMonthFirst; a month-first choice is kept in
// `joined.month_first`). Times of day are text as time_of_day_micros reads them, or seconds from
// midnight, which may pass the day. Calendar columns are whole numbers (hour 24 the next
// midnight, a two-digit year 1969 to 2068).
data::ColumnPtr joined_stamps(std::span<const data::Column* const> parts, std::size_t first_row,
                              JoinedTime& joined);

// The stamp of a date stored as an instant at its local midnight (as joined_stamps reads a
// Datetime column of dates) with seconds from midnight beside it (a Float64 column of seconds):
// none where the seconds are negative or not finite. It is the sum of the two below.
std::optional<data::DatetimeMicros> date_with_seconds_of_day(data::DatetimeMicros date,
                                                             double seconds);
// The day of a date stored as an instant at its local midnight (a time zone's date written as
// UTC, 23:00 the day before east of it, 05:00 west of it): the nearest midnight, noon its own.
data::DatetimeMicros day_at_local_midnight(data::DatetimeMicros date);
// Seconds from midnight as microseconds; none where negative or not finite. They may pass the
// day (a workbook's 36:00:00 is noon of the next day).
std::optional<std::int64_t> seconds_of_day_micros(double seconds);
// Microseconds from midnight as a clock, 02:00:00 (02:00:00.250000 with a fraction).
std::string clock_text(std::int64_t micros);
// `sample` with its first column as text (02:00:00) where it holds times of day stored as such
// (a Parquet TIME, a workbook's time cells), seconds from midnight, which `times_of_day` tells
// by its name: a time of day with no date before it, whose time column is then chosen, and
// which is told of, as its text twin is. Elsewhere such a column is a channel of seconds.
data::DatasetPtr with_times_of_day_as_text(
    const data::DatasetPtr& sample, const std::function<bool(const std::string&)>& times_of_day);

// The format of a join's text dates, day or month first, chosen as joined_stamps chooses it
// over the whole part columns, given a window of rows at a time: the format that reads the
// first dates of `first_dates`, in the order the stamps of all windows call for.
class JoinedDateOrder {
 public:
  // `times_name`: the name of the column of times of day (whether it may write 003000).
  JoinedDateOrder(const data::Column& first_dates, std::string_view times_name);
  // The next rows' dates and the times of day beside them.
  void add(const data::Column& dates, const data::Column& times);
  // Whether later rows can no longer change the choice: they need not be given.
  bool settled() const;
  // Whether a date did not read day first: month first stands unless a later date does not read
  // month first.
  bool day_first_unread() const { return order_ && order_->day_first_unread(); }
  // An empty one for later rows, given them apart (on another thread), then joined to this one.
  JoinedDateOrder later_part() const;
  // Takes the rows `later` (a later_part) was given as if they had been given here.
  void join(const JoinedDateOrder& later);
  // The format chosen for the rows given so far; a choice of month first where the dates also
  // read day first is given in `month_first`, one of day first as the tie-break alone in
  // `either_way`. None when no format reads the first dates.
  std::optional<std::string> format(std::optional<DayOrMonthFirst::MonthFirst>& month_first,
                                    std::optional<std::string>& either_way) const;

 private:
  std::optional<std::string> format_;
  bool compact_ = false;
  std::string day_first_, month_first_;
  std::optional<DayOrMonthFirst> order_;  // none where the format has no other order
};
// joined_stamps with the text dates read in `date_format` (JoinedDateOrder), chosen before for
// the whole column: a part of a table read a window of rows at a time, from `first_row`.
data::ColumnPtr joined_stamps(std::span<const data::Column* const> parts, std::size_t first_row,
                              JoinedTime& joined, const std::optional<std::string>& date_format);

// The format of a join's text dates over the whole part columns, as with_joined_stamps chooses
// it: the sample's order where it settles it (JoinedDateOrder::settled), else the order that the
// whole part columns call for, read a window of rows at a time (the dates and the times of day
// of each, in file order; several at once, so `read` is called from several threads; none
// without `read`). None for
// calendar columns and dates that are no text. A month-first choice is kept in
// `joined.month_first`.
struct JoinedPartsWindows {
  // Asked only where the sample and the first window leave the order open.
  std::function<std::size_t()> count;
  std::function<data::Dataset(std::size_t window)> read;
  // The windows stop at a date that does not read day first, month first then taken
  // unconfirmed (JoinedTime::month_first_unconfirmed): for a read that tells its unjoined rows.
  bool until_day_first_unread = false;
};
std::optional<std::string> joined_date_format(const data::Dataset& sample, TimeParts parts,
                                              JoinedTime& joined,
                                              const JoinedPartsWindows& windows);

// Reads the dates of a text column in one format: a date, or a date-time at midnight (a
// spreadsheet's or a database's date written with its clock). Rows of one day follow each
// other: a date that read is not read again on the next row.
class DateTexts {
 public:
  explicit DateTexts(std::string format) : format_(std::move(format)) {}
  std::optional<data::DatetimeMicros> operator()(std::string_view text);

 private:
  std::string format_;
  std::string last_;
  std::optional<data::DatetimeMicros> last_read_;
};

// The stamp of one row from the texts of its parts, read as joined_stamps reads text parts (the
// dates in `date_format`): for a table whose rows arrive a block at a time, a copy for each
// block, as it keeps what it read last.
class JoinedRowStamp {
 public:
  JoinedRowStamp(const JoinedTime& joined, const std::optional<std::string>& date_format);
  std::optional<data::DatetimeMicros> operator()(std::span<const std::string_view> parts);
  // A date's midnight and a time of day, in microseconds.
  std::optional<std::int64_t> day(std::string_view text) {
    return dates_ ? (*dates_)(text) : std::nullopt;
  }
  // A time of day, from 24:00:00 to 24:59:59 too (end_of_day_seconds), in microseconds.
  std::optional<std::int64_t> time_of_day(std::string_view text);
  // Whether the last row that made a stamp had its time of day from 24:00 on.
  bool ended_a_day() const { return ended_a_day_; }
  // Whether the parts of a row that made no stamp, its dates read month first, would keep the
  // whole part columns from being read so (JoinedDateOrder): a date that reads day first only,
  // beside a time of day that reads. False where the dates are not read month first.
  bool against_month_first(std::span<const std::string_view> parts);
  // Of a row that made no stamp, whether its time of day is a duration from 25:00 on, as an
  // elapsed time beside its dates writes one (where its column runs past a day so,
  // date_before_time_of_day's whole column, it holds durations and is not joined), and whether
  // the time before it in the rows given this copy was at 23:00 or later, or is unknown.
  enum class PastADay { no, after_an_earlier_time, after_a_late_evening };
  PastADay past_a_day(std::span<const std::string_view> parts);

 private:
  std::optional<DateTexts> dates_;            // none where no format reads the dates
  std::optional<DateTexts> day_first_dates_;  // where `dates_` reads them month first
  TimeOfDayReader times_;
  bool interval_end_;
  std::vector<double> numbers_;
  // Whether the last time of day given was at 23:00 or later; none before the first.
  std::optional<bool> late_evening_;
  bool ended_a_day_ = false;
};

// A later date beside its time of day among a table's data columns (End Date, End Time after
// the time's Start Date, Start Time): one column of date-times, named after both, in the place
// of the dates.
struct LaterJoin {
  std::string dates, times, name;
};
// The later pairs of `sample`'s columns, the time column `time` aside: a column of dates alone
// with times of day right after it, as date_before_time_of_day takes them, among the columns it
// looks at.
std::vector<LaterJoin> later_date_time_pairs(SampleKinds& sample,
                                             const std::optional<std::string>& time);
std::vector<LaterJoin> later_date_time_pairs(const data::Dataset& sample,
                                             const std::optional<std::string>& time);
// Whether `name` is the times of one of `pairs`.
bool joins_times(const std::vector<LaterJoin>& pairs, std::string_view name);
// The date-times of a later pair's parts, read as joined_stamps reads them; null where they
// make none.
data::ColumnPtr later_pair_stamps(const data::Column& dates, const data::Column& times);
// `table` with each of `pairs` one column of date-times in the place of its dates, its times
// dropped.
data::Dataset with_later_pairs_joined(const data::Dataset& table,
                                      const std::vector<LaterJoin>& pairs);
// What a load tells of `pairs`; empty where there are none.
std::string later_pairs_note(const std::vector<LaterJoin>& pairs);

// Text columns of durations or times of day (00:01:00, 13:05, 0 days 00:00:00.250000): every
// tabular loader reads them as seconds (text_seconds), those of times of day as seconds of the
// day, as a Parquet TIME or a workbook's time cells are read. A lone column of times of day, the
// only column beside the time, is left out, as it is refused as the time: a time of day is read
// as a time only with the dates in the column right before it (time_parts). Both are told in the
// same words by every loader, as are the durations.
struct TextDurations {
  struct Found {
    std::string name;
    data::TimeKind kind;     // a duration or a time of day, to the microsecond
    UnreadTexts unfit;       // the whole column's cells that the kind does not read, once read
    UnreadTexts end_of_day;  // its times of day from 24:00 on (TextTimes::end_of_day)
  };
  std::vector<Found> columns;  // in table order
  // The times of day are the only columns beside the time: left out.
  bool times_of_day_alone = false;
  // Columns of times of day stored as such (a Parquet TIME, a workbook's time cells), which
  // are read as they are: told beside dates as the text ones are.
  std::vector<std::string> typed_times_of_day;
  // A column of dates stands elsewhere in the table: the times of day kept are told as not
  // joined to them.
  bool beside_dates = false;
  // Takes the column `name` where every present value of its sample is a duration or a time of
  // day written as text; whether it did.
  bool take(const std::string& name, const data::Column& sample);
  // Whether the column `name` is one of them.
  bool holds(std::string_view name) const;
  // Reads the column `name`, where it is one of them, as durations: its whole column, not its
  // sample, showed them.
  void read_as_durations(std::string_view name);
  // What the column `name` is read as; none where it is none of them, or is left out.
  std::optional<data::TimeKind> kind_of(std::string_view name) const;
  // Whether the column `name` is a time of day left out.
  bool left_out(std::string_view name) const;
  // What a load tells of them; empty where there are none.
  std::string note() const;
};
// The text durations among the columns of `sample`, with its typed times of day, but the time
// column `time` and the times of `pairs`, which are joined to their dates. A column that holds
// nothing in the sample is told by its first cells that do further down, given by `later`
// (first_filled_cells).
TextDurations text_durations_of(SampleKinds& sample, const std::optional<std::string>& time,
                                const std::vector<LaterJoin>& pairs = {},
                                const LaterCells& later = {});
TextDurations text_durations_of(const data::Dataset& sample, const std::optional<std::string>& time,
                                const std::vector<LaterJoin>& pairs = {},
                                const LaterCells& later = {});
// The first cells that hold something of the columns of `table`, a whole table held in memory.
LaterCells first_filled_cells_of(const data::Dataset& table);
// The format of dates alone within `format`, a format of dates with a clock: what stands before
// the clock and the separator before it ("%Y-%m-%d" of "%Y-%m-%dT%H:%M:%S"); `format` itself
// when it holds no clock.
std::string date_part_format(const std::string& format);
// `table` with the columns of `found` as seconds (read_text_times), its times of day left out
// where they are alone; `found` takes the kinds and the blanked cells of the whole columns.
data::Dataset with_text_durations_read(const data::Dataset& table, TextDurations& found);

// What a load tells when the dates of the column `dates` and the times of day of the column
// `times` beside it were read together as `read_as`: the time, or the date-times of a later
// pair's column (later_pairs_note).
std::string dates_with_times_of_day_note(std::string_view dates, std::string_view times,
                                         std::string_view read_as = "the time");
// Tells that `joined` was read as the time of the file `told_as` (where JoinedTime::told), of
// the rows without a stamp and of those of a clock's end of day; `row` names how the file counts
// them ("line" or "row").
void warn_joined_time(std::string_view told_as, const JoinedTime& joined, std::string_view row);
// What warn_joined_time tells of `joined`'s rows without a stamp, where it has any.
std::string joined_unread_note(const JoinedTime& joined, std::string_view row);
// What warn_joined_time tells of `joined`'s rows of a clock's end of day, where it has any.
std::string joined_end_of_day_note(const JoinedTime& joined, std::string_view row);

// Whether the time axis of the load's first dataset is date-times, as that of joined stamps is.
bool time_is_datetime(const data::LoadResult& result);

// A table's rows as windows that can be read apart (a Parquet file's row groups), in order.
struct TableWindows {
  std::size_t count = 0;
  std::function<std::size_t(std::size_t window)> rows;
  // The named columns of the window's rows; safe to call from several threads at once.
  std::function<data::Dataset(const std::vector<std::string>& columns, std::size_t window)> read;
  // As `read`, a text column as codes of its texts (none where it holds no text), so that a
  // join reads each text once; may be empty.
  std::function<std::optional<data::CodedTexts>(const std::string& column, std::size_t window)>
      read_codes;
  // Whether the named column holds instants, each date its zone's midnight (a TIMESTAMP adjusted
  // to UTC), so that a time of day beside it counts from that instant; may be empty.
  std::function<bool(const std::string& column)> holds_instants;
};

// The first cells that hold something of a table's columns past its sample, read a window of
// `windows` at a time (first_filled_cells); none without a read.
LaterCells first_filled_cells(const TableWindows& windows);

// A table whose sample (its first rows) shows parts of the time side by side, as `join` (a
// time_join of that sample) takes them, with them made one column of stamps (joined_stamps) in
// the place of the first, named after all; none where they are none. Rows count from 1. The stamps
// are made as the column is read, from the part columns of the rows read, never held; a read of
// every row takes the parts a window at a time (`windows`), several at once. Text dates are read in
// one format: day or month first as the sample calls for it where it settles that
// (JoinedDateOrder::settled), else as the whole part columns do, read for that here, so that no
// read changes it later.
struct JoinedTable {
  data::LazyFramePtr frame;
  JoinedTime time;  // its rows without a stamp as those of the sample, counted if it is whole
  // The rows without a stamp as the last read of every row of the stamps counted them; none
  // before such a read.
  std::function<std::optional<UnreadStamps>()> unread_in_whole_read;
  // So too its rows whose time of day is from 24:00 on (JoinedTime::end_of_day).
  std::function<std::optional<UnreadStamps>()> end_of_day_in_whole_read;
  std::vector<std::string> parts;  // the names of the columns joined, in order
  // The rows without a stamp of the windows `windows` alone, as a read of every row counts them
  // there (each window joined on its own, its stamps not kept); none where the table is not read
  // in windows.
  std::function<std::optional<UnreadStamps>(const std::vector<std::size_t>& windows)>
      unread_in_windows;
};
std::optional<JoinedTable> with_joined_stamps(const data::LazyFramePtr& table,
                                              const data::Dataset& sample,
                                              const TableWindows& windows, const TimeJoin& join);

}  // namespace trazzo::loaders
