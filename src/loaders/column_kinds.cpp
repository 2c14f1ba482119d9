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

// Counts the cell `text` of row `row` among `cells`, keeping the first.
void count_cell(UnreadTexts& cells, std::size_t row, std::string_view text) {
  if (cells.count++ == 0) {
    cells.first_row = row;
    cells.first_text = std::string(text);
  }
}

// Adds the cells counted in the rows after those of `cells`.
void add_cells(UnreadTexts& cells, UnreadTexts&& later) {
  if (cells.count == 0) {
    cells.first_row = later.first_row;
    cells.first_text = std::move(later.first_text);
  }
  cells.count += later.count;
}

// A lone cell past a day stands out as a bad cell of a clock only among this many clocks; among
// fewer (a short column of durations, as an export writes one) it is a duration like the rest.
constexpr std::size_t clocks_a_bad_cell_stands_among = 100;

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

// What a read of text times counts of their cells, in a block of rows or a whole column (rows
// counted from the column's first): the cells it leaves and, of a read of times of day, what
// decides whether the column is one of durations instead (text_times_of).
struct TextCellCounts {
  UnreadTexts unfit;               // cells that hold text the kind does not read
  UnreadTexts end_of_day;          // times of day from 24:00:00 to 24:59:59
  UnreadTexts unfit_as_durations;  // cells that hold neither a duration nor a time of day
  std::size_t clocks = 0;          // cells read as times of day
  // Cells that no clock reads and that hold a duration (of the `past` seconds or more that the
  // read asks for), and those of them right after a clock from 23:00 on.
  std::size_t past_a_day = 0;
  std::size_t past_a_day_after_a_late_evening = 0;
  // Whether the first cell that holds text is such a duration, which a clock from 23:00 on in the
  // rows before puts right after a late evening.
  bool opens_past_a_day = false;
  // Whether the last cell that holds text is a clock from 23:00 on; none where no cell holds text.
  std::optional<bool> closes_a_late_evening;
  std::optional<std::size_t> first_of_a_day;     // row of the first clock from 24:00 on
  std::optional<std::size_t> last_within_a_day;  // row of the last clock before 24:00
  // Of a read of times of day that keeps seconds, the few cells read as a clock that a duration
  // reads otherwise (a clock's end of day, a time finer than the microsecond), with their seconds
  // as a duration: rows counted from the read's first.
  std::vector<std::pair<std::size_t, double>> apart_as_durations;

  // Adds the counts of the rows right after these.
  void add(TextCellCounts&& later) {
    add_cells(unfit, std::move(later.unfit));
    add_cells(end_of_day, std::move(later.end_of_day));
    add_cells(unfit_as_durations, std::move(later.unfit_as_durations));
    clocks += later.clocks;
    past_a_day += later.past_a_day;
    past_a_day_after_a_late_evening +=
        later.past_a_day_after_a_late_evening +
        (closes_a_late_evening.value_or(false) && later.opens_past_a_day ? 1 : 0);
    if (!closes_a_late_evening) opens_past_a_day = later.opens_past_a_day;
    if (later.closes_a_late_evening) closes_a_late_evening = later.closes_a_late_evening;
    if (!first_of_a_day) first_of_a_day = later.first_of_a_day;
    if (later.last_within_a_day) last_within_a_day = later.last_within_a_day;
    apart_as_durations.insert(apart_as_durations.end(), later.apart_as_durations.begin(),
                              later.apart_as_durations.end());
  }
};

namespace {

// A text cell read as a duration, as text_seconds reads one: the duration it writes, else a time
// of day as its seconds from midnight, to the microsecond; NaN where it holds neither.
double duration_cell(std::string_view cell, TimeOfDayReader& clock) {
  if (const auto seconds = duration_text_seconds(cell)) return *seconds;
  if (const auto micros = clock(cell)) return static_cast<double>(*micros) / 1e6;
  return NAN;
}

// A read of the cells of the text column `text` of the kind `kind`, as text_seconds reads them,
// into `seconds` and `validity` (one a row, NaN and 0 where a cell holds none) where they are
// given, else counting alone; durations past a day are counted from `past` seconds on. A read
// of times of day that keeps seconds keeps what the column holds as durations as well, that the
// column is not read again where its counts make it durations: the duration of a cell no clock
// reads in its `seconds`, though not valid, and the clocks a duration reads otherwise in
// TextCellCounts::apart_as_durations (TextSeconds).
struct TextCellRead {
  const data::Column& text;
  const data::TimeKind& kind;
  double past;
  std::size_t first_row;  // of the column's, that of `text`'s first
  double* seconds = nullptr;
  std::uint8_t* validity = nullptr;

  TextCellCounts block(std::size_t begin, std::size_t end) const {
    TimeOfDayReader clock;
    TextCellCounts counts;
    double* const kept = seconds;
    std::uint8_t* const kept_valid = validity;
    const auto keep = [kept, kept_valid](std::size_t r, double value) {
      if (!kept) return;
      kept[r] = value;
      kept_valid[r] = 1;
    };
    const bool times_of_day = kind.of == Of::TimeOfDay;
    // Once the rows read so far run past a day, so does the column, whatever the rest holds
    // (runs_past_a_day only grows with its counts): where no seconds are kept, its other cells
    // are only counted as durations.
    bool as_durations = !times_of_day;
    // What every clock changes, kept out of `counts` while the cells are read: in registers.
    // `last_clock` is the seconds of the last cell that holds text, -inf where no clock reads it,
    // NaN before any; a row of none is no_row.
    constexpr std::size_t no_row = SIZE_MAX;
    std::size_t clocks = 0, first_of_a_day = no_row, last_within_a_day = no_row;
    double last_clock = NAN;
    std::size_t r = begin;
    for (; r < end && !as_durations; ++r) {
      if (!text.is_valid(r)) continue;
      const std::string_view cell = core::trim(text.strings()[r]);
      // The count divided, as a Parquet TIME's is: the same bits.
      const auto nanos = clock.nanos(cell);
      const double value =
          nanos ? static_cast<double>(*nanos) / 1e9 : end_of_day_seconds(cell).value_or(NAN);
      if (!std::isnan(value)) {
        keep(r, value);
        ++clocks;
        last_clock = value;
        if (value < seconds_per_day) {
          last_within_a_day = first_row + r;
        } else {
          if (first_of_a_day == no_row) first_of_a_day = first_row + r;
          if (end_of_day_seconds(cell)) count_cell(counts.end_of_day, first_row + r, cell);
        }
        // A clock in whole microseconds is the same seconds as a duration: the same number
        // divided, or read as the duration it writes to the same nearest double.
        if (!nanos || (kept && *nanos % 1000 != 0)) {
          const double duration = duration_cell(cell, clock);
          if (!nanos && std::isnan(duration))
            count_cell(counts.unfit_as_durations, first_row + r, cell);
          if (kept && duration != value) counts.apart_as_durations.emplace_back(r, duration);
        }
        continue;
      }
      if (cell.empty()) continue;
      count_cell(counts.unfit, first_row + r, cell);
      // No clock reads the cell: it holds a duration or nothing either kind reads.
      const auto duration = duration_text_seconds(cell);
      if (!duration) count_cell(counts.unfit_as_durations, first_row + r, cell);
      if (duration && kept) kept[r] = *duration;
      if (duration && *duration >= past) {
        ++counts.past_a_day;
        if (std::isnan(last_clock))
          counts.opens_past_a_day = true;
        else if (last_clock >= late_evening_seconds)
          ++counts.past_a_day_after_a_late_evening;
        as_durations =
            !kept && runs_past_a_day(counts.past_a_day, counts.past_a_day_after_a_late_evening);
      }
      last_clock = -INFINITY;
    }
    counts.clocks = clocks;
    if (!std::isnan(last_clock)) counts.closes_a_late_evening = last_clock >= late_evening_seconds;
    if (first_of_a_day != no_row) counts.first_of_a_day = first_of_a_day;
    if (last_within_a_day != no_row) counts.last_within_a_day = last_within_a_day;
    for (; r < end; ++r) {
      if (!text.is_valid(r)) continue;
      const std::string_view cell = core::trim(text.strings()[r]);
      if (const double value = duration_cell(cell, clock); !std::isnan(value))
        keep(r, value);
      else if (!cell.empty())
        count_cell(times_of_day ? counts.unfit_as_durations : counts.unfit, first_row + r, cell);
    }
    return counts;
  }
};

// Reads the cells of `text` as TextCellRead does, its rows counted from `first_row`, each block
// of rows on a core of its own, and adds up their counts in the blocks' order.
TextCellCounts read_text_cells(const data::Column& text, const data::TimeKind& kind, double past,
                               std::size_t first_row = 0, double* seconds = nullptr,
                               std::uint8_t* validity = nullptr) {
  constexpr std::size_t block_rows = std::size_t{1} << 14;
  const TextCellRead read{text, kind, past, first_row, seconds, validity};
  std::vector<TextCellCounts> blocks((text.size() + block_rows - 1) / block_rows);
  tbb::parallel_for(std::size_t{0}, blocks.size(), [&](std::size_t b) {
    blocks[b] = read.block(b * block_rows, std::min(text.size(), (b + 1) * block_rows));
  });
  TextCellCounts whole;
  for (TextCellCounts& block : blocks) whole.add(std::move(block));
  return whole;
}

// The text column `text` read as seconds of the kind `kind` (read_text_cells), its cells
// counted, made a column of that kind or, of times of day, of durations without a second read.
struct TextSeconds {
  std::vector<double> seconds;
  data::Validity validity;
  TextCellCounts counts;
  data::TimeKind kind;
  std::vector<std::pair<std::size_t, double>> apart_as_durations;  // taken from `counts`
  bool durations_in_blanks = false;  // whether a cell no clock reads keeps its duration

  TextSeconds(const data::Column& text, const data::TimeKind& kind)
      : seconds(text.size(), NAN), validity(text.size(), 0), kind(kind) {
    counts = read_text_cells(text, kind, -INFINITY, 0, seconds.data(), validity.data());
    apart_as_durations = std::move(counts.apart_as_durations);
    durations_in_blanks = kind.of == Of::TimeOfDay && counts.unfit.count > 0;
  }

  // The seconds as the kind `as` reads them: the kind read, or durations in place of times of
  // day. Takes the seconds.
  data::ColumnPtr column(const data::TimeKind& as) {
    if (as.of == Of::Duration && kind.of == Of::TimeOfDay) {
      for (std::size_t r = 0; r < seconds.size(); ++r) validity[r] = !std::isnan(seconds[r]);
      for (const auto& [r, duration] : apart_as_durations) {
        seconds[r] = duration;
        validity[r] = !std::isnan(duration);
      }
    } else if (durations_in_blanks) {
      for (std::size_t r = 0; r < seconds.size(); ++r)
        if (!validity[r]) seconds[r] = NAN;
    }
    return data::make_column(std::move(seconds), std::move(validity), data::Measure::Seconds, as);
  }
};

// The kind of a text column whose first rows read as `first_rows_kind`, as the counts of its
// cells call for, with the cells it leaves (no seconds). Times of day stay times of day unless
// their cells run past a day as an elapsed time does (runs_past_a_day), or one cell past a day
// stands among too few clocks to be a bad cell of one, or their cells from 24:00 on are not a
// clock's end of day: two or more, and the column never comes back under 24:00 after them.
TextTimes text_times_of(TextCellCounts&& counts, const data::TimeKind& first_rows_kind) {
  TextTimes read{nullptr, first_rows_kind, std::move(counts.unfit), std::move(counts.end_of_day)};
  if (first_rows_kind.of != Of::TimeOfDay) return read;
  const bool a_duration_among_few_clocks = read.unfit.count == 1 && counts.past_a_day == 1 &&
                                           counts.clocks < clocks_a_bad_cell_stands_among;
  const bool comes_back_within_a_day = counts.first_of_a_day && counts.last_within_a_day &&
                                       *counts.last_within_a_day > *counts.first_of_a_day;
  const bool elapsed =
      (read.unfit.count > 0 &&
       (runs_past_a_day(counts.past_a_day, counts.past_a_day_after_a_late_evening) ||
        a_duration_among_few_clocks)) ||
      (read.end_of_day.count >= 2 && !comes_back_within_a_day);
  if (!elapsed) return read;
  return {nullptr,
          {.of = Of::Duration, .unit = first_rows_kind.unit},
          std::move(counts.unfit_as_durations),
          {}};
}

}  // namespace

data::ColumnPtr text_seconds(const data::Column& text, const data::TimeKind& kind,
                             UnreadTexts* unfit, UnreadTexts* end_of_day) {
  TextSeconds read(text, kind);
  data::ColumnPtr seconds = read.column(kind);
  if (unfit) *unfit = std::move(read.counts.unfit);
  if (end_of_day) *end_of_day = std::move(read.counts.end_of_day);
  return seconds;
}

namespace {

// Whether the cells of the text column `rows` run past a day as text_runs_past takes them.
bool rows_run_past(const data::Column& rows, double past) {
  const TextCellCounts counts = read_text_cells(rows, {.of = Of::TimeOfDay}, past);
  return runs_past_a_day(counts.past_a_day, counts.past_a_day_after_a_late_evening);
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
  const data::TimeKind durations{.of = Of::Duration, .unit = first_rows_kind.unit};
  if (first_rows_kind.of == Of::TimeOfDay && first_rows_run_past(text, -INFINITY)) {
    TextTimes read{nullptr, durations, {}, {}};
    read.seconds = text_seconds(text, durations, &read.unfit);
    return read;
  }
  TextSeconds cells(text, first_rows_kind);
  TextTimes read = text_times_of(std::move(cells.counts), first_rows_kind);
  read.seconds = cells.column(read.kind);
  return read;
}

TextTimesAsTheyCome::TextTimesAsTheyCome(const data::TimeKind& first_rows_kind)
    : first_rows_kind_(first_rows_kind) {}

TextTimesAsTheyCome::~TextTimesAsTheyCome() = default;

void TextTimesAsTheyCome::add(data::ColumnPtr window) {
  const std::size_t first_row = rows_;
  rows_ += window->size();
  TextCellCounts& counts = *windows_.emplace_back(std::make_unique<TextCellCounts>());
  reads_.run([this, window = std::move(window), first_row, &counts] {
    counts = read_text_cells(*window, first_rows_kind_, -INFINITY, first_row);
  });
}

TextTimes TextTimesAsTheyCome::read() {
  reads_.wait();
  TextCellCounts whole;
  for (const std::unique_ptr<TextCellCounts>& window : windows_) whole.add(std::move(*window));
  windows_.clear();
  return text_times_of(std::move(whole), first_rows_kind_);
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

std::string unzoned_stamps_note(std::string_view name, const data::TimeKind& kind,
                                const data::StampZones& zones) {
  if (!kind.zoned || zones.unzoned == 0) return {};
  return fmt::format(
      "{} stamp(s) of {} carry no zone and were read as UTC, the first '{}' at data row {}",
      zones.unzoned, quoted_names({std::string(name)}), zones.first_unzoned_text,
      zones.first_unzoned_row + 1);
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

data::ColumnPtr TextSecondsInBlocks::seconds(const data::Column& cells, std::size_t first_row,
                                             std::span<const std::size_t> left_out) {
  Block block{{}, {}, left_out.size()};
  data::ColumnPtr seconds = text_seconds(cells, kind_, &block.unfit, &block.end_of_day);
  for (UnreadTexts* texts : {&block.unfit, &block.end_of_day})
    texts->first_row -= static_cast<std::size_t>(
        std::lower_bound(left_out.begin(), left_out.end(), texts->first_row) - left_out.begin());
  std::lock_guard lock(mutex_);
  blocks_.emplace(first_row, std::move(block));
  return seconds;
}

TextTimes TextSecondsInBlocks::read() const {
  TextTimes read{nullptr, kind_, {}, {}};
  std::size_t left_out_before = 0;  // rows of the blocks before each, not the column's
  std::lock_guard lock(mutex_);
  for (const auto& [first_row, block] : blocks_) {
    for (auto [whole, part] :
         {std::pair(&read.unfit, block.unfit), std::pair(&read.end_of_day, block.end_of_day)}) {
      part.first_row += first_row - left_out_before;
      add_cells(*whole, std::move(part));
    }
    left_out_before += block.left_out;
  }
  return read;
}

std::optional<data::TimeKind> TextTimesOnDemand::kind_of_every_row() const {
  std::lock_guard lock(mutex_);
  if (kind_) return kind_;
  if (first_rows_kind_.of != Of::TimeOfDay) return first_rows_kind_;
  return std::nullopt;
}

void TextTimesOnDemand::read_in_blocks(const TextSecondsInBlocks& read) const {
  tell_due();
  decided(read.read());
}

void TextTimesOnDemand::tell_due() const {
  std::string note;
  {
    std::lock_guard lock(mutex_);
    note = std::exchange(note_due_, {});
  }
  if (!note.empty() && tell_) tell_(note);
}

data::ColumnPtr TextTimesOnDemand::seconds(
    const data::Column& cells, bool every_row,
    const std::function<data::ColumnPtr()>& whole_column) const {
  tell_due();
  std::optional<data::TimeKind> kind;
  {
    std::lock_guard lock(mutex_);
    kind = kind_;
  }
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
