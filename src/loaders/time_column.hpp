#pragma once
// Which column of a generic table (CSV, Parquet, an Excel sheet) is time: the answer record,
// detection on a small sample of the table, and the resolver through which a loader asks.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "data/dataset.hpp"
#include "loaders/datetime_text.hpp"

namespace trazzo::loaders {

class BaseFileLoader;

// Which column to use as time. No column means the row number; skip means "do not load".
struct TimeChoice {
  TimeChoice() = default;
  TimeChoice(std::optional<std::string> column,
             std::optional<std::string> datetime_format = std::nullopt, bool skip = false)
      : column(std::move(column)), datetime_format(std::move(datetime_format)), skip(skip) {}

  std::optional<std::string> column;
  std::optional<std::string> datetime_format;
  bool skip = false;

  bool operator==(const TimeChoice&) const = default;
  // "TimeChoice(column='Time', datetime_format=None, skip=False)"
  std::string describe() const;
};

inline const TimeChoice SKIP{std::nullopt, std::nullopt, true};

// Rows from the start of a table that form its sample.
inline constexpr std::size_t SAMPLE_ROWS = 200;
// Columns after the first that detection looks at.
inline constexpr std::size_t RIVAL_SCAN_COLUMNS = 64;

enum class ColumnKind { datetime, numeric, text, empty };

// The name as the user sees it: blanks, then double quotes, then blanks stripped, once each.
std::string clean_name(std::string_view name);
// A column's name as the user reads it: its clean name, or "(unnamed N)" for the N-th column
// (from 1 at `position` 0) when that is empty.
std::string column_label(std::string_view name, std::size_t position);
// `name` itself when it is a column, else the first column whose clean name matches.
std::optional<std::string> find_column(const std::vector<std::string>& columns,
                                       std::string_view name);
bool looks_like_time_name(std::string_view name);
// Whether a names line's field names a time column where it could be no unit of time: Date,
// Time, Timestamp, but not s, sec or t, which a row of units under the names writes too.
bool names_time_not_unit(std::string_view name);
// Whether every name is a number: a table without a line of names, whose first row was read as
// its names.
bool names_are_numbers(const std::vector<std::string>& names);
// The name of a table's column read without a line of names, by its place `column` (from 0):
// column_1, column_2, ...
std::string name_by_place(std::size_t column);
// Whether the names are those of a table read without a line of names: column_1, column_2, ...
bool names_by_place(const std::vector<std::string>& names);
// What is told of a table whose first line (or row), numbers alone, was read as a row, its
// columns `names` named by their places: "holds numbers alone and was read as a row: ...".
std::string numbers_read_as_row(const std::vector<std::string>& names);

// The values that carry information: present values, texts stripped and empty ones dropped.
struct SampleValues {
  data::DataType type = data::DataType::String;
  std::vector<std::string> texts;  // String columns
  std::vector<double> numbers;     // numeric and Datetime columns (Datetime as microseconds)
  std::size_t size() const {
    return type == data::DataType::String ? texts.size() : numbers.size();
  }
};
SampleValues sample_values(const data::Column& column);
// Whether sample_values(column) would hold one, found without gathering them.
bool holds_sample_value(const data::Column& column);
// The values as numbers when every one is a number.
std::optional<std::vector<double>> sample_numbers(const SampleValues& values);

ColumnKind column_kind(const data::Column& column,
                       const std::optional<std::string>& fmt = std::nullopt);
bool is_increasing(const data::Column& column, bool strict = false);

// A sample column's values and their numbers, gathered once for the many questions asked of it.
struct ColumnLook {
  explicit ColumnLook(const data::Column& column);
  SampleValues values;
  std::optional<std::vector<double>> numbers;  // sample_numbers(values)
};

// What the columns of a table's sample hold, each decided once, when first asked: a column's
// look, its kind (column_kind) and whether it holds dates alone (holds_dates_only). Detection,
// the choice of the time column and the set-up of the reading ask the same columns the same
// questions: a set-up asks them of the kinds its detection filled (TimeColumnResolver::
// kinds_of). It reads the sample, which its holder keeps while it asks.
class SampleKinds {
 public:
  explicit SampleKinds(const data::Dataset& sample);
  const data::Dataset& sample() const { return *sample_; }
  const ColumnLook& look(std::size_t column);
  ColumnKind kind(std::size_t column);
  std::optional<bool> dates_only(std::size_t column);

 private:
  const data::Dataset* sample_;
  std::map<std::size_t, ColumnLook> looks_;
  std::vector<std::optional<ColumnKind>> kinds_;
  std::vector<std::optional<std::optional<bool>>> dates_only_;
};

// Whether `text` holds a date's shape somewhere: digits, a separator (- / . or a blank), up to
// nine letters or digits, a separator and digits (1/2/2024, 01-Jan-24); a month's name, a day
// and a year (Jan 5, 2024); or eight digits first (20240105). No format is tried on a first
// value without one.
bool looks_like_date(std::string_view text);
// The first candidate format that reads every value of a text column.
std::optional<std::string> detect_datetime_format(const data::Column& column);
// Every candidate format that reads every value of a text column, in the order of the guess.
std::vector<std::string> sample_formats(const data::Column& column);
// The month-first form of a day-first format of dates (%d/%m, %d-%m, %d.%m), else none.
std::optional<std::string> month_first_form(std::string_view format);
// The day-first form of a month-first date before its year (%m/%d/%Y: %d/%m/%Y), else none.
std::optional<std::string> day_first_form(std::string_view format);
// The format with the day and month of `format` the other way round: its month-first form, else
// its day-first form, else none.
std::optional<std::string> other_date_order(std::string_view format);
// The year-first form of a date whose two-digit year comes last (%d/%m/%y: %y/%m/%d), else none.
std::optional<std::string> year_first_form(std::string_view format);
// `reading` of a column of stamps with its two-digit year last, or its year-first form where
// the stamps, in file order, call for it by the rules that take month first over day first
// (DayOrMonthFirst); `reading` itself for other formats.
StampReading two_digit_year_order(const data::Column& stamps, StampReading reading);
// What a load tells of a time column whose `reading` has a two-digit year: the format, and
// the date that the first of `stamps` (present, stripped) written with a two-digit year reads
// as; none for another reading.
std::optional<std::string> two_digit_year_note(std::string_view column,
                                               const std::vector<std::string>& stamps,
                                               const StampReading& reading);
// Where `reading`, which reads the text column `first_rows`, is month first and its day-first
// form reads some of those stamps too: why they were read month first (the first stamp day
// first does not read); none otherwise.
std::optional<DayOrMonthFirst::MonthFirst> month_first_of_first_rows(const data::Column& first_rows,
                                                                     const StampReading& reading);
// The format a text time column's dates are read in where it is not the one that reads its
// `first_rows` (the `accepted` one first, as parse_datetime_series tries them), and where it is
// month first, why, told. Where that format is day first: its month-first form when the whole
// column's stamps call for it (DayOrMonthFirst), else each part in its own order where the
// column holds stamps that read month first alone (two exports appended in the two orders);
// where it is month first, each part in its own order where the column holds stamps that read
// day first alone, else month_first_of_first_rows. None otherwise. `whole_column` gives the
// column, in file order, and is called only for a format of day and month. Where day first
// stays as the tie-break alone, its format is given in `either_way`.
struct DateOrder {
  std::string format;
  std::optional<DayOrMonthFirst::MonthFirst> month_first;
  // Where the column holds two exports appended in the two orders: each part's (`format` that
  // of the first part's reading), told by two_orders_note.
  std::shared_ptr<const DateOrderParts> parts = nullptr;
};
std::optional<DateOrder> date_order_reading(const data::Column& first_rows,
                                            const std::function<data::ColumnPtr()>& whole_column,
                                            const std::optional<std::string>& accepted,
                                            std::optional<std::string>* either_way = nullptr);

// The formats of a sample text column holding no number (a data column of date-time text, or of
// dates alone), else none: `format` reads every present value of it: a preference format, else
// the first candidate form that reads them (ISO with a T). `month_first` is the month-first form
// of a day-first `format` where that reads them too, else `format`: beside a time axis whose
// dates were read month first, it reads them, one file writing its dates in one order, and
// elsewhere the order data_date_order takes. A cell further down that reads only in the other
// order is read so (CsvFrame::InstantColumn::otherwise): the column's own order where it shows it.
struct DataFormats {
  std::optional<std::string> format, month_first;
};
DataFormats datetime_data_formats(const data::Column& sample);
// The kind of time a data column of date-time text read in `format` holds, as its text shows
// it: dates alone where each present value of `sample` is its date alone, zoned where the
// format writes a zone's name; a date-time otherwise. Text holds no unit and its stamps may write a
// zone from any row on: the read gives the unit its values need (data::holding_values) and the
// zone its stamps write (zoned_where_read).
data::TimeKind text_time_kind(const data::Column& sample, const std::string& format);
// The unit of the times a sample of text writes: nanoseconds where a value writes more than six
// digits of its second, microseconds otherwise (text holds no unit).
data::TimeKind::Unit text_time_unit(const data::Column& sample);
// The kind of time of a time axis read from `time`, which an export writes again: that of its
// date-times; for text read in `format`, as stamps_read_in reads it, zoned where a stamp of the
// read (`zones`) wrote its zone, the read giving the unit.
data::TimeKind time_axis_kind(const data::Column& time, std::string_view format,
                              const data::StampZones& zones);
// The kind of time of stamps read in `format` whose text writes the unit and zone of `written`:
// dates where the format reads dates alone (every stamp it reads is a date), else `written`.
data::TimeKind stamps_read_in(std::string_view format, const data::TimeKind& written);

// The number a cell holds: text as it reads as a number, numbers as they are; none for a
// missing cell, text that is no number and date-times.
std::optional<double> number_at(const data::Column& column, std::size_t row);

// Where the plan's time column repeats its values while the column after it counts on within
// each and starts again when the time steps (a simulator monitor's `hour` and `t(sec)`: 0 900,
// 0 1800, 0 2700, 1 0, ...): what a load tells, for the rows of one time stack on one instant.
// Likewise where the plan's time column holds intervals, each read as its start (interval_note).
// Likewise where it is one of calendar columns (Year, Month, Day, Hour, Minute) that together
// give the time. Likewise where the row number is the time of a table whose only column is
// numbers that rise, which are read as the data.
std::optional<std::string> split_time_note(SampleKinds& sample, const TimeChoice& plan);
std::optional<std::string> split_time_note(const data::Dataset& sample, const TimeChoice& plan);

struct Detection {
  bool ok = false;
  TimeChoice suggestion;
  std::string reason;
  // Why the suggestion is only a guess, where it is a measurement whose values rise (its name
  // says nothing of time), after the first column's time in a form that is not read where that
  // is why; empty otherwise.
  std::string guess;
  // Why a load that cannot ask takes nothing, where the first column holds times in a form that
  // is not read and the measurement offered in its place is the only column of numbers, which
  // as the time would leave no data column; empty otherwise.
  std::string refusal;
};
// Whether the sample's first column can be used as time, else a suggestion and why to ask.
// A lone column of rising numbers is the data, with the row number as the time. The sample
// needs at least one column.
Detection detect(SampleKinds& sample);
Detection detect(const data::Dataset& sample);

// The plan for `choice` on this sample, or why it cannot be used.
struct Validation {
  std::optional<TimeChoice> plan;
  std::optional<std::string> why;
};
Validation validate_choice(SampleKinds& sample, const TimeChoice& choice);
Validation validate_choice(const data::Dataset& sample, const TimeChoice& choice);

// The time column of a file couldn't be determined: ask the user. A load that meets it ends
// there and hands it back (LoadOutcome); the load after the answer starts again.
class TimeColumnRequired {
 public:
  TimeColumnRequired(const BaseFileLoader& loader, std::optional<std::string> key,
                     data::DatasetPtr sample, TimeChoice suggestion, std::string reason,
                     bool retry = false);

  const BaseFileLoader* loader;
  std::filesystem::path file_path;
  std::optional<std::string> key;  // the sheet of a workbook; none for single-table files
  data::DatasetPtr sample;
  TimeChoice suggestion;
  std::string reason;
  bool retry = false;
  // Why the suggestion is only a guess (Detection::guess): said beside the question, and told
  // when an unattended load takes it.
  std::string guess;
  // Why a load that cannot ask takes nothing (Detection::refusal).
  std::string refusal;
  // What the loader found of the file that bears on the choice (a title above its table): said
  // beside the question.
  std::string file_note;
};

// Per-loader state for choosing the time column.
class TimeColumnResolver {
 public:
  explicit TimeColumnResolver(const BaseFileLoader& loader) : loader_(&loader) {}

  // The time column to use for `sample`, or the question to ask; throws std::invalid_argument
  // "File has no columns" for a sample without columns.
  std::variant<TimeChoice, TimeColumnRequired> resolve(
      const data::DatasetPtr& sample, const std::optional<std::string>& key = std::nullopt);
  // The plan passed on the sample but not on the full file: the question to ask (again).
  TimeColumnRequired failed(const data::DatasetPtr& sample, const std::optional<std::string>& key,
                            const TimeChoice& plan, const std::string& error);

  std::map<std::optional<std::string>, TimeChoice> choices;
  std::optional<TimeChoice> fallback;

  // detect(*sample), kept for the sample last looked at while the date-time formats of the
  // preference stay as they were: the load after a question looks at the same sample again,
  // and a plan that fails on it once more.
  const Detection& detection_of(const data::DatasetPtr& sample);
  // The kinds of the columns of `sample` that the resolver decided, kept with its detection,
  // for the set-up of its reading to ask again.
  SampleKinds& kinds_of(const data::DatasetPtr& sample);
  // Takes the kinds of `sample`'s columns that were decided before it is looked at, to ask them,
  // not decide them again.
  void take_kinds(const data::DatasetPtr& sample, SampleKinds kinds);

 private:
  bool is_rejected(const std::optional<std::string>& key, const TimeChoice& plan) const;

  struct Looked {
    std::weak_ptr<const data::Dataset> sample;
    std::weak_ptr<const std::vector<std::string>> formats;
    std::optional<SampleKinds> kinds;
    std::optional<Detection> detection;
  };
  // What was decided of `sample`, anew where it is not the sample last looked at or the
  // preference's formats changed since.
  Looked& looked_at(const data::DatasetPtr& sample);
  Looked looked_;

  const BaseFileLoader* loader_;
  std::vector<std::pair<std::optional<std::string>, TimeChoice>> rejected_;
  std::string failure_reason_;
};

// The plan's column first, or a row-number column ("Row", else "__row__") in front.
data::Dataset move_time_first(const data::Dataset& table, const TimeChoice& plan);
// The name of the row-number column for a table with these names.
std::string row_number_name(const std::vector<std::string>& names);

// A sample column as absolute seconds (NaN for missing values; blank texts of a date column
// are dropped; NaN for the few stamps no format reads, where one reads all the others). Throws
// TimeParseError.
struct Seconds {
  std::vector<double> values;
  bool is_datetime = false;
  UnreadTexts unread;  // the stamps no format reads, the first one's row that of the column
};
Seconds to_seconds(const data::Column& column, std::string_view name,
                   const std::optional<std::string>& fmt = {});

}  // namespace trazzo::loaders
