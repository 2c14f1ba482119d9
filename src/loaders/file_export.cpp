#include "loaders/file_export.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/strings.hpp"
#include "formats/csv/csv_writer.hpp"
#include "formats/parquet/seconds_marks.hpp"
#include "formats/parquet/values.hpp"
#include "formats/parquet/writer.hpp"
#include "platform/background.hpp"

namespace trazzo::loaders {

namespace {

// Whole counts of a unit of time, and which rows have one (empty: every row).
struct Counts {
  std::vector<std::int64_t> values;
  data::Validity validity;

  void clear(std::size_t row) {
    if (validity.empty()) validity.assign(values.size(), 1);
    validity[row] = 0;
    values[row] = 0;
  }
  formats::csv::Times csv(formats::csv::Times::Form form, bool nanoseconds = false) const {
    return {values, validity, form, nanoseconds};
  }
};
using Of = data::TimeKind::Of;
using Unit = data::TimeKind::Unit;

std::int64_t per_second(Unit unit) {
  return unit == Unit::Millis ? 1'000 : unit == Unit::Micros ? 1'000'000 : 1'000'000'000;
}

// What seconds count from: unix seconds, and the instant they were read as where the seconds
// alone do not tell it to the nanosecond.
struct Start {
  double seconds = 0.0;
  std::optional<data::Instant> instant;
};

// A date-time channel's or the axis' seconds count from the file's first stamp.
Start file_start(const files::FileModel& model) {
  return {model.metadata.start_time_or(0.0), model.metadata.start_instant()};
}

// The nanoseconds from 1970 of the instant that `start` was read as: the instant itself where it
// is kept (and 64 bits count its nanoseconds), else its whole microseconds where they read back
// as its seconds (every start read to the microsecond), else the nearest nanoseconds that do, so
// that a file opened again starts at the same seconds.
std::int64_t start_nanoseconds(const Start& whole_start) {
  constexpr std::int64_t counted_micros = INT64_MAX / 1000 - 1;
  if (const auto& instant = whole_start.instant;
      instant && instant->micros > -counted_micros && instant->micros < counted_micros)
    return instant->micros * 1000 + instant->nanos;
  const double start = whole_start.seconds;
  const double whole_seconds = std::floor(start);
  const double fraction = start - whole_seconds;
  const auto whole_nanos = static_cast<std::int64_t>(whole_seconds) * 1'000'000'000;
  const auto reads_as_start = [&](std::int64_t nanos) {
    const data::Instant instant{.micros = nanos / 1000 - (nanos % 1000 < 0 ? 1 : 0),
                                .nanos = static_cast<std::uint16_t>((nanos % 1000 + 1000) % 1000)};
    return data::unix_seconds(instant) == start;
  };
  const std::int64_t micros = whole_nanos + std::llround(fraction * 1e6) * 1000;
  if (reads_as_start(micros)) return micros;
  const std::int64_t nearest = whole_nanos + std::llround(fraction * 1e9);
  // A double far from 1970 is a few hundred nanoseconds wide: the instants that read as it lie
  // within that of the nearest.
  for (std::int64_t step = 0; step <= 1000; ++step)
    for (const std::int64_t nanos : {nearest + step, nearest - step})
      if (reads_as_start(nanos)) return nanos;
  return nearest;
}

// Seconds plus `start`, in whole counts of 1 / `per_second` s; none for a row without a value or
// beyond what 64 bits count. The start's whole seconds are kept apart from its fraction, so that
// the sum rounds once and to the count also for times far from 1970. Counts finer than a
// microsecond count the seconds after the start apart from it, from the instant the start was
// read as (start_nanoseconds), so that they keep their nanoseconds and the file opened again
// counts them from the same start.
Counts counts_of(const data::Column& seconds, const Start& from, std::int64_t per_second) {
  const double start = from.seconds;
  const double whole_seconds = std::floor(start);
  const double start_fraction = start - whole_seconds;
  const auto scale = static_cast<double>(per_second);
  const bool finer = per_second > 1'000'000;
  const std::int64_t base =
      finer ? start_nanoseconds(from) : static_cast<std::int64_t>(whole_seconds) * per_second;
  Counts counts{std::vector<std::int64_t>(seconds.size()), data::Validity(seconds.size(), 1)};
  // On every core: a million rows of a few channels each call llround per row.
  const auto fill = [&](auto values) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, values.size(), std::size_t{1} << 16),
                      [&](const tbb::blocked_range<std::size_t>& rows) {
                        for (std::size_t row = rows.begin(); row < rows.end(); ++row) {
                          const double value = values[row];
                          // A NaN fails the test of range too.
                          if (seconds.is_valid(row) && std::abs((value + start) * scale) < 9e18)
                            counts.values[row] =
                                base +
                                std::llround((finer ? value : value + start_fraction) * scale);
                          else
                            counts.validity[row] = 0;
                        }
                      });
  };
  if (seconds.type() == data::DataType::Float32)
    fill(seconds.float32());
  else
    fill(seconds.float64());
  if (std::ranges::find(counts.validity, 0) == counts.validity.end()) counts.validity.clear();
  return counts;
}

// The kind of time a channel's seconds stand for, where the export writes them as times: a
// date-time, a date, a time of day or a duration. Other seconds are written as numbers.
std::optional<data::TimeKind> time_kind_of(const data::Column& column) {
  if (column.type() != data::DataType::Float64 || column.measure() != data::Measure::Seconds ||
      column.time_kind().of == Of::None)
    return std::nullopt;
  return column.time_kind();
}

// What the channel's seconds count from: a date-time or a date from the file's first stamp on a
// date-time axis (otherwise from 1970), a time of day from midnight, a duration from nothing.
Start seconds_start(const data::TimeKind& kind, const files::FileModel& model) {
  if (kind.of == Of::TimeOfDay || kind.of == Of::Duration || !model.metadata.is_datetime())
    return {};
  return file_start(model);
}

template <class Value>
formats::parquet::Column parquet_counts(const std::string& name,
                                        formats::parquet::LogicalType logical, Counts counts) {
  formats::parquet::Column c{.name = name,
                             .physical_type = std::is_same_v<Value, std::int32_t>
                                                  ? formats::parquet::PhysicalType::Int32
                                                  : formats::parquet::PhysicalType::Int64,
                             .logical_type = logical,
                             .validity = std::move(counts.validity)};
  if constexpr (std::is_same_v<Value, std::int64_t>)
    c.data = std::move(counts.values);
  else
    c.data = std::vector<Value>(counts.values.begin(), counts.values.end());
  return c;
}

formats::parquet::TimeUnit parquet_unit(Unit unit) {
  return unit == Unit::Millis   ? formats::parquet::TimeUnit::Millis
         : unit == Unit::Micros ? formats::parquet::TimeUnit::Micros
                                : formats::parquet::TimeUnit::Nanos;
}

// A channel's values as they are, FLOAT or DOUBLE, its blanks as nulls.
formats::parquet::Column parquet_column(const std::string& name, const data::Column& column) {
  formats::parquet::Column c{.name = name};
  if (column.has_nulls()) c.validity = column.validity();
  if (column.type() == data::DataType::Float32) {
    c.physical_type = formats::parquet::PhysicalType::Float;
    c.data = std::vector<float>(column.float32().begin(), column.float32().end());
  } else {
    c.physical_type = formats::parquet::PhysicalType::Double;
    c.data = std::vector<double>(column.float64().begin(), column.float64().end());
  }
  return c;
}

// Durations as an INTERVAL (days and milliseconds, months none), which counts neither less than
// a millisecond nor below zero: none unless every duration is one that reads back from it as
// the same seconds.
std::optional<formats::parquet::Column> parquet_interval(const std::string& name,
                                                         const data::Column& column) {
  constexpr std::int64_t millis_per_day = 86'400'000;
  const Counts millis = counts_of(column, {}, 1'000);
  const auto& values = millis.values;
  const auto seconds = column.float64();
  std::vector<formats::parquet::Int96> intervals(values.size());
  for (std::size_t row = 0; row < values.size(); ++row) {
    const std::int64_t ms = values[row];
    if (ms < 0 || ms / millis_per_day > UINT32_MAX) return std::nullopt;
    const std::array<std::uint32_t, 3> parts{0, static_cast<std::uint32_t>(ms / millis_per_day),
                                             static_cast<std::uint32_t>(ms % millis_per_day)};
    std::memcpy(intervals[row].data(), parts.data(), sizeof parts);
    const bool blank = !millis.validity.empty() && millis.validity[row] == 0;
    if (blank ? column.is_valid(row) && !std::isnan(seconds[row])
              : formats::parquet::interval_seconds(std::string_view(
                    reinterpret_cast<const char*>(intervals[row].data()), 12)) != seconds[row])
      return std::nullopt;
  }
  return formats::parquet::Column{
      .name = name,
      .physical_type = formats::parquet::PhysicalType::FixedLenByteArray,
      .logical_type = {.kind = formats::parquet::LogicalType::Kind::Interval},
      .type_length = 12,
      .data = std::move(intervals),
      .validity = millis.validity};
}

// The power of ten of a unit in a second, as the marks of seconds_marks.hpp give it.
std::int32_t scale_of(Unit unit) { return unit == Unit::Millis ? 3 : unit == Unit::Micros ? 6 : 9; }

// Durations in their unit: as an INTERVAL where one holds them all, otherwise as their seconds
// (DOUBLE, every bit kept) with a mark that tells the reader their kind and unit.
formats::parquet::Column parquet_durations(const std::string& name, const data::Column& column,
                                           const data::TimeKind& kind,
                                           std::vector<formats::parquet::KeyValue>& marks) {
  if (kind.unit == Unit::Millis)
    if (auto interval = parquet_interval(name, column)) return std::move(*interval);
  marks.push_back(formats::parquet::duration_seconds_mark(name, scale_of(kind.unit)));
  return parquet_column(name, column);
}

// Whether any time of day lies outside the day that a TIME counts within: past 24:00 (a clock
// that ends its days at 24:00 reaches 24:59:59), before midnight, or beyond what 64 bits count.
bool any_outside_the_day(const Counts& counts, const data::Column& column, Unit unit) {
  const std::int64_t day = 86'400 * per_second(unit);
  const auto seconds = column.float64();
  for (std::size_t row = 0; row < counts.values.size(); ++row) {
    const bool counted = counts.validity.empty() || counts.validity[row] != 0;
    if (counted ? counts.values[row] < 0 || counts.values[row] >= day
                : column.is_valid(row) && !std::isnan(seconds[row]))
      return true;
  }
  return false;
}

// A channel of times as the Parquet type of its kind, in its unit: TIMESTAMP, DATE or TIME, and
// durations as parquet_durations writes them; times of day that a TIME cannot hold as their
// marked seconds (adding the marks to `marks`).
formats::parquet::Column parquet_times(const std::string& name, const data::Column& column,
                                       const data::TimeKind& kind, const Start& start,
                                       std::vector<formats::parquet::KeyValue>& marks) {
  using formats::parquet::LogicalType;
  if (kind.of == Of::Duration) return parquet_durations(name, column, kind, marks);
  if (kind.of == Of::Date) {
    Counts days = counts_of(column, start, 1'000'000);
    for (std::size_t row = 0; row < days.values.size(); ++row) {
      std::int64_t& day = days.values[row];
      day = data::day_of(day);
      // Days past what 32 bits count (some six million years) have no date.
      if (day < INT32_MIN || day > INT32_MAX) days.clear(row);
    }
    return parquet_counts<std::int32_t>(name, LogicalType::date(), std::move(days));
  }
  Counts counts = counts_of(column, start, per_second(kind.unit));
  const formats::parquet::TimeUnit unit = parquet_unit(kind.unit);
  if (kind.of == Of::TimeOfDay) {
    if (any_outside_the_day(counts, column, kind.unit)) {
      marks.push_back(
          formats::parquet::time_of_day_seconds_mark(name, scale_of(kind.unit), kind.zoned));
      return parquet_column(name, column);
    }
    const LogicalType logical = LogicalType::time(unit, kind.zoned);
    if (kind.unit == Unit::Millis)
      return parquet_counts<std::int32_t>(name, logical, std::move(counts));
    return parquet_counts<std::int64_t>(name, logical, std::move(counts));
  }
  return parquet_counts<std::int64_t>(name, LogicalType::timestamp(unit, kind.zoned),
                                      std::move(counts));
}

formats::csv::Times::Form csv_form(const data::TimeKind& kind) {
  using Form = formats::csv::Times::Form;
  switch (kind.of) {
    case Of::Date:
      return Form::Date;
    case Of::TimeOfDay:
      return kind.zoned ? Form::ZonedTimeOfDay : Form::TimeOfDay;
    case Of::Duration:
      return Form::Duration;
    default:
      return kind.zoned ? Form::ZonedDateTime : Form::DateTime;
  }
}

formats::csv::CsvColumn csv_column(const std::string& name, const data::Column& column) {
  if (column.type() == data::DataType::Float32) return {name, column.float32()};
  return {name, column.float64()};
}

// A column of times as ISO text of its kind, with every digit its unit holds: dates and coarser
// units to the microsecond, of which the text writes only the digits the column needs. The
// counts are kept in `counts`, which the column points into.
formats::csv::CsvColumn csv_times(const std::string& name, const data::Column& column,
                                  const data::TimeKind& kind, const Start& start,
                                  std::deque<Counts>& counts) {
  const bool nanoseconds = kind.of != Of::Date && kind.unit == Unit::Nanos;
  counts.push_back(counts_of(column, start, nanoseconds ? 1'000'000'000 : 1'000'000));
  return {name, counts.back().csv(csv_form(kind), nanoseconds)};
}

using Channels = std::vector<std::pair<std::string, const data::Column*>>;

// The kind of time a channel is written as (none: numbers).
Of written_as(const Channels::value_type& channel) {
  const auto kind = time_kind_of(*channel.second);
  return kind ? kind->of : Of::None;
}

// Whether a channel is a time of day or a duration, which opening a file joins to dates right
// before it.
bool of_a_day(const Channels::value_type& channel) {
  return written_as(channel) == Of::TimeOfDay || written_as(channel) == Of::Duration;
}

// The channels in the order given, except where a date would stand beside a time of day or a
// duration: opening the file would join the two into one date-time, or leave the time of day
// out, where the open file held them as channels. The time column is such a date where
// `axis_holds_dates`. The times of day and durations then go together to the first place
// between two channels that are no dates (after the time column being one); where there is
// none, the order stays as given.
void keep_dates_apart(Channels& series, bool axis_holds_dates) {
  const auto apart = [&](const auto& a, const auto& b) {
    return !(written_as(a) == Of::Date && of_a_day(b)) &&
           !(of_a_day(a) && written_as(b) == Of::Date);
  };
  if (!(axis_holds_dates && !series.empty() && of_a_day(series.front())) &&
      std::ranges::adjacent_find(
          series, [&](const auto& a, const auto& b) { return !apart(a, b); }) == series.end())
    return;
  Channels rest, of_days;
  for (const auto& channel : series) (of_a_day(channel) ? of_days : rest).push_back(channel);
  for (std::size_t at = 0; at <= rest.size(); ++at) {
    const bool after_a_date = at > 0 ? written_as(rest[at - 1]) == Of::Date : axis_holds_dates;
    if (after_a_date || (at < rest.size() && written_as(rest[at]) == Of::Date)) continue;
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(at), of_days.begin(), of_days.end());
    series = std::move(rest);
    return;
  }
}

// Whether the time column's stamps, `seconds` after `start`, are all at midnight as written (to
// the microsecond, in UTC).
bool all_at_midnight(const data::Column& seconds, const Start& start) {
  const Counts micros = counts_of(seconds, start, 1'000'000);
  for (std::size_t row = 0; row < micros.values.size(); ++row)
    if ((micros.validity.empty() || micros.validity[row]) &&
        micros.values[row] % data::micros_per_day)
      return false;
  return true;
}

}  // namespace

void export_file_data(const files::FileModel& model,
                      const std::vector<std::pair<std::string, std::string>>& columns,
                      const std::filesystem::path& path) {
  if (columns.empty()) throw std::runtime_error("the file has no series to export");
  // Columns are read through the model, so that a lazy file writes its whole data.
  const data::ColumnPtr seconds = model.time_seconds();
  std::vector<data::ColumnPtr> keep;
  Channels series;
  for (const auto& [original, label] : columns) {
    keep.push_back(model.column(original));
    series.emplace_back(label, keep.back().get());
  }
  // A file on a date-time axis exports the recording's own times, not seconds from its start:
  // dates where the axis was read from dates alone, otherwise date-times in the unit and zone
  // they were read in.
  std::optional<data::TimeKind> axis;
  if (model.metadata.is_datetime()) {
    axis = seconds->time_kind();
    if (axis->of != Of::Date) axis->of = Of::DateTime;
  }
  const Start start = file_start(model);
  // Beside a time of day or a duration, date-times all at midnight are dates too, as a file
  // opened again reads them: counted only where a channel is one.
  keep_dates_apart(series,
                   axis && (axis->of == Of::Date || (std::ranges::any_of(series, of_a_day) &&
                                                     all_at_midnight(*seconds, start))));

  const std::string ext = core::to_lower(path.extension().string());
  if (ext == ".parquet") {
    formats::parquet::Table parquet;
    formats::parquet::WriteOptions options;
    parquet.num_rows = static_cast<int64_t>(seconds->size());
    parquet.columns.resize(series.size() + 1);
    std::vector<std::vector<formats::parquet::KeyValue>> marks(series.size() + 1);
    // Each channel on a thread of its own, all at once on the program's normal-priority threads
    // (the loops within too): the user waits for the export, which a busy machine would hold up
    // on background workers.
    platform::for_each_in_foreground(series.size() + 1, [&](std::size_t i) {
      if (i == 0) {
        parquet.columns[0] = axis ? parquet_times("time", *seconds, *axis, start, marks[0])
                                  : parquet_column("time", *seconds);
        return;
      }
      const auto& [name, column] = series[i - 1];
      const auto kind = time_kind_of(*column);
      parquet.columns[i] =
          kind ? parquet_times(name, *column, *kind, seconds_start(*kind, model), marks[i])
               : parquet_column(name, *column);
    });
    for (const auto& channel_marks : marks)
      options.key_value_metadata.insert(options.key_value_metadata.end(), channel_marks.begin(),
                                        channel_marks.end());
    formats::parquet::write_parquet_file(path, parquet, options);
    return;
  }
  std::deque<Counts> counts;  // the times the CSV columns below point into
  std::vector<formats::csv::CsvColumn> csv;
  csv.push_back(axis ? csv_times("time", *seconds, *axis, start, counts)
                     : csv_column("time", *seconds));
  for (const auto& [name, column] : series) {
    const auto kind = time_kind_of(*column);
    csv.push_back(kind ? csv_times(name, *column, *kind, seconds_start(*kind, model), counts)
                       : csv_column(name, *column));
  }
  formats::csv::write_csv_file(path, csv);
}

}  // namespace trazzo::loaders
