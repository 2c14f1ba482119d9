#include "loaders/column_kinds.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <tbb/parallel_for.h>

#include "core/strings.hpp"
#include "loaders/dates_with_times_of_day.hpp"
#include "loaders/lazy_table.hpp"
#include "loaders/notifications.hpp"
#include "loaders/time_column.hpp"

namespace trazzo::loaders {

namespace {

using Of = data::TimeKind::Of;

constexpr double late_evening_seconds = 23 * 3600;
constexpr double seconds_per_day = 24 * 3600;

// Whether the cells that no clock reads make the column `text`, read as times of day into
// `clocks`, a column of durations: durations of `past` seconds or more that run on as
// runs_past_a_day has it, one right after a clock at 23:00 or later being after a late evening.
// Looked at from `from`, the first cell that no clock reads.
bool cells_run_past_a_day(const data::Column& text, const data::Column& clocks, std::size_t from,
                          double past) {
  const std::span<const double> seconds = clocks.float64();
  // Whether the last cell that holds something is a clock at 23:00 or later.
  bool late_evening = false;
  for (std::size_t before = from; before-- > 0;)
    if (clocks.is_valid(before)) {
      late_evening = seconds[before] >= late_evening_seconds;
      break;
    }
  std::size_t past_a_day = 0;
  for (std::size_t row = from; row < text.size(); ++row) {
    if (clocks.is_valid(row)) {
      late_evening = seconds[row] >= late_evening_seconds;
      continue;
    }
    if (!text.is_valid(row)) continue;
    const std::string_view cell = core::trim(text.strings()[row]);
    if (cell.empty()) continue;
    const auto seconds = duration_text_seconds(cell);
    if (seconds && *seconds >= past && runs_past_a_day(++past_a_day, late_evening ? 1 : 0))
      return true;
    late_evening = false;
  }
  return false;
}

// Counts the cell `text` of row `row` among `cells`, keeping the first.
void count_cell(UnreadTexts& cells, std::size_t row, std::string_view text) {
  if (cells.count++ == 0) {
    cells.first_row = row;
    cells.first_text = std::string(text);
  }
}

// Adds the cells counted in one block of rows to those of the whole column.
void add_cells(UnreadTexts* whole, UnreadTexts&& block) {
  if (!whole || block.count == 0) return;
  if (whole->count == 0 || block.first_row < whole->first_row) {
    whole->first_row = block.first_row;
    whole->first_text = std::move(block.first_text);
  }
  whole->count += block.count;
}

// Whether the seconds of the day `clocks`, after a cell of 24:00 or later, come back under a day,
// as a clock that ends its days at 24:00 begins the next: an elapsed time runs on.
bool comes_back_within_a_day(const data::Column& clocks) {
  const std::span<const double> seconds = clocks.float64();
  bool after_end_of_day = false;
  for (std::size_t row = 0; row < clocks.size(); ++row) {
    if (!clocks.is_valid(row)) continue;
    if (seconds[row] >= seconds_per_day)
      after_end_of_day = true;
    else if (after_end_of_day)
      return true;
  }
  return false;
}

// A lone cell past a day stands out as a bad cell of a clock only among this many clocks; among
// fewer (a short column of durations, as an export writes one) it is a duration like the rest.
constexpr std::size_t clocks_a_bad_cell_stands_among = 100;

// Whether the column of seconds of the day `clocks` holds too few clocks for one cell that no
// clock reads, `unfit`, to be a bad cell among them, where that cell reads as a duration.
bool a_duration_among_few_clocks(const data::Column& clocks, const UnreadTexts& unfit) {
  if (unfit.count != 1 || !duration_text_seconds(core::trim(unfit.first_text))) return false;
  std::size_t read = 0;
  for (std::size_t row = 0; row < clocks.size() && read < clocks_a_bad_cell_stands_among; ++row)
    read += clocks.is_valid(row) ? 1 : 0;
  return read < clocks_a_bad_cell_stands_among;
}

}  // namespace

bool runs_past_a_day(std::size_t past_a_day, std::size_t after_a_late_evening) {
  return past_a_day >= 2 || after_a_late_evening > 0;
}

TimeJoin time_join(SampleKinds& kinds, const std::vector<std::string>& names,
                   const LaterCells& later, const WholeColumn& whole) {
  const data::Dataset& sample = kinds.sample();
  std::optional<std::string> read_whole;
  const auto parts = time_parts(kinds, later,
                                whole ? WholeColumn([&](const std::string& column) {
                                  data::ColumnPtr cells = whole(column);
                                  if (cells) read_whole = column;
                                  return cells;
                                })
                                      : WholeColumn());
  TimeJoin join = parts ? time_join(sample, names, *parts) : TimeJoin{};
  // The times read whole and then not joined are durations.
  if (!parts || parts->calendar()) join.durations_beside_dates = std::move(read_whole);
  return join;
}

namespace {

// `sample` with its columns `durations` as plain numbers, which no join takes as times of day.
data::Dataset with_durations_as_numbers(const data::Dataset& sample,
                                        const std::vector<std::string>& durations) {
  std::vector<data::Field> fields = sample.fields();
  for (data::Field& field : fields)
    if (field.column->type() == data::DataType::Float64 &&
        std::find(durations.begin(), durations.end(), field.name) != durations.end()) {
      const std::span<const double> seconds = field.column->float64();
      field.column = data::make_column(std::vector<double>(seconds.begin(), seconds.end()),
                                       field.column->validity());
    }
  return data::Dataset(std::move(fields));
}

// What a load tells of the column at `at` among the table's columns `names`, of elapsed-time
// cells, `past_a_clock` the first that shows more than a clock does, not joined to the dates
// before it.
std::string elapsed_not_joined_note(const std::vector<std::string>& names, std::size_t at,
                                    const ElapsedCell& past_a_clock) {
  const double seconds = past_a_clock.seconds;
  const char* past = seconds >= 0 && seconds < 3'600    ? "a minute"
                     : seconds >= 0 && seconds < 86'400 ? "an hour"
                                                        : "a day";
  return fmt::format(
      "'{}' holds elapsed times past {} ('{}'): read as seconds, not joined to the dates of '{}'",
      column_label(names[at], at), past, past_a_clock.text, column_label(names[at - 1], at - 1));
}

}  // namespace

TimeJoin time_join(const data::Dataset& sample, const std::vector<std::string>& names,
                   const LaterCells& later, const WholeColumn& whole, const FileTypes& types) {
  const data::Dataset typed =
      types.durations.empty() ? sample : with_durations_as_numbers(sample, types.durations);
  SampleKinds kinds(typed);
  TimeJoin join = time_join(kinds, names, later, whole);
  // Times of day typed as elapsed times alone, one of them past what a clock shows, are
  // durations; among time cells, or all within a clock, they are times of day.
  if (!join.parts || join.parts->calendar() || !types.elapsed_past_a_clock) return join;
  const std::size_t times = join.parts->first + 1;
  if (const auto past_a_clock = types.elapsed_past_a_clock(times)) {
    join.not_joined = elapsed_not_joined_note(names, times, *past_a_clock);
    join.parts.reset();
    join.time = {};
  }
  return join;
}

TimeJoin time_join(const data::Dataset& sample, const std::vector<std::string>& names,
                   TimeParts parts) {
  return {parts, joined_time(names, parts, sample), std::nullopt, {}};
}

DataColumnKinds data_column_kinds(SampleKinds& sample, const std::optional<std::string>& time,
                                  const LaterCells& later,
                                  const std::optional<std::string>& durations_beside_dates) {
  DataColumnKinds kinds;
  kinds.later_pairs = later_date_time_pairs(sample, time);
  kinds.text_durations = text_durations_of(sample, time, kinds.later_pairs, later);
  if (durations_beside_dates) kinds.text_durations.read_as_durations(*durations_beside_dates);
  return kinds;
}

DataColumnKinds data_column_kinds(const data::Dataset& sample,
                                  const std::optional<std::string>& time, const LaterCells& later,
                                  const std::optional<std::string>& durations_beside_dates) {
  SampleKinds kinds(sample);
  return data_column_kinds(kinds, time, later, durations_beside_dates);
}

data::Dataset with_data_column_kinds(const data::Dataset& table, DataColumnKinds& kinds) {
  return with_later_pairs_joined(with_text_durations_read(table, kinds.text_durations),
                                 kinds.later_pairs);
}

void read_data_column_kinds(std::vector<LazyColumn>& columns, const DataColumnKinds& kinds,
                            const std::optional<std::string>& time) {
  join_later_pairs(columns, kinds.later_pairs);
  const TextDurations& found = kinds.text_durations;
  if (found.columns.empty()) return;
  std::erase_if(columns, [&](const LazyColumn& column) {
    return column.source && column.source != time && found.left_out(*column.source);
  });
  for (LazyColumn& column : columns)
    if (column.source && column.source != time) column.text_times = found.kind_of(*column.source);
}

namespace {

// Reads the cells of the text column `text` as text_seconds does, into `seconds` and `validity`
// (one a row, NaN and 0 where a cell holds none) where they are given, else counting alone.
void read_text_cells(const data::Column& text, const data::TimeKind& kind, UnreadTexts* unfit,
                     UnreadTexts* end_of_day, double* seconds, std::uint8_t* validity) {
  const bool times_of_day = kind.of == Of::TimeOfDay;
  std::mutex counted_mutex;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, text.size(), std::size_t{1} << 14),
                    [&](const tbb::blocked_range<std::size_t>& rows) {
                      TimeOfDayReader clock;
                      UnreadTexts missed, last_hour;
                      for (std::size_t r = rows.begin(); r < rows.end(); ++r) {
                        if (!text.is_valid(r)) continue;
                        const std::string_view cell = core::trim(text.strings()[r]);
                        std::optional<double> value;
                        if (times_of_day) {
                          // The count divided, as a Parquet TIME's is: the same bits.
                          if (const auto nanos = clock.nanos(cell))
                            value = static_cast<double>(*nanos) / 1e9;
                          else
                            value = end_of_day_seconds(cell);
                          if (value && *value >= seconds_per_day && end_of_day_seconds(cell))
                            count_cell(last_hour, r, cell);
                        } else if (!(value = duration_text_seconds(cell))) {
                          if (const auto micros = clock(cell))
                            value = static_cast<double>(*micros) / 1e6;
                        }
                        if (!value) {
                          if (!cell.empty()) count_cell(missed, r, cell);
                          continue;
                        }
                        if (!seconds) continue;
                        seconds[r] = *value;
                        validity[r] = 1;
                      }
                      if ((!unfit || missed.count == 0) && (!end_of_day || last_hour.count == 0))
                        return;
                      std::lock_guard lock(counted_mutex);
                      add_cells(unfit, std::move(missed));
                      add_cells(end_of_day, std::move(last_hour));
                    });
}

}  // namespace

data::ColumnPtr text_seconds(const data::Column& text, const data::TimeKind& kind,
                             UnreadTexts* unfit, UnreadTexts* end_of_day) {
  std::vector<double> seconds(text.size(), NAN);
  data::Validity validity(text.size(), 0);
  read_text_cells(text, kind, unfit, end_of_day, seconds.data(), validity.data());
  return data::make_column(std::move(seconds), std::move(validity), data::Measure::Seconds, kind);
}

namespace {

// Whether the cells of the text column `rows` run past a day as text_runs_past takes them.
bool rows_run_past(const data::Column& rows, double past) {
  UnreadTexts not_clocks;
  const data::ColumnPtr clocks = text_seconds(rows, {.of = Of::TimeOfDay}, &not_clocks);
  return not_clocks.count > 0 && cells_run_past_a_day(rows, *clocks, not_clocks.first_row, past);
}

// Whether the first rows of the text column `text` already run past a day, which the whole column
// then does: an elapsed time passes a day early on, most within a thousand rows, so that the
// other rows need no read as times of day.
bool first_rows_run_past(const data::Column& text, double past) {
  for (const std::size_t first_rows : {std::size_t{1} << 10, std::size_t{1} << 16})
    if (text.size() > 2 * first_rows && rows_run_past(*text.slice(0, first_rows), past))
      return true;
  return false;
}

}  // namespace

TextTimes read_text_times(const data::Column& text, const data::TimeKind& first_rows_kind) {
  TextTimes read{nullptr, first_rows_kind, {}, {}};
  const data::TimeKind durations{.of = Of::Duration, .unit = first_rows_kind.unit};
  if (first_rows_kind.of == Of::TimeOfDay && first_rows_run_past(text, -INFINITY)) {
    read.kind = durations;
    read.seconds = text_seconds(text, read.kind, &read.unfit);
    return read;
  }
  read.seconds = text_seconds(text, first_rows_kind, &read.unfit, &read.end_of_day);
  if (first_rows_kind.of != Of::TimeOfDay) return read;
  const bool elapsed =
      (read.unfit.count > 0 &&
       (cells_run_past_a_day(text, *read.seconds, read.unfit.first_row, -INFINITY) ||
        a_duration_among_few_clocks(*read.seconds, read.unfit))) ||
      (read.end_of_day.count >= 2 && !comes_back_within_a_day(*read.seconds));
  if (!elapsed) return read;
  read.kind = durations;
  read.unfit = {};
  read.end_of_day = {};
  read.seconds = text_seconds(text, read.kind, &read.unfit);
  return read;
}

std::unique_ptr<TextTimesAsTheyCome> TextTimesAsTheyCome::of_first_window(
    const data::Column& first_window, const data::TimeKind& first_rows_kind) {
  if (first_rows_kind.of != Of::TimeOfDay || !first_rows_run_past(first_window, -INFINITY))
    return nullptr;
  return std::make_unique<TextTimesAsTheyCome>(
      data::TimeKind{.of = Of::Duration, .unit = first_rows_kind.unit});
}

void TextTimesAsTheyCome::add(data::ColumnPtr window) {
  const std::size_t rows_before = rows_;
  rows_ += window->size();
  reads_.run([this, window = std::move(window), rows_before] {
    UnreadTexts unfit;
    read_text_cells(*window, kind_, &unfit, nullptr, nullptr, nullptr);
    unfit.first_row += rows_before;
    std::lock_guard lock(unfit_mutex_);
    add_cells(&unfit_, std::move(unfit));
  });
}

TextTimes TextTimesAsTheyCome::read() {
  reads_.wait();
  return {nullptr, kind_, std::move(unfit_), {}};
}

bool text_runs_past(const data::Column& text, double past) {
  return first_rows_run_past(text, past) || rows_run_past(text, past);
}

namespace {

// What a cell of the kind `kind` holds, as the notes name it.
std::string_view what_kind_holds(const data::TimeKind& kind) {
  switch (kind.of) {
    case Of::TimeOfDay:
      return "time of day";
    case Of::Date:
      return "date";
    case Of::DateTime:
      return "date and time";
    default:
      return "duration";
  }
}

}  // namespace

std::string unfit_cells_note(std::string_view name, const data::TimeKind& kind,
                             const UnreadTexts& unfit) {
  if (unfit.count == 0) return {};
  return fmt::format("{} cell(s) of {} that hold no {} left blank, the first '{}' at data row {}",
                     unfit.count, quoted_names({std::string(name)}), what_kind_holds(kind),
                     unfit.first_text, unfit.first_row + 1);
}

std::string end_of_day_note(std::string_view name, const UnreadTexts& end_of_day) {
  if (end_of_day.count == 0) return {};
  return fmt::format(
      "{} cell(s) of {} from 24:00:00 to 24:59:59, a clock that ends its days at 24:00, read as "
      "seconds of the day they end, the first '{}' at data row {}",
      end_of_day.count, quoted_names({std::string(name)}), end_of_day.first_text,
      end_of_day.first_row + 1);
}

std::string text_times_note(std::string_view name, const data::TimeKind& first_rows_kind,
                            const TextTimes& read) {
  std::vector<std::string> notes;
  if (read.kind != first_rows_kind && read.kind.of == Of::Duration)
    notes.push_back(fmt::format("column(s) {} of durations read as seconds",
                                quoted_names({std::string(name)})));
  if (std::string unfit = unfit_cells_note(name, read.kind, read.unfit); !unfit.empty())
    notes.push_back(std::move(unfit));
  if (std::string late = end_of_day_note(name, read.end_of_day); !late.empty())
    notes.push_back(std::move(late));
  return fmt::format("{}", fmt::join(notes, "; "));
}

TextTimesOnDemand::TextTimesOnDemand(std::string name, data::TimeKind first_rows_kind,
                                     std::function<void(const std::string& note)> tell,
                                     const TextTimes* read_at_open)
    : name_(std::move(name)), first_rows_kind_(first_rows_kind), tell_(std::move(tell)) {
  if (!read_at_open) return;
  kind_ = read_at_open->kind;
  note_due_ = text_times_note(name_, first_rows_kind_, *read_at_open);
}

data::TimeKind TextTimesOnDemand::decided(const TextTimes& read) const {
  {
    std::lock_guard lock(mutex_);
    if (kind_) return *kind_;
    kind_ = read.kind;
  }
  if (const std::string note = text_times_note(name_, first_rows_kind_, read);
      !note.empty() && tell_)
    tell_(note);
  return read.kind;
}

data::ColumnPtr TextTimesOnDemand::seconds(
    const data::Column& cells, bool every_row,
    const std::function<data::ColumnPtr()>& whole_column) const {
  std::optional<data::TimeKind> kind;
  std::string note;
  {
    std::lock_guard lock(mutex_);
    kind = kind_;
    note = std::exchange(note_due_, {});
  }
  if (!note.empty() && tell_) tell_(note);
  if (kind) return text_seconds(cells, *kind);
  if (every_row) {
    TextTimes read = read_text_times(cells, first_rows_kind_);
    decided(read);
    return std::move(read.seconds);
  }
  // Durations stay durations whatever the rest of the column holds (read_text_times): some rows
  // are read alone, the cells left blank told by the first read of every row.
  if (first_rows_kind_.of != Of::TimeOfDay) return text_seconds(cells, first_rows_kind_);
  // Read outside the lock: a read of every row asked for meanwhile decides as well.
  return text_seconds(cells, decided(read_text_times(*whole_column(), first_rows_kind_)));
}

data::Dataset row_instants(const std::vector<data::Field>& fields,
                           const std::optional<std::string>& time,
                           const std::optional<std::string>& time_format) {
  std::vector<data::Field> instants;
  for (const data::Field& field : fields) {
    const bool is_time = field.name == time;
    if (field.column->type() == data::DataType::Datetime) {
      instants.insert(is_time ? instants.begin() : instants.end(),
                      {field.name, field.column->slice(0, SAMPLE_ROWS)});
    } else if (is_time && field.column->type() == data::DataType::String) {
      try {
        UnreadTexts unread;  // a stamp that does not read dates nothing
        instants.insert(instants.begin(),
                        {field.name, parse_datetime_series(*field.column->slice(0, SAMPLE_ROWS),
                                                           time_format, &unread)});
      } catch (const TimeParseError&) {
      }
    }
  }
  return data::Dataset(std::move(instants));
}

namespace {

// Whether some date of the text column `dates` falls on another day read month first than day
// first, so that choosing between the two orders changes what is read.
bool orders_differ(const data::Column& dates, const std::string& day_first,
                   const std::string& month_first) {
  for (std::size_t row = 0; dates.type() == data::DataType::String && row < dates.size(); ++row) {
    if (!dates.is_valid(row)) continue;
    const std::string_view cell = core::trim(dates.strings()[row]);
    const auto day = parse_datetime(cell, day_first, true);
    const auto month = parse_datetime(cell, month_first, true);
    if (day && month && *day != *month) return true;
  }
  return false;
}

}  // namespace

DataDateOrder data_date_order(std::string_view name, const data::Column& cells,
                              const DataFormats& formats, bool time_month_first,
                              const std::function<data::Dataset()>& beside) {
  const std::string& day_first = *formats.format;
  const std::string& month_first = *formats.month_first;
  if (time_month_first) return {month_first, day_first_form(month_first), {}, {}};
  if (month_first == day_first) return {day_first, std::nullopt, {}, {}};
  // Read day first, a cell further down that reads only month first is read so.
  if (!orders_differ(cells, day_first, month_first)) return {day_first, month_first, {}, {}};
  const std::string later_month_first =
      fmt::format("; a date further down that reads only month first is read so ({})", month_first);
  const std::string read_day_first =
      fmt::format("the dates of '{}' read either way were read day first ({})", name, day_first);
  std::optional<std::string> disagreeing;
  const data::Dataset instants_beside = beside ? beside() : data::Dataset();
  for (const data::Field& field : instants_beside.fields()) {
    const data::Column& instants = *field.column;
    std::size_t day_agrees = 0, month_agrees = 0;
    for (std::size_t row = 0; row < cells.size() && row < instants.size(); ++row) {
      if (!cells.is_valid(row) || !instants.is_valid(row)) continue;
      const std::string_view cell = core::trim(cells.strings()[row]);
      const auto as_day_first = parse_datetime(cell, day_first, true);
      const auto as_month_first = parse_datetime(cell, month_first, true);
      if (!as_day_first || !as_month_first) continue;
      const auto day = data::day_of(instants.datetime_values().micros[row]);
      day_agrees += data::day_of(as_day_first->micros) == day;
      month_agrees += data::day_of(as_month_first->micros) == day;
    }
    if (day_agrees == month_agrees) {
      if (day_agrees == 0 && !disagreeing) disagreeing = field.name;
      continue;
    }
    const bool month = month_agrees > day_agrees;
    const std::string as_beside = fmt::format(", as '{}' dates its rows", clean_name(field.name));
    if (month)
      return {month_first,
              day_first,
              fmt::format("every date of '{}' reads either way; read month first ({}){}", name,
                          month_first, as_beside),
              {}};
    return {day_first, month_first,
            fmt::format("every date of '{}' reads either way; read day first ({}){}{}", name,
                        day_first, as_beside, later_month_first),
            read_day_first + as_beside};
  }
  std::string beside_in_neither;
  if (disagreeing)
    beside_in_neither =
        fmt::format("; '{}' dates its rows in neither order", clean_name(*disagreeing));
  return {day_first, month_first,
          either_way_note(name, day_first) + beside_in_neither + later_month_first,
          read_day_first + beside_in_neither};
}

std::string DataDateOrder::note_after_read(const UnreadTexts& read_otherwise) const {
  if (read_otherwise.count == 0 || read_day_first.empty()) return note;
  return fmt::format(
      "{}; {} date(s) further down that read only month first were read so ({}), the first '{}' "
      "at data row {}",
      read_day_first, read_otherwise.count, otherwise.value_or(""), read_otherwise.first_text,
      read_otherwise.first_row + 1);
}

}  // namespace trazzo::loaders
