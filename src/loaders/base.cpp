#include "loaders/base.hpp"

#include "core/strings.hpp"
#include "loaders/timing.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <span>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "core/python_json.hpp"
#include "core/system_time.hpp"
#include "core/text.hpp"
#include "core/unique_names.hpp"
#include "data/cast.hpp"
#include "data/number_text.hpp"
#include "data/repeated_times.hpp"
#include "loaders/column_kinds.hpp"
#include "loaders/dates_with_times_of_day.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/lazy_table.hpp"
#include "loaders/notifications.hpp"
#include "loaders/time_column.hpp"
#include "loaders/typical_year.hpp"

namespace trazzo::loaders {
namespace {

bool all_missing(const data::Column& column) { return column.null_count() == column.size(); }

// A Float64 time column whose null rows hold NaN, without its null mask: taken as it is when it
// has no nulls, else its own values seen without the mask (which they keep alive), not copied.
data::ColumnPtr without_mask(const data::ColumnPtr& seconds) {
  if (!seconds->has_nulls()) return seconds;
  return data::make_column(data::SharedFloat64{seconds, seconds->float64()}, seconds->measure(),
                           seconds->time_kind());
}

// The time column as seconds (Float64, null rows NaN, no null mask) and the metadata it gives;
// `zero` becomes the first instant of a date-time time column. `converted` is the metadata of a
// time column that the read has already turned from date-times into seconds. How the stamps of
// a text column write their zone goes to `zones`.
data::ColumnPtr time_axis(const data::ColumnPtr& time_column,
                          const std::optional<std::string>& datetime_format,
                          const std::optional<data::DatasetMetadata>& converted,
                          data::DatasetMetadata& metadata, data::Instant& zero, UnreadTexts& unread,
                          data::StampZones& zones) {
  const data::Column& time = *time_column;
  const core::Logger& perf = core::get_logger("PERF");
  const core::Logger& debug = core::get_logger("DEBUG");
  const auto start = Clock::now();
  if (converted) {
    metadata.merge(*converted);
    if (metadata.is_datetime())
      zero = metadata.start_instant().value_or(
          data::Instant{std::llround(metadata.start_time().value_or(0.0) * 1e6)});
    perf.debug("Datetime conversion: {:.1f}ms", ms_since(start));
    return without_mask(time_column);
  }
  const bool numbers_as_text =
      !datetime_format && time.type() == data::DataType::String && holds_only_numbers(time);
  if ((time.type() == data::DataType::String && !numbers_as_text) ||
      time.type() == data::DataType::Datetime) {
    data::ColumnPtr parsed;
    const data::Column* instants = &time;
    std::string read_in_format;
    if (time.type() == data::DataType::String) {
      parsed = parse_datetime_series(time, datetime_format, &unread, &read_in_format, &zones);
      instants = parsed.get();
      debug.debug("Parsed datetime column, sample: '{}'",
                  time.size() && time.is_valid(0) ? time.strings()[0] : "None");
    }
    // The axis counts from the first row with a time; rows before it have none.
    std::size_t first = 0;
    while (first < instants->size() && !instants->is_valid(first)) ++first;
    if (first == instants->size()) throw std::invalid_argument("no row has a time value");
    const data::DatetimeValues& values = instants->datetime_values();
    zero = values[first];
    metadata.set_start_time(zero);
    metadata.set_is_datetime(true);
    // Seconds of the kind the axis was read from, so that an export writes its unit and zone.
    data::ColumnPtr seconds = data::make_column(
        seconds_values(*instants, zero), data::Validity{}, data::Measure::Seconds,
        data::holding_values(time_axis_kind(time, read_in_format, zones), !values.nanos.empty()));
    perf.debug("Datetime conversion: {:.1f}ms", ms_since(start));
    return seconds;
  }
  const data::ColumnPtr numbers =
      without_mask(data::cast(time_column, data::DataType::Float64,
                              numbers_as_text ? data::CastMode::NonStrict : data::CastMode::Strict)
                       .column);
  const auto seconds = numbers->float64();
  metadata.set_start_time(seconds.empty() ? 0.0 : seconds.front());
  metadata.set_is_datetime(false);
  perf.debug("Numeric index to_numpy: {:.1f}ms", ms_since(start));
  return numbers;
}

// The data column `name` in the dataset form: date-times, and date-time text
// (datetime_data_formats of its telling cells, month first where the time axis' dates were, else
// in the order data_date_order takes beside the instants `beside` of the table's first rows), as
// seconds since `zero` and other columns measured in seconds (times of day, durations) as 64-bit
// seconds; every other column as Float32, non-strict. What data_date_order tells, and the cells
// of date-time text left blank, go to `notes`.
data::ColumnPtr channel(const std::string& name, const data::ColumnPtr& column, data::Instant zero,
                        bool month_first, const data::Dataset& beside,
                        std::vector<std::string>& notes) {
  if (column->type() == data::DataType::Datetime) return seconds_since(*column, zero);
  if (column->type() == data::DataType::String) {
    const data::ColumnPtr sample = telling_cells(column);
    if (const DataFormats formats = datetime_data_formats(*sample); formats.format) {
      const bool first_rows = holds_sample_value(*column->slice(0, SAMPLE_ROWS));
      DataDateOrder order = data_date_order(
          name, *sample, formats, month_first,
          first_rows ? [&beside] { return beside; } : std::function<data::Dataset()>());
      LazyColumn::TimeConversion conversion{order.format, zero, order.otherwise};
      conversion.kind = text_time_kind(*sample, order.format);
      conversion.blanks_are_gaps = true;
      UnreadTexts unfit, read_otherwise;
      data::StampZones zones;
      data::ColumnPtr seconds =
          time_as_seconds(*column, conversion, &unfit, &read_otherwise, &zones);
      for (std::string note :
           {order.note_after_read(read_otherwise), unfit_cells_note(name, conversion.kind, unfit),
            unzoned_stamps_note(name, seconds->time_kind(), zones)})
        if (!note.empty()) notes.push_back(std::move(note));
      return seconds;
    }
  }
  if (column->measure() == data::Measure::Seconds) return column;
  return data::cast(column, data::DataType::Float32, data::CastMode::NonStrict).column;
}

// The first and last times of a run of rows, rows without one (NaN) aside, and whether each
// time in it is below the next.
struct TimedRun {
  double first = NAN;
  double last = NAN;
  bool rising = true;
};

TimedRun followed_by(const TimedRun& before, const TimedRun& after) {
  if (!before.rising || !after.rising) return {NAN, NAN, false};
  if (std::isnan(before.last)) return after;
  if (std::isnan(after.first)) return before;
  return {before.first, after.last, before.last < after.first};
}

// Whether each time is below the next (the usual time axis), rows without a time (NaN) aside:
// they stay as they are and tell nothing of the order, so one of them costs only its row.
// Checked on every core.
bool strictly_increasing(std::span<const double> values) {
  return tbb::parallel_reduce(
             tbb::blocked_range<std::size_t>(0, values.size(), std::size_t{1} << 16), TimedRun{},
             [&](const tbb::blocked_range<std::size_t>& rows, TimedRun run) {
               if (!run.rising || rows.empty()) return run;
               // Each time below the next, tested without a branch a row: a NaN fails its
               // tests, and its run is then walked row by row below.
               bool each_below_next = true;
               for (std::size_t row = rows.begin(); row + 1 < rows.end(); ++row)
                 each_below_next &= values[row] < values[row + 1];
               const double first = values[rows.begin()], last = values[rows.end() - 1];
               if (each_below_next && !std::isnan(first) && !std::isnan(last))
                 return followed_by(run, {first, last, true});
               TimedRun part;
               for (std::size_t row = rows.begin(); row < rows.end() && part.rising; ++row) {
                 const double time = values[row];
                 if (std::isnan(time)) continue;
                 if (std::isnan(part.first)) part.first = time;
                 part.rising = std::isnan(part.last) || part.last < time;
                 part.last = time;
               }
               return followed_by(run, part);
             },
             followed_by)
      .rising;
}

// Rows whose time another row before them has (rows without a time aside: they are not made
// distinct).
std::size_t count_repeats(std::span<const double> values) {
  if (strictly_increasing(values)) return 0;
  // A time that never goes down holds each time's repeats side by side: counted as they come.
  std::size_t side_by_side = 0;
  std::optional<double> previous;
  bool in_order = true;
  for (const double v : values) {
    if (std::isnan(v)) continue;
    if (previous && v < *previous) {
      in_order = false;
      break;
    }
    side_by_side += previous == v ? 1 : 0;
    previous = v;
  }
  if (in_order) return side_by_side;
  std::vector<double> sorted;
  sorted.reserve(values.size());
  for (double v : values)
    if (!std::isnan(v)) sorted.push_back(v);
  std::sort(sorted.begin(), sorted.end());
  return sorted.size() -
         static_cast<std::size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

// A time of the axis as the notes name it: a date-time to the second (with its fraction where it
// has one) on a date-time axis, else the number.
std::string time_text(double seconds, std::optional<double> datetime_start) {
  if (!datetime_start) return core::python_float_repr(seconds);
  const auto micros = std::llround((*datetime_start + seconds) * 1e6);
  const auto whole = static_cast<std::time_t>(micros >= 0 ? micros / 1'000'000
                                                          : -((-micros + 999'999) / 1'000'000));
  const auto fraction = micros - static_cast<std::int64_t>(whole) * 1'000'000;
  std::tm tm{};
  core::utc_time(&whole, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return fraction ? fmt::format("{}.{:06}", buffer, fraction) : std::string(buffer);
}

}  // namespace

std::invalid_argument no_processed_column(const TimeChoice& plan) {
  const std::string why = NoProcessedColumns().what();
  return std::invalid_argument(plan.column ? why + "; the only other column, '" +
                                                 clean_name(*plan.column) + "', is the time"
                                           : why);
}

std::string units_left_out_note(std::string_view row, std::size_t first, std::size_t last,
                                const std::vector<std::string>& units) {
  if (first == last)
    return fmt::format("{} {} ({}) was taken for units under the names and left out", row, first,
                       fmt::join(units, ", "));
  return fmt::format("{}s {} to {} were taken for units under the names and left out", row, first,
                     last);
}

std::string unread_times_note(const UnreadTexts& unread) {
  return fmt::format(
      "{} row(s) whose time no format reads have no time stamp, the first at data row {} ('{}')",
      unread.count, unread.first_row + 1, unread.first_text);
}

std::optional<std::string> missing_stamps_note(const data::Column& time) {
  const bool seconds = time.type() == data::DataType::Float64;
  if (!seconds && !time.has_nulls()) return std::nullopt;
  std::size_t count = 0, first = 0;
  for (std::size_t row = 0; row < time.size(); ++row)
    if (!time.is_valid(row) || (seconds && std::isnan(time.float64()[row])))
      if (count++ == 0) first = row;
  if (count == 0) return std::nullopt;
  return fmt::format("{} row(s) have no time stamp, the first at data row {}",
                     core::group_thousands(count), first + 1);
}

std::string time_axis_note(std::span<const double> seconds, std::optional<double> datetime_start) {
  if (strictly_increasing(seconds)) return "";
  // Rows at the time of the row with a time before them, and rows whose time is before it.
  std::size_t repeats = 0, longest = 1, run = 1, back = 0, timed = 0;
  std::optional<std::size_t> first_repeat, first_back, before_back;
  std::optional<std::size_t> previous;  // the last row with a time
  for (std::size_t row = 0; row < seconds.size(); ++row) {
    if (std::isnan(seconds[row])) continue;
    ++timed;
    if (previous && seconds[row] == seconds[*previous]) {
      ++repeats;
      longest = std::max(longest, ++run);
      if (!first_repeat) first_repeat = row;
    } else {
      run = 1;
      if (previous && seconds[row] < seconds[*previous] && back++ == 0) {
        first_back = row;
        before_back = previous;
      }
    }
    previous = row;
  }
  std::vector<std::string> parts;
  // Rows two at a time, a large share of them: every time written twice, as two meters or two
  // forecasts' horizons interleaved write it.
  constexpr std::size_t fewest_pairs = 5;
  if (longest == 2 && repeats >= fewest_pairs && 4 * repeats >= timed)
    parts.push_back(fmt::format(
        "{} of {} rows have the time of the row before them, two rows at one time, the first at "
        "data row {} ({}): two series may be interleaved in these columns",
        core::group_thousands(repeats), core::group_thousands(timed), *first_repeat + 1,
        time_text(seconds[*first_repeat], datetime_start)));
  if (longest >= 3)
    parts.push_back(fmt::format(
        "{} rows have the time of the row before them, up to {} rows at one time, the first at "
        "data row {} ({})",
        core::group_thousands(repeats), core::group_thousands(longest), *first_repeat + 1,
        time_text(seconds[*first_repeat], datetime_start)));
  if (back > 0)
    parts.push_back(
        fmt::format("the time goes back at {} row(s), the first at data row {} ({} "
                    "after {})",
                    core::group_thousands(back), *first_back + 1,
                    time_text(seconds[*first_back], datetime_start),
                    time_text(seconds[*before_back], datetime_start)));
  return fmt::format("{}", fmt::join(parts, "; "));
}

void warn_time_axis(std::string_view told_as, const std::string& note) {
  if (!note.empty()) show_warning_notification(fmt::format("{}: {}", told_as, note));
}

BaseFileLoader::BaseFileLoader(std::filesystem::path file_path) : file_path_(std::move(file_path)) {
  std::error_code error;
  const auto bytes = std::filesystem::file_size(file_path_, error);
  file_size_mb_ = error ? 0.0 : static_cast<double>(bytes) / 1048576.0;
}

std::string BaseFileLoader::display_stem() const { return format_display_name(file_path_); }

bool BaseFileLoader::should_use_lazy_loading() const {
  const core::Json stored = core::preferences().get("lazy_load_threshold_mb", 200);
  double threshold = 1024.0;
  if (stored.is_number())
    threshold = stored.get<double>();
  else if (stored.is_string())
    threshold = std::stod(stored.get<std::string>());
  return file_size_mb_ > threshold;
}

LoadOutcome BaseFileLoader::load() {
  if (supports_lazy_loading() && should_use_lazy_loading()) return load_lazy();
  return load_normal();
}

data::LoadResult BaseFileLoader::eager_result(data::DatasetPtr table,
                                              data::DatasetMetadata metadata) const {
  data::LoadResult result;
  result.df_list.push_back(data::EagerDataset{std::move(table), file_path().string()});
  result.filename_list.push_back(display_stem());
  result.metadata_list = std::vector<std::optional<data::DatasetMetadata>>{std::move(metadata)};
  return result;
}

data::LoadResult BaseFileLoader::eager_result(ProcessedDataset processed) const {
  warn_time_axis(file_path().filename().string(), processed.time_note);
  return eager_result(std::move(processed.table), std::move(processed.metadata));
}

data::ColumnPtr with_distinct_times(data::ColumnPtr index) {
  const std::size_t duplicates = count_repeats(index->float64());
  if (duplicates == 0) return index;
  const core::Logger& perf = core::get_logger("PERF");
  const auto start = Clock::now();
  perf.debug("Found {} duplicate timestamps, adding tiny offsets...", duplicates);
  const auto values = index->float64();
  std::vector<double> times(values.begin(), values.end());
  data::separate_repeated_times(times);
  perf.debug("Duplicate offset: {:.1f}ms", ms_since(start));
  return data::make_column(std::move(times), data::Validity{}, index->measure(),
                           index->time_kind());
}

bool holds_only_numbers(const data::Column& text) {
  if (text.type() != data::DataType::String) return false;
  const data::StringValues& values = text.strings();
  bool any = false;
  for (std::size_t row = 0; row < values.size(); ++row) {
    if (!text.is_valid(row) || core::trim(values[row]).empty()) continue;
    if (!data::parse_float64(values[row])) return false;
    any = true;
  }
  return any;
}

bool holds_bit_strings(const data::Column& column) {
  if (column.type() != data::DataType::String || all_missing(column)) return false;
  const data::StringValues& values = column.strings();
  std::optional<std::size_t> width;
  bool leading_zero = false;
  for (std::size_t row = 0; row < values.size(); ++row) {
    if (!column.is_valid(row)) continue;
    const std::string_view value = values[row];
    if (value.size() < 2 || (width && value.size() != *width) ||
        value.find_first_not_of("01") != std::string_view::npos) {
      return false;
    }
    width = value.size();
    leading_zero = leading_zero || value.front() == '0';
  }
  return leading_zero;
}

ProcessedDataset process_dataframe(data::Dataset df,
                                   const std::optional<std::string>& datetime_format,
                                   const std::optional<data::DatasetMetadata>& time_in_seconds,
                                   bool month_first_dates, const UnreadTexts& unread_times,
                                   std::string_view told_as) {
  const core::Logger& perf = core::get_logger("PERF");
  const core::Logger& debug = core::get_logger("DEBUG");
  perf.debug("process_dataframe input shape: ({}, {})", df.row_count(), df.column_count());
  if (df.column_count() == 0) throw std::invalid_argument("File has no columns");

  // Clean names; names that become equal get a suffix instead of failing the load.
  auto start = Clock::now();
  std::vector<data::Field> fields;
  fields.reserve(df.column_count());
  for (const auto& field : df.fields()) fields.push_back({clean_name(field.name), field.column});
  // Without the table's hold on its columns, a raw column is freed once it is converted, so that
  // memory holds one column in both forms rather than the whole table.
  df = data::Dataset();
  std::vector<std::string_view> named;  // empty names stay empty; they are skipped below
  for (const auto& field : fields)
    if (!field.name.empty()) named.push_back(field.name);
  if (core::repeated_name(std::move(named))) {
    core::UniqueNames unique(fields.size());
    for (auto& field : fields)
      if (!field.name.empty()) field.name = unique.next(field.name);
  }
  perf.debug("Column cleaning: {:.1f}ms", ms_since(start));

  start = Clock::now();
  ProcessedDataset result;
  result.metadata.set_start_time(std::nullopt);
  result.metadata.set_is_datetime(false);
  data::Instant zero;  // date-time data columns count from here: 1970, or the time axis' start
  UnreadTexts unread = unread_times;  // else texts no format reads, where one reads the others
  data::StampZones zones;
  data::ColumnPtr index = time_axis(fields.front().column, datetime_format, time_in_seconds,
                                    result.metadata, zero, unread, zones);
  const std::string unzoned = unzoned_stamps_note(fields.front().name, index->time_kind(), zones);
  std::optional<TypicalYear> typical_year;
  if (result.metadata.is_datetime()) index = read_as_one_year(std::move(index), zero, typical_year);
  perf.debug("Index processing: {:.1f}ms", ms_since(start));

  // The data columns are filtered and converted in this one list: a table of a million
  // columns is not copied once per step.
  start = Clock::now();
  const data::Dataset beside = row_instants(fields, fields.front().name, datetime_format);
  fields.erase(fields.begin());
  std::erase_if(fields, [&](const data::Field& field) {
    if (core::trim(field.name).empty()) {
      debug.debug("Skipping column with empty name: '{}'", field.name);
      return true;
    }
    if (all_missing(*field.column)) {
      debug.debug("Skipping empty column: '{}'", field.name);
      return true;
    }
    return false;
  });
  perf.debug("Column validation: {:.1f}ms ({} valid columns)", ms_since(start), fields.size());
  if (fields.empty()) throw NoDataColumns();

  start = Clock::now();
  std::vector<std::string> failed;
  std::vector<std::string> data_notes;  // of the data columns, told after those of the time
  for (auto& field : fields) {
    if (holds_bit_strings(*field.column)) {
      debug.warning("Column '{}' holds bit strings, skipping", field.name);
      field.column = nullptr;
      continue;
    }
    try {
      field.column = channel(field.name, field.column, zero, month_first_dates, beside, data_notes);
    } catch (const std::exception&) {
      debug.warning("Failed to convert column '{}' to float, skipping", field.name);
      field.column = nullptr;
    }
  }
  std::erase_if(fields, [&](const data::Field& field) {
    if (!field.column) failed.push_back(field.name);
    return !field.column;
  });
  perf.debug("Column casting: {:.1f}ms ({} successful, {} failed)", ms_since(start), fields.size(),
             failed.size());

  start = Clock::now();
  std::size_t null_columns = 0;
  std::erase_if(fields, [&](const data::Field& field) {
    if (!all_missing(*field.column)) return false;
    debug.debug("Skipping all-null column after casting: '{}'", field.name);
    failed.push_back(field.name);
    ++null_columns;
    return true;
  });
  if (null_columns)
    perf.debug("Filtered {} all-null columns after casting: {:.1f}ms", null_columns,
               ms_since(start));
  warn_not_numeric(failed, told_as);
  if (fields.empty()) throw NoProcessedColumns();

  start = Clock::now();
  std::vector<std::string> notes;
  if (unread.count) notes.push_back(unread_times_note(unread));
  if (!unzoned.empty()) notes.push_back(unzoned);
  if (typical_year) notes.push_back(typical_year_note(*typical_year));
  // The usual time axis, rising throughout, has nothing to tell and no repeat to separate.
  if (!strictly_increasing(index->float64())) {
    if (std::string note = time_axis_note(index->float64(), result.metadata.is_datetime()
                                                                ? result.metadata.start_time()
                                                                : std::nullopt);
        !note.empty())
      notes.push_back(std::move(note));
    index = with_distinct_times(std::move(index));
  }
  notes.insert(notes.end(), data_notes.begin(), data_notes.end());
  result.time_note = fmt::format("{}", fmt::join(notes, "; "));

  std::vector<data::Field> out;
  out.reserve(fields.size() + 1);
  out.push_back({std::string(data::index_column_name), std::move(index)});
  for (auto& field : fields)
    if (field.name != data::index_column_name) out.push_back(std::move(field));
  result.table = std::make_shared<const data::Dataset>(std::move(out));
  perf.debug("Final DataFrame creation: {:.1f}ms", ms_since(start));
  perf.debug("Metadata: {}", result.metadata.to_json().dump());
  return result;
}

const std::vector<FileNamingMode>& file_naming_modes() {
  static const std::vector<FileNamingMode> modes = {
      {"stem", "Filename", "signal_data"},
      {"parent_stem", "Parent / filename", "case_a/signal_data"},
      {"grandparent_parent_stem", "Grandparent / parent / filename", "run_3/case_a/signal_data"},
      {"grandparent_stem", "Grandparent / filename", "run_3/signal_data"},
      {"parent", "Parent folder only", "case_a"},
      {"grandparent", "Grandparent folder only", "run_3"},
  };
  return modes;
}

std::string format_display_name(const std::filesystem::path& file_path,
                                const std::optional<std::string>& base_name,
                                const std::optional<std::string>& mode) {
  const std::string stem = file_path.stem().string();
  const std::string base = base_name.value_or(stem);
  std::string chosen;
  if (mode) {
    chosen = *mode;
  } else {
    const core::Json stored = core::preferences().get("file_naming_mode", "stem");
    chosen = stored.is_string() ? stored.get<std::string>() : "stem";
  }
  bool known = false;
  for (const auto& m : file_naming_modes()) known = known || m.id == chosen;
  if (!known || chosen == "stem") return base;

  const std::filesystem::path parent_path = file_path.parent_path();
  const std::string parent = parent_path.filename().string();
  const std::string grandparent =
      parent.empty() ? "" : parent_path.parent_path().filename().string();
  std::vector<std::string> parts;
  if (chosen == "parent_stem") {
    parts = {parent, base};
  } else if (chosen == "grandparent_parent_stem") {
    parts = {grandparent, parent, base};
  } else if (chosen == "grandparent_stem") {
    parts = {grandparent, base};
  } else {
    const std::string suffix = base.rfind(stem, 0) == 0 ? base.substr(stem.size()) : "";
    const std::string& folder = chosen == "parent" ? parent : grandparent;
    if (!folder.empty()) parts = {folder + suffix};
  }
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    joined += (joined.empty() ? "" : "/") + part;
  }
  return joined.empty() ? base : joined;
}

}  // namespace trazzo::loaders
