#pragma once
// Reading date and time text with strptime-style formats.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/column.hpp"
#include "data/row_parts.hpp"
#include "data/stamp_zones.hpp"

namespace trazzo::loaders {

// A time column couldn't be read as datetimes.
struct TimeParseError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The built-in formats, tried in order while the preference `datetime_formats` is unset.
const std::vector<std::string>& builtin_datetime_formats();

// The formats of the preference `datetime_formats`, else the built-in list: made again only once
// the preference changed.
std::shared_ptr<const std::vector<std::string>> preference_datetime_formats();

// The instant (UTC) when the whole of `text` matches `format`, else none. Directives: %Y %y %m
// %d %H %I %M %S %.f %3f %6f %9f %p %b %B %z %Z %%, %Z a zone abbreviation (UTC, GMT, and the
// North American and European ones: PST, CET...), %p AM or PM also with dots (a.m., a. m.);
// other characters stand for themselves, a blank also for any Unicode space (a no-break one);
// white space around `text` is no part of it. Fractions count to the nanosecond. A format
// without a year, month and day reads nothing.
// An interval reads as its earlier instant: two stamps with " to ", " - " or an en dash between
// them (2021-10-22 00:00:00 to 2021-10-22 00:15:00), or an ISO 8601 one of two stamps, or of a
// stamp and a duration (as its start), split by a slash the format does not hold.
// With `iso_forms`, a format of an ISO 8601 date and time (%Y-%m-%d, then a blank or a T) also
// reads the other of the two between date and time, Z or an offset for its zone (in the place
// of a literal Z or %z, or after the time where the format has no zone), and the date alone as
// its midnight: a column may switch between them after its first value, which reads exactly. A
// format of another date, a blank and a time reads its date alone as its midnight so too.
// A format of several forms, " | " between them (%Y-%m-%d %H:%M:%S | %Y-%m-%d %H:%M), reads a
// stamp in the first of them that reads it: a column whose rows are written in several forms.
std::optional<data::Instant> parse_datetime(std::string_view text, std::string_view format,
                                            bool iso_forms = false);

// What stands between the forms of a format of several.
inline constexpr std::string_view form_separator = " | ";
// What stands between the start and the end of an interval written in words.
inline constexpr std::string_view interval_to = " to ";
// An ASCII hyphen between an interval's ends has blanks around it, as a date's have not.
inline constexpr std::string_view interval_hyphen = " - ";

// Where the first dash of core::is_wide_dash stands in `text` (`at`, its first byte, and its
// `size`): any stands between an interval's ends, with blanks around it or none.
struct WideDash {
  std::size_t at = 0, size = 0;
};
std::optional<WideDash> find_wide_dash(std::string_view text);

// Where " to " stands between the start and the end of an interval written in words (`at`, its
// first byte, and its `size`), its blanks any Unicode spaces, as a utility writes a no-break
// space before "to"; none where no text stands before it.
struct IntervalTo {
  std::size_t at = 0, size = 0;
};
std::optional<IntervalTo> find_interval_to(std::string_view text);

// The two ends of `text` written as an interval of stamps, as written, split at " to "
// (find_interval_to), else at " - ", else at its first wide dash (find_wide_dash), else at a
// slash (ISO 8601: the end or a duration after it), none of them one that `format` holds. None
// otherwise.
std::optional<std::pair<std::string_view, std::string_view>> interval_ends(
    std::string_view text, std::string_view format = {});

// Where a stamp's text may split between an interval's ends: the first place of each separator
// interval_ends looks for, found once for a text that many formats are tried on, since which one
// splits it asks of the format only whether it holds the separator.
class IntervalSplits {
 public:
  explicit IntervalSplits(std::string_view text);
  // interval_ends of the text and `format`.
  std::optional<std::pair<std::string_view, std::string_view>> ends(std::string_view format) const;

 private:
  std::string_view stamp_;  // the text without the blanks around it
  std::optional<IntervalTo> to_;
  std::size_t hyphen_at_ = std::string_view::npos;
  std::optional<WideDash> dash_;
  std::size_t slash_at_ = std::string_view::npos;
};

// A stamp's text that formats are tried on one after another: where it splits as an interval
// (IntervalSplits) is found where a format first asks for it, and kept for the others.
class StampText {
 public:
  explicit StampText(std::string_view text) : text_(text) {}
  std::string_view text() const { return text_; }
  const IntervalSplits& interval_splits() {
    if (!splits_) splits_.emplace(text_);
    return *splits_;
  }

 private:
  std::string_view text_;
  std::optional<IntervalSplits> splits_;
};

// parse_datetime of a stamp's text that other formats are tried on too.
std::optional<data::Instant> parse_datetime(StampText& text, std::string_view format,
                                            bool iso_forms = false);

// The first-written end of `text` where it is written as an interval, as parse_datetime reads
// it (interval_ends, a slash only after a year first). None otherwise.
std::optional<std::string_view> interval_start(std::string_view text);
// What a load tells of a time column of intervals, `interval` the first: "each time is an
// interval ('<interval>'), read as its start", or where its end is written first, "...its end
// written first: read as its earlier instant".
std::string interval_note(std::string_view interval);

// Whether every stamp that `format` reads is a date alone: it reads a day, a month and a year and
// no time of day.
bool reads_dates_alone(std::string_view format);

// Whether a format that begins with `format_start` may read `text` (parse_datetime, not with
// `iso_forms`): false only where no such format reads it. Formats read from the text's start on,
// one part after the other, so a part that does not read there rules out every format after it.
bool may_read(std::string_view text, std::string_view format_start);

// The formats parse_datetime_series tries, in order: `extra_format` first when given, then the
// preference formats.
std::vector<std::string> series_formats(const std::optional<std::string>& extra_format = {});

// The formats of `formats` that hold a four-digit year (%Y) with a two-digit one (%y) instead,
// 1969 to 2068, that `formats` lacks. parse_datetime_series tries them after the formats it is
// given.
std::vector<std::string> two_digit_year_forms(const std::vector<std::string>& formats);

// The error of parse_datetime_series when none of `tried` formats reads a column whose first
// value is `first` ("None" when it has none).
TimeParseError unread_datetime_column(std::size_t tried, std::string_view first);

// The most of a column's `present` stamps that its format may leave without a time, "a few": one
// in five, one at least.
inline std::size_t few_unread(std::size_t present) { return present / 5 > 0 ? present / 5 : 1; }

// The present values of a text column of stamps that no format reads: how many, and the first
// one's row (from 0) and text.
struct UnreadTexts {
  std::size_t count = 0;
  std::size_t first_row = 0;
  std::string first_text;
};

// Whether a stamp writes its zone: a Z at its end, or an offset after its clock (+01, -0500,
// +01:00). An interval's start tells it. Every stamp of a column is looked at: at its end alone.
bool stamp_writes_zone(std::string_view stamp);

// `kind`, of date-times read from text, zoned where a stamp read wrote its zone.
inline data::TimeKind zoned_where_read(data::TimeKind kind, const data::StampZones& zones) {
  kind.zoned = kind.zoned || zones.zoned > 0;
  return kind;
}

// The forms of a column whose stamps are written in several, taken as its stamps come: a stamp
// that no form taken so far reads takes the first of `forms_for(stamp)` that reads it, at most
// four forms, never one whose dates put day and month in the other order than a form taken
// (such a column has no one order).
class ColumnForms {
 public:
  using FormsFor = std::function<std::vector<std::string>(std::string_view)>;
  // With the forms of `format` (of one form, or of several) taken before any stamp.
  explicit ColumnForms(FormsFor forms_for, std::string_view format = {});
  // Whether a form reads `stamp`, taking one where none taken so far does.
  bool add(std::string_view stamp);
  std::size_t size() const { return forms_.size(); }
  // The forms taken for stamps, beside those of the format given.
  std::size_t taken() const { return forms_.size() - given_; }
  // The forms as one format: those of the format given in its order, then the others by how
  // many stamps each read.
  std::string format() const;

 private:
  struct Form {
    std::string format;
    std::size_t reads = 0;
  };
  FormsFor forms_for_;
  std::vector<Form> forms_;
  std::size_t given_ = 0;
};

// The format of several forms that reads `stamps` (present, in file order), each in the first
// form that reads it, the forms taken as ColumnForms takes them. None where it takes fewer than
// two forms, or more than `few` stamps read in none, counted in `unread` (their first's place in
// `stamps`).
std::optional<std::string> mixed_forms(
    const std::vector<std::string_view>& stamps,
    const std::function<std::vector<std::string>(std::string_view)>& forms_for, std::size_t few,
    UnreadTexts& unread);

// The format that reads a text column of stamps (in file order) whose rows further down are
// written in forms that the form of its first stamp does not read: that form (`extra_format`
// when given, else the first of the formats parse_datetime_series tries that reads it), then
// those that the stamps none of the forms so far reads take (ColumnForms, of known_forms). None
// where they take no form, or leave more than a few of the stamps (one in five, one at least)
// read in none.
std::optional<std::string> covering_format(const data::Column& text,
                                           const std::optional<std::string>& extra_format = {});

// Reads a text column as a Datetime column of the same length (nulls stay null) with the first
// format that reads every present value: `extra_format` first when given, then the preference
// formats, then their two-digit-year forms. Given `unread`, where none does, the format that
// covers it (covering_format, from `extra_format` or else the first that reads its first stamp),
// else the first that reads all but a few of them (one in five at most, one at least), those few
// left without a stamp and told in `unread`. The format that read it is put in `read_in_format`
// where given, and how the stamps read write their zone in `zones` where given: the column is
// zoned where one writes it. Throws TimeParseError when none does, counting the formats given.
data::ColumnPtr parse_datetime_series(const data::Column& text,
                                      const std::optional<std::string>& extra_format = {},
                                      UnreadTexts* unread = nullptr,
                                      std::string* read_in_format = nullptr,
                                      data::StampZones* zones = nullptr);

// How parse_datetime_series reads the stamps of a column: with `format`, each stamp's six-digit
// fraction written after a colon before AM or PM (02:07:09:123456PM) given a dot first when
// `fraction_dot`, which the column's first value decides.
struct StampReading {
  std::string format;
  bool fraction_dot = false;
};
// The stamp `text` read so, with the ISO forms of parse_datetime unless it is a column's first;
// none when it does not read.
std::optional<data::Instant> read_stamp(std::string_view text, const StampReading& reading,
                                        bool iso_forms = true);
// Whether `text` is a stamp cut short while it was written: shorter than `whole`, a stamp of
// the same column, it reads once `whole`'s tail completes it, and it does not read alone, its
// last number was split (…09:46:4 of …09:46:40) or it is the date without the time. Such a stamp
// is never completed.
bool is_cut_stamp(std::string_view text, std::string_view whole, const StampReading& reading);
// `text` with its first fraction written after a colon given a dot.
std::string with_fraction_dot(std::string_view text);
// Whether a text column's stamps get that dot, in whatever format they are read: where its first
// value shows such a fraction.
bool needs_fraction_dot(const data::Column& text);

// How parse_datetime_series reads `text` (and the same arguments), stamp by stamp; none when no
// format reads every present value, or with `unread`, all but a few of them.
std::optional<StampReading> series_reading(const data::Column& text,
                                           const std::optional<std::string>& extra_format = {},
                                           UnreadTexts* unread = nullptr);

// Which of a day-first format and its month-first form reads a column of stamps, given them in
// file order. Month first is taken when it reads every stamp and day first does not (a typical
// year's stamps go back in either form), or when it reads them in time order and day first
// does not: the time going back, or a larger largest step (a regular log read day first never
// goes back, it jumps a month at each midnight). Day first stays otherwise, ties included (a
// European file over 1-5 February stays in February).
class DayOrMonthFirst {
 public:
  DayOrMonthFirst(std::string day_first, std::string month_first, bool fraction_dot);
  // The next stamp. One that a form does not read is no stamp for it when `cut_short` says so
  // (the last stamp of a file, cut while it was written).
  void add(std::string_view stamp,
           const std::function<bool(const StampReading&)>& cut_short = nullptr);
  // The next stamp as a read of the column in each form gave it: read day first and month
  // first (the same as `add` of its text, for stamps that both forms read).
  void add_read(const data::Instant& day_first, const data::Instant& month_first);
  // The next stamp, `stamp`, as each form read it: none where a form does not read it.
  void add_read(const std::optional<data::Instant>& day_first,
                const std::optional<data::Instant>& month_first, std::string_view stamp);
  // Whether month first can no longer be taken: the rest of the stamps need not be given.
  bool day_first_stays() const;
  // Whether a stamp did not read day first: month first is then taken if it reads every stamp.
  bool day_first_unread() const { return !day_.reads; }
  // An empty one for a later part of the same column, given its stamps apart (on another
  // thread), then joined to this one.
  DayOrMonthFirst later_part() const;
  // Takes the stamps `later` (a later_part) was given as if they had been given here after
  // those given so far, of which there is at least one.
  void join(const DayOrMonthFirst& later);
  // Month first, with why day first was not taken ("read day first, time goes back"); none when
  // day first stays.
  struct MonthFirst {
    std::string format;
    std::string why;
  };
  std::optional<MonthFirst> month_first() const;
  // The day-first format where day first stays as the tie-break alone: both forms read every
  // stamp in time order by the same largest step, at other instants (03/11/2026 on one day: 3
  // November or 11 March). None otherwise.
  std::optional<std::string> either_way() const;
  // Month first, the form `format`, where day first does not read `stamp`.
  static MonthFirst day_first_unread(std::string format, std::string_view stamp);
  // Month first, the form `format`, where it leaves `month_first_unread` stamps unread and day
  // first more, `day_first_unread` (two exports appended in the two orders).
  static MonthFirst fewer_unread(std::string format, std::size_t day_first_unread,
                                 std::size_t month_first_unread);
  // Two exports appended in the two orders: of a column whose stamps `taken` leaves
  // `taken_unread` of without a time, the most that its other order, the format `other`, may
  // leave and be taken instead, as the order that leaves fewer rows without a time (day first
  // where both leave as many); none where it can be taken for no count. Every loader weighs the
  // two orders so, over every stamp of the column.
  static std::optional<std::size_t> most_unread_of_other_order(std::string_view other,
                                                               std::size_t taken_unread);

 private:
  struct Form {
    StampReading reading;
    bool reads = true;
    bool in_order = true;
    std::optional<data::Instant> first, last;
    std::int64_t largest_step = 0;  // in microseconds
  };
  void add_to(Form& form, std::string_view stamp,
              const std::function<bool(const StampReading&)>& cut_short);
  static void take(Form& form, const data::Instant& instant);
  static void join_form(Form& form, const Form& later);
  Form day_, month_;
  std::string unread_;  // the first stamp day first does not read
  bool first_ = true;
};

// A column of stamps written in two orders of day and month (two exports appended, one day
// first, the other month first), each part read in the order its stamps show. A stamp that
// reads in one order only fixes that order for its part; stamps that read either way take the
// order of the part they stand in; between the last stamp that fixes one order and the first
// that fixes the other, the part changes where the time runs on with the fewest steps back.
class DateOrderParts {
 public:
  struct Part {
    std::size_t first_row;  // of the column
    StampReading reading;
  };
  // Finds the parts of a text column given window by window, in row order, holding only the
  // text of the stamps that read either way since the last that fixed an order: a column read
  // from a file is never held whole.
  class Finder {
   public:
    Finder(StampReading taken, StampReading other);
    // The column's next rows.
    void add(const data::Column& text);
    // The parts of the rows given, as of() finds them.
    std::optional<DateOrderParts> parts() &&;

   private:
    const StampReading& day_first() const;
    StampReading taken_, other_;
    bool taken_day_first_;
    std::vector<Part> parts_;
    std::size_t rows_ = 0;                 // given so far
    std::optional<std::size_t> last_;      // row of the last stamp that fixed an order
    bool last_taken_ = false;              // whether that stamp read in `taken` alone
    std::string last_text_;                // and its text
    std::vector<std::size_t> either_way_;  // rows read either way since it (or the first row)
    data::StringValues either_way_text_;   // and their texts
  };
  // The parts of the text column `text` read in `taken` or in `other`, its day and month the
  // other way round; none where no stamp reads in `other` alone (the column reads in one
  // order). Every present stamp is read in both: called only where `other` reads a stamp that
  // `taken` leaves without a time.
  static std::optional<DateOrderParts> of(const data::Column& text, const StampReading& taken,
                                          const StampReading& other);
  // A walk over the parts, row by row: each part's reading, and where the next part starts (the
  // column's size past the last).
  using Cursor = data::RowPartCursor<Part>;
  Cursor cursor() const { return Cursor(parts_, rows_); }
  // The rows of the part after the one that holds `row` start at next_part_after(row); the
  // column's size past the last.
  std::size_t next_part_after(std::size_t row) const;
  // `text` (the column given to `of`) read part by part, a present stamp that its part's
  // reading does not read left null and counted in `unread`.
  data::ColumnPtr read(const data::Column& text, UnreadTexts& unread) const;
  const std::vector<Part>& parts() const { return parts_; }

 private:
  std::vector<Part> parts_;  // two at least, the first from row 0
  std::size_t rows_ = 0;
};
// What a load tells of a column read in two orders: "the dates of '<column>' were read in two
// orders: day first (<format>) up to data row 99990 and month first (<format>) from data row
// 99991".
std::string two_orders_note(std::string_view column, const DateOrderParts& parts);

// What a load tells when a column's dates were read month first: "<file>: the dates of '<column>'
// were read month first (<format>): <why>".
std::string month_first_warning(std::string_view file_name, std::string_view column,
                                const DayOrMonthFirst::MonthFirst& taken);
// What a load tells when a column's dates were read day first as the tie-break alone
// (DayOrMonthFirst::either_way): "<file>: every date of '<column>' reads either way; read day
// first (<format>)"; either_way_note without the file.
std::string either_way_warning(std::string_view file_name, std::string_view column,
                               std::string_view day_first);
std::string either_way_note(std::string_view column, std::string_view day_first);

// The forms of a date and time the program knows beside the preference formats that may read
// `text`, in the order they are tried: each date form with each separator and time of day, then
// each date alone. Only those whose date and separator read its start (may_read) are given.
std::vector<const std::string*> candidate_forms(std::string_view text);
// The forms a stamp `text` may be written in: `extra_format` when given, the preference formats,
// then candidate_forms.
std::vector<std::string> known_forms(std::string_view text,
                                     const std::optional<std::string>& extra_format = {});

// The forms of a time of day, in the order they are tried: those of a date-time's clock after
// its date, and those of a column of times of day beside a column of dates.
const std::vector<std::string>& time_of_day_formats();
// A text read as a time of day in form after form (each one of time_of_day_formats). `in` gives
// the time of day that the whole text writes in `format`, in nanoseconds from midnight UTC: an
// offset or zone moves it (00:30+01:00 is -30 min), 24:00 is the end of the day and a leap
// second the next minute; an interval of the day, two times in the form with " to ", an en dash
// or a hyphen between them (00:00 - 00:15), as its start, where the form holds no hyphen. None
// when it does not read so. The interval is split once, where a form first asks for it.
class TimeOfDayText {
 public:
  explicit TimeOfDayText(std::string_view text) : text_(text) {}
  std::optional<std::int64_t> in(std::string_view format);

 private:
  std::string_view text_;
  std::optional<std::optional<std::pair<std::string_view, std::string_view>>> parts_;
};
// The start and the end of `text` split as an interval of the day is, at " to ", else at its
// first en dash, else at its first hyphen, each stripped of blanks; none where it holds none or
// a part is empty.
std::optional<std::pair<std::string_view, std::string_view>> day_interval_parts(
    std::string_view text);

// True when the first value reads with exactly `format` and every other with it or its ISO
// forms.
bool parses_with(const std::vector<std::string>& values, std::string_view format);

}  // namespace trazzo::loaders
