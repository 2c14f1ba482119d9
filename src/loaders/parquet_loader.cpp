#include "loaders/parquet_loader.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/strings.hpp"
#include "core/utf8_path.hpp"
#include "data/cast.hpp"
#include "formats/parquet/error.hpp"
#include "loaders/column_kinds.hpp"
#include "loaders/dates_with_times_of_day.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/eager_load.hpp"
#include "loaders/notifications.hpp"
#include "platform/mapped_file.hpp"

namespace trazzo::loaders {

// How a text time of day beside dates is joined to them at a file's open: as the first rows
// call for (an eager load, whose read of every row then tells whether the whole column must
// decide); as its whole column does; or, for a read on demand, as an eager load's rows would:
// where a row group's texts hold one past 25:00, the rows of that row group alone are joined at
// the open (no other holds a time of day past a day), and the whole column decides only where
// their times of day past a day run on (runs_past_a_day). Where they hold two, the whole column
// decides on either path, as the rows would have it.
enum class JoinBy { first_rows, whole_column, every_row };

// A file opened for a load, the parts of its time joined.
struct OpenedParquetFile {
  std::shared_ptr<const formats::parquet::ParquetFrame> file;
  std::vector<std::string> nested;  // columns the frame leaves out
  // The file's table, its dates and the times of day beside them made one column of stamps.
  data::LazyFramePtr frame;
  std::optional<JoinedTime> joined;  // its rows without a stamp as those of the sample
  std::function<std::optional<UnreadStamps>()> unread_in_whole_read;
  std::function<std::optional<UnreadStamps>()> end_of_day_in_whole_read;
  data::DatasetPtr sample;  // of the frame
  // The first cells that hold something of the frame's columns, for a column empty in the sample.
  LaterCells later;
  JoinBy join_by = JoinBy::first_rows;  // how it was opened
  // A text column beside dates whose first rows hold times of day, which its whole column showed
  // to be durations: not joined.
  std::optional<std::string> durations_beside_dates;
};

// A file kept, opened, for the load after the answer to the time-column question, with the file's
// state on disk when it was asked.
struct KeptParquetFile {
  OpenedParquetFile opened;
  std::filesystem::file_time_type written;
  std::uintmax_t size = 0;
};

namespace {

const core::Logger& perf() { return core::perf_logger(); }

// What follows "Failed to load Parquet ...: " in the toast. The reader's failures name the file,
// and one that cannot be opened says why the system refused; other failures stand as they are.
std::string failure_text(const std::exception& error, const std::filesystem::path& path) {
  const auto* reader = dynamic_cast<const formats::parquet::ParquetError*>(&error);
  if (!reader) return error.what();
  const std::string name = core::utf8_path(path.filename());
  if (const std::string why = platform::why_unopenable(path); !why.empty())
    return name + " cannot be opened: " + why;
  return name + ": " + reader->reason();
}

// The whole text column `column` of `parquet`, for a join's times of day to be decided by
// (WholeColumn): read only where one of its texts is a duration from 25:00 on (holds_text, which
// looks at each row group's distinct texts, unless `holds_one` says so already), null elsewhere;
// its first rows alone where they already run past a day, as the whole column then does.
data::ColumnPtr times_past_a_clocks_day(const formats::parquet::ParquetFrame& parquet,
                                        const std::string& column, bool holds_one = false) {
  if (!holds_one && !parquet.holds_text(column, past_a_clocks_day)) return nullptr;
  constexpr std::size_t first_rows = std::size_t{1} << 16;
  const data::LazySelection whole = parquet.select(data::col(column));
  if (parquet.row_groups() > 1)
    if (data::ColumnPtr first = whole.head(first_rows).collect().fields().front().column;
        text_times_run_past_a_day(*first))
      return first;
  return whole.collect().fields().front().column;
}

// The file opened, a text time of day beside its dates joined to them as `join_by` says.
OpenedParquetFile open_file(const std::filesystem::path& path, JoinBy join_by) {
  formats::parquet::ParquetFile file = formats::parquet::ParquetFile::open(path);
  OpenedParquetFile opened;
  opened.join_by = join_by;
  opened.nested = file.skipped_columns();
  if (file.columns().empty() && !opened.nested.empty())
    throw std::invalid_argument(core::utf8_path(path.filename()) +
                                " holds only nested columns (lists, structs or maps), which are "
                                "not read: " +
                                first_names(opened.nested));
  opened.file = std::make_shared<const formats::parquet::ParquetFrame>(std::move(file));
  opened.frame = opened.file;
  opened.sample = std::make_shared<const data::Dataset>(opened.frame->head(SAMPLE_ROWS).collect());
  // Where every row is read, the parts of the time are read a row group at a time.
  const std::shared_ptr<const formats::parquet::ParquetFrame>& parquet = opened.file;
  const TableWindows windows{
      parquet->row_groups(),
      [parquet](std::size_t group) { return parquet->row_group_rows(group); },
      [parquet](const std::vector<std::string>& columns, std::size_t group) {
        return parquet->read_row_group(columns, group);
      },
      [parquet](const std::string& column, std::size_t group) {
        return parquet->read_row_group_codes(column, group);
      },
      [parquet](const std::string& column) { return parquet->holds_instants(column); }};
  // The columns typed as durations (an INTERVAL), which the join never takes as times of day.
  FileTypes types;
  for (const data::Field& field : opened.sample->fields())
    if (field.column->time_kind().of == data::TimeKind::Of::Duration)
      types.durations.push_back(field.name);
  // The sample tells what the whole column holds where it holds every row.
  std::size_t rows = 0;
  for (std::size_t group = 0; group < parquet->row_groups(); ++group)
    rows += parquet->row_group_rows(group);
  const bool more_rows = rows > opened.sample->row_count();
  const WholeColumn whole_column = [&](const std::string& column) {
    return times_past_a_clocks_day(*parquet, column);
  };
  const std::shared_ptr<const data::Dataset> sample = opened.sample;
  const auto join_with = [&](const WholeColumn& whole) {
    return time_join(*sample, sample->names(), first_filled_cells(windows), whole, types);
  };
  TimeJoin join =
      join_with(join_by == JoinBy::whole_column && more_rows ? whole_column : WholeColumn());
  auto joined = with_joined_stamps(opened.frame, *sample, windows, join);
  // Whether the joined times of day run past a day: where two of their texts are past 25:00 the
  // rows' marks would, whatever the rows between them hold, so that the whole column decides at
  // once, no row joined first.
  const auto times_run_past = [&](const std::string& times) {
    std::atomic<std::size_t> past = 0;
    if (parquet->holds_text(times, [&past](std::string_view text) {
          return past_a_clocks_day(text) && ++past >= 2;
        }))
      return true;
    if (join_by != JoinBy::every_row || past == 0) return false;
    const auto unread =
        joined->unread_in_windows(parquet->row_groups_holding_text(times, past_a_clocks_day));
    return unread && runs_past_a_day(unread->past_a_day, unread->past_a_day_after_a_late_evening);
  };
  if (joined && join_by != JoinBy::whole_column && more_rows && joined->parts.size() == 2 &&
      times_run_past(joined->parts[1])) {
    // Its texts were seen to hold durations from 25:00 on: not looked for again.
    join = join_with([&, times = joined->parts[1]](const std::string& column) {
      return times_past_a_clocks_day(*parquet, column, column == times);
    });
    joined = with_joined_stamps(opened.frame, *sample, windows, join);
  }
  opened.durations_beside_dates = std::move(join.durations_beside_dates);
  if (joined) {
    opened.frame = std::move(joined->frame);
    opened.joined = std::move(joined->time);
    opened.unread_in_whole_read = std::move(joined->unread_in_whole_read);
    opened.end_of_day_in_whole_read = std::move(joined->end_of_day_in_whole_read);
    opened.sample =
        std::make_shared<const data::Dataset>(opened.frame->head(SAMPLE_ROWS).collect());
  }
  // A column of the file is read a row group at a time, up to the first that holds something; a
  // joined one whole.
  opened.later = first_filled_cells(
      [frame = opened.frame, parquet, in_file = parquet->collect_schema().names()](
          const std::string& column, std::size_t window) -> data::ColumnPtr {
        if (std::find(in_file.begin(), in_file.end(), column) != in_file.end())
          return window < parquet->row_groups()
                     ? parquet->read_row_group({column}, window).fields().front().column
                     : nullptr;
        if (window > 0) return nullptr;
        return frame->select(data::col(column)).collect().fields().front().column;
      });
  // A TIME with no date before it: as its text twin is.
  opened.sample = with_times_of_day_as_text(
      opened.sample, [&](const std::string& name) { return parquet->holds_times_of_day(name); });
  return opened;
}

// The file opened as `join_by` says: the one the load that asked the time-column question opened
// (`asked`, taken), where it was opened so and the file on disk is as it was then, not read again
// for the load after the answer; else anew.
OpenedParquetFile opened_file(std::shared_ptr<KeptParquetFile>& asked,
                              const std::filesystem::path& path, JoinBy join_by) {
  const std::shared_ptr<KeptParquetFile> kept = std::move(asked);
  std::error_code written_error, size_error;
  if (kept && kept->opened.join_by == join_by &&
      std::filesystem::last_write_time(path, written_error) == kept->written && !written_error &&
      std::filesystem::file_size(path, size_error) == kept->size && !size_error)
    return std::move(kept->opened);
  return open_file(path, join_by);
}

// `file` kept for the load after the answer to the time-column question; its every page recorded,
// so that a read of it after the file was written over in place is refused.
std::shared_ptr<KeptParquetFile> kept_for_answer(OpenedParquetFile&& file,
                                                 const std::filesystem::path& path) {
  file.file->record_content();
  std::error_code written_error, size_error;
  auto kept = std::make_shared<KeptParquetFile>();
  kept->written = std::filesystem::last_write_time(path, written_error);
  kept->size = std::filesystem::file_size(path, size_error);
  if (written_error || size_error) return nullptr;
  kept->opened = std::move(file);
  return kept;
}

// The notes of the file's time reading, and of the text durations left out (`left_out`).
void warn_time_reading(const OpenedParquetFile& file, const data::LoadResult& result,
                       const TimeChoice& plan, const std::string& left_out,
                       const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (file.joined && time_is_datetime(result) && plan.column == file.joined->column)
    warn_joined_time(name, *file.joined, "row");
  if (const auto note = split_time_note(*file.sample, plan))
    show_warning_notification(name + ": " + *note);
  if (!left_out.empty()) show_warning_notification(name + ": " + left_out);
}

// A refusal's text, with the text durations left out (`left_out`) as a CSV file's gives them.
std::string refusal_text(const std::exception& error, const std::filesystem::path& path,
                         const std::string& left_out) {
  return failure_text(error, path) + (left_out.empty() ? "" : "; " + left_out);
}

void warn_nested(const std::vector<std::string>& nested) {
  if (nested.empty()) return;
  show_warning_notification("Skipped " + std::to_string(nested.size()) +
                            " nested column(s) (lists, structs or maps): " + first_names(nested));
}

// Why a file has no data column to load, on both paths: with the reason where every value
// column holds no value (null in every row), as a CSV file's refusal gives it, or where its only
// column became the time.
std::invalid_argument no_data_column(const formats::parquet::ParquetFrame& file,
                                     const data::Schema& schema, const TimeChoice& plan) {
  bool any = false, none_holds_a_value = true;
  for (const auto& field : schema.fields) {
    if (field.first == plan.column) continue;
    any = true;
    none_holds_a_value = none_holds_a_value && file.holds_no_value(field.first);
  }
  const std::string why = NoDataColumns().what();
  if (!any && plan.column)
    return std::invalid_argument(why + "; its only column, '" + clean_name(*plan.column) +
                                 "', is the time");
  return std::invalid_argument(
      any && none_holds_a_value ? why + "; its value columns hold no values" : why);
}

// Leaves out the data columns the eager load leaves out: quietly those without a name or any
// value, and the text columns in which no value reads as a number or that hold bit strings,
// named in its "Could not convert" warning.
// The text columns are read one at a time, so only one of them is held in memory.
void drop_columns_the_eager_load_drops(std::vector<LazyColumn>& columns, const data::Schema& schema,
                                       const formats::parquet::ParquetFrame& file,
                                       const data::LazyFramePtr& frame, const TimeChoice& plan) {
  std::unordered_map<std::string, data::DataType> types;
  for (const auto& [name, type] : schema.fields) types.emplace(name, type);
  std::vector<std::string> failed;
  std::vector<LazyColumn> kept;
  kept.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    LazyColumn& column = columns[i];
    const bool data_column = i > 0 && column.source;
    if (data_column && (clean_name(column.name).empty() || file.holds_no_value(*column.source)))
      continue;
    if (data_column && !column.time && !column.text_times &&
        types.at(*column.source) == data::DataType::String) {
      LazyColumn as_stored;
      as_stored.name = column.name;
      as_stored.source = column.source;
      const data::Dataset raw = LazyTable(frame, {as_stored}).collect();
      const data::ColumnPtr& text = raw.fields().front().column;
      if (holds_bit_strings(*text)) {
        failed.push_back(column.name);
        continue;
      }
      const data::ColumnPtr numbers =
          data::cast(text, data::DataType::Float32, data::CastMode::NonStrict).column;
      if (numbers->null_count() == numbers->size()) {
        failed.push_back(column.name);
        continue;
      }
    }
    kept.push_back(std::move(column));
  }
  columns = std::move(kept);
  warn_not_numeric(failed);
  if (columns.size() >= 2) return;
  if (failed.empty()) throw no_data_column(file, schema, plan);
  throw no_processed_column(plan);
}

// The format of a text time column's stamps, as both paths read them: the one accepted for the
// file, else the order of day and month the whole column's stamps call for (date_order_reading),
// month first told; where the column holds two exports appended in the two orders, the first
// part's, each part's put in `parts` and told. The whole column, where the order was decided
// by it, is put in `whole_read`, where given, for the read of every row to take.
std::optional<std::string> stamp_format(const data::LazyFramePtr& frame, const TimeChoice& plan,
                                        const data::Dataset& sample,
                                        const std::filesystem::path& file,
                                        std::shared_ptr<const DateOrderParts>& parts,
                                        data::ColumnPtr* whole_read = nullptr) {
  const std::optional<std::string>& accepted = plan.datetime_format;
  if (!plan.column || frame->collect_schema().type_of(*plan.column) != data::DataType::String)
    return accepted;
  std::optional<std::string> either_way;
  data::ColumnPtr whole;
  const auto taken = date_order_reading(
      sample.column(*plan.column),
      [&] {
        if (!whole)
          whole = frame->select(data::col(*plan.column)).collect().fields().front().column;
        return whole;
      },
      accepted, &either_way);
  if (whole_read) *whole_read = std::move(whole);
  if (either_way)
    show_warning_notification(
        either_way_warning(file.filename().string(), clean_name(*plan.column), *either_way));
  if (!taken) return accepted;
  parts = taken->parts;
  if (parts)
    show_warning_notification(file.filename().string() + ": " +
                              two_orders_note(clean_name(*plan.column), *parts));
  if (taken->month_first)
    show_warning_notification(month_first_warning(file.filename().string(),
                                                  clean_name(*plan.column), *taken->month_first));
  return taken->format;
}

// Whether the time axis' dates are read month first, as its data columns of date-time text then
// are: joined dates as the join read them, a text time column in the format that reads it.
bool month_first_dates(const OpenedParquetFile& file, const TimeChoice& plan) {
  if (!plan.column) return false;
  if (file.joined && plan.column == file.joined->column) return file.joined->dates_month_first;
  const data::Column& time = file.sample->column(*plan.column);
  if (time.type() != data::DataType::String) return false;
  const auto reading = series_reading(time, plan.datetime_format);
  return reading && day_first_form(reading->format);
}

// The date-time data columns, typed or text (datetime_data_formats of the sample), as seconds
// from the time axis' start on both paths, as every loader reads them: the start of the time
// column's conversion, else the first stamp of a text time column as the load reads it; from
// 1970 where the time axis is no date-time. A text column is read month first beside a time axis
// that is, else in the order data_date_order takes, told: once every row is read where the load
// reads them all (`read_whole`), else at the open, from a read of the column itself where the
// note counts its cells further down. A text column empty in the sample is told by its first
// cells that hold something.
void data_times_to_seconds(std::vector<LazyColumn>& columns, const data::Schema& schema,
                           const OpenedParquetFile& file, const TimeChoice& plan,
                           const std::string& told_as, bool read_whole) {
  if (columns.empty()) return;
  std::optional<data::Instant> start;
  if (columns.front().time) {
    start = columns.front().time->start;
  } else if (const data::Column* time = plan.column ? &file.sample->column(*plan.column) : nullptr;
             time && time->type() == data::DataType::String) {
    UnreadTexts unread;
    if (const auto reading = series_reading(*time, plan.datetime_format, &unread))
      for (std::size_t row = 0; row < time->size() && !start; ++row)
        if (time->is_valid(row)) start = read_stamp(time->strings()[row], *reading, false);
  }
  datetime_data_to_seconds(columns, schema, start);
  const bool month_first = month_first_dates(file, plan);
  const auto beside = [&] {
    return row_instants(file.sample->fields(), plan.column, plan.datetime_format);
  };
  for (std::size_t i = 1; i < columns.size(); ++i) {
    LazyColumn& column = columns[i];
    if (!column.source || column.time) continue;
    const data::ColumnPtr& in_sample = file.sample->column_ptr(*column.source);
    const data::ColumnPtr cells = telling_cells({*column.source, in_sample}, file.later);
    const data::Column& sample = *cells;
    const DataFormats formats = datetime_data_formats(sample);
    if (!formats.format) continue;
    DataDateOrder order =
        data_date_order(clean_name(*column.source), sample, formats, month_first,
                        cells == in_sample ? beside : std::function<data::Dataset()>());
    column.time =
        LazyColumn::TimeConversion{order.format, start.value_or(data::Instant{}), order.otherwise};
    column.time->kind = text_time_kind(sample, order.format);
    column.time->blanks_are_gaps = true;
    std::optional<DataDateOrder> told_once_read;
    if (read_whole) {
      told_once_read = std::move(order);
    } else {
      UnreadTexts read_otherwise;
      if (!order.read_day_first.empty())
        time_as_seconds(
            *file.frame->select(data::col(*column.source)).collect().fields().front().column,
            *column.time, nullptr, &read_otherwise);
      if (const std::string note = order.note_after_read(read_otherwise); !note.empty())
        show_warning_notification(told_as + ": " + note);
    }
    // The cells in no format are told once every row has been read.
    column.time->every_row_read = [once = std::make_shared<std::once_flag>(), told_as,
                                   name = clean_name(*column.source), kind = column.time->kind,
                                   order = std::move(told_once_read)](
                                      const UnreadTexts& unread, const UnreadTexts& read_otherwise,
                                      const data::StampZones& zones, const data::Column& seconds) {
      std::call_once(*once, [&] {
        for (const std::string& note :
             {order ? order->note_after_read(read_otherwise) : std::string(),
              unfit_cells_note(name, kind, unread),
              unzoned_stamps_note(name, seconds.time_kind(), zones)})
          if (!note.empty()) show_warning_notification(told_as + ": " + note);
      });
    };
  }
}

// Tells once, when the time column's every row is read on demand, its rows without a time where
// the open did not tell them all: it told `told` of a text column's first rows, and those of the
// first rows of a time joined from parts (`file.joined`); the null stamps of a column of stamps.
void tell_unread_times_when_read(LazyColumn& time, const UnreadTexts& told,
                                 const OpenedParquetFile& file, const std::filesystem::path& path) {
  if (!time.time) return;
  const auto once = std::make_shared<std::once_flag>();
  const std::string name = path.filename().string();
  if (time.time->format) {
    const auto zones_once = std::make_shared<std::once_flag>();
    time.time->every_row_read = [once, zones_once, name, column = clean_name(*time.source),
                                 told = told.count](const UnreadTexts& unread, const UnreadTexts&,
                                                    const data::StampZones& zones,
                                                    const data::Column& seconds) {
      if (const std::string note = unzoned_stamps_note(column, seconds.time_kind(), zones);
          !note.empty())
        std::call_once(*zones_once, [&] { show_warning_notification(name + ": " + note); });
      if (unread.count == told) return;
      std::call_once(*once,
                     [&] { show_warning_notification(name + ": " + unread_times_note(unread)); });
    };
  } else if (file.joined && time.source == file.joined->column) {
    const auto end_of_day_once = std::make_shared<std::once_flag>();
    time.time->every_row_read =
        [once, end_of_day_once, name, joined = *file.joined, whole_read = file.unread_in_whole_read,
         end_of_day = file.end_of_day_in_whole_read](const UnreadTexts&, const UnreadTexts&,
                                                     const data::StampZones&, const data::Column&) {
          // Each told where the sample did not count it already.
          const auto tell = [&](const std::optional<UnreadStamps>& rows,
                                UnreadStamps JoinedTime::*of, std::once_flag& told,
                                std::string (*note)(const JoinedTime&, std::string_view)) {
            if (!rows || rows->count == 0 ||
                ((joined.*of).counted && (joined.*of).count == rows->count))
              return;
            JoinedTime counted = joined;
            counted.*of = *rows;
            std::call_once(told,
                           [&] { show_warning_notification(name + ": " + note(counted, "row")); });
          };
          tell(whole_read(), &JoinedTime::unread, *once, joined_unread_note);
          tell(end_of_day(), &JoinedTime::end_of_day, *end_of_day_once, joined_end_of_day_note);
        };
  } else {
    time.time->every_row_read = [once, name](const UnreadTexts&, const UnreadTexts&,
                                             const data::StampZones&, const data::Column& seconds) {
      if (const auto note = missing_stamps_note(seconds))
        std::call_once(*once, [&] { show_warning_notification(name + ": " + *note); });
    };
  }
}

}  // namespace

void ParquetLoader::cast_columns(std::vector<LazyColumn>& columns,
                                 const formats::parquet::ParquetFrame& frame,
                                 const data::Schema& schema, TextColumns text) {
  std::unordered_map<std::string, data::DataType> types;
  for (const auto& [name, type] : schema.fields) types.emplace(name, type);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    LazyColumn& column = columns[i];
    if (!column.source || column.time || column.text_times) continue;
    const data::DataType type = types.at(*column.source);
    if (frame.holds_seconds(*column.source)) continue;  // times of day and intervals stay whole
    if (i == 0) {
      if (type == data::DataType::String || type == data::DataType::Datetime) continue;
      column.cast = data::DataType::Float64;
      column.strict = true;
    } else if (type != data::DataType::String || text == TextColumns::cast) {
      column.cast = data::DataType::Float32;
      column.strict = false;
    }
  }
}

bool ParquetLoader::join_gainsaid(const UnreadStamps& unread) {
  if (whole_times_decide_join_ ||
      !runs_past_a_day(unread.past_a_day, unread.past_a_day_after_a_late_evening))
    return false;
  perf().debug("A joined time of day runs past a day, deciding the join by its whole column");
  whole_times_decide_join_ = true;
  return true;
}

LoadOutcome ParquetLoader::load_normal() {
  LoadOutcome outcome = read_whole();
  // The load after the time-column question reads the file as the one that asked it.
  if (!std::holds_alternative<TimeColumnRequired>(outcome)) whole_times_decide_join_ = false;
  return outcome;
}

LoadOutcome ParquetLoader::read_whole() {
  const auto start = Clock::now();
  std::string left_out;
  try {
    perf().debug("Starting normal Parquet read for {}", file_path().filename().string());
    OpenedParquetFile file =
        opened_file(opened_for_answer_, file_path(),
                    whole_times_decide_join_ ? JoinBy::whole_column : JoinBy::first_rows);
    const data::DatasetPtr& sample = file.sample;
    auto resolved = time.resolve(sample);
    if (auto* question = std::get_if<TimeColumnRequired>(&resolved)) {
      opened_for_answer_ = kept_for_answer(std::move(file), file_path());
      return std::move(*question);
    }
    TimeChoice plan = std::get<TimeChoice>(std::move(resolved));
    if (plan.skip) return {};
    std::shared_ptr<const DateOrderParts> date_order_parts;
    // A text time column read whole for the order of its dates is not read again below.
    data::ColumnPtr time_read;
    plan.datetime_format =
        stamp_format(file.frame, plan, *sample, file_path(), date_order_parts, &time_read);
    const data::Schema schema = file.frame->collect_schema();
    std::vector<LazyColumn> columns = move_time_first(pass_through(schema), plan);
    const DataColumnKinds column_kinds =
        data_column_kinds(*sample, plan.column, file.later, file.durations_beside_dates);
    read_data_column_kinds(columns, column_kinds, plan.column);
    left_out = column_kinds.text_durations.note();
    // Text columns go to the shared processing as they are, which names those that hold no numbers.
    cast_columns(columns, *file.file, schema, TextColumns::keep);
    // Date-times become seconds as they are decoded; a missing first one is left to the shared
    // processing, which names it.
    std::optional<data::DatasetMetadata> time_in_seconds;
    const std::optional<std::string>& time_source = columns.front().source;
    if (time_source && schema.type_of(*time_source) == data::DataType::Datetime &&
        sample->row_count() > 0 && sample->column(*time_source).is_valid(0)) {
      time_in_seconds = lazy_time_to_seconds(columns, file.frame, std::nullopt, sample);
    } else if (date_order_parts) {
      // Read part by part as the table is read, as on demand.
      time_in_seconds = lazy_time_to_seconds(columns, file.frame, plan.datetime_format, sample);
      columns.front().time->date_order_parts = date_order_parts;
      tell_unread_times_when_read(columns.front(), {}, file, file_path());
    }
    data_times_to_seconds(columns, schema, file, plan, file_path().filename().string(), true);
    data::Dataset ordered =
        LazyTable(
            time_read ? file.frame->with_column(*plan.column, std::move(time_read)) : file.frame,
            std::move(columns), file_path().filename().string())
            .collect();
    if (file.joined) {
      if (const auto unread = file.unread_in_whole_read()) {
        if (join_gainsaid(*unread)) {
          ordered = data::Dataset();  // not held while the file is read again
          return read_whole();
        }
        file.joined->unread = *unread;
      }
      if (const auto late = file.end_of_day_in_whole_read()) file.joined->end_of_day = *late;
    }
    warn_nested(file.nested);
    // Null stamps of a column of stamps, as the read on demand tells them.
    std::optional<std::string> missing_stamps;
    if (plan.column && schema.type_of(*plan.column) == data::DataType::Datetime &&
        !(file.joined && plan.column == file.joined->column))
      missing_stamps = missing_stamps_note(*ordered.fields().front().column);
    perf().debug("pl.read_parquet: {:.1f}ms", ms_since(start));
    LoadOutcome outcome;
    try {
      outcome = finish_eager_load(
          *this, std::move(ordered), plan, [&sample] { return sample; }, time, start,
          time_in_seconds, month_first_dates(file, plan));
    } catch (const NoDataColumns&) {
      throw no_data_column(*file.file, schema, plan);
    } catch (const NoProcessedColumns&) {
      throw no_processed_column(plan);
    }
    const auto* result = std::get_if<data::LoadResult>(&outcome);
    if (!result) return outcome;
    warn_time_reading(file, *result, plan, left_out, file_path());
    if (const std::string joined = later_pairs_note(column_kinds.later_pairs); !joined.empty())
      show_warning_notification(file_path().filename().string() + ": " + joined);
    if (missing_stamps)
      show_warning_notification(file_path().filename().string() + ": " + *missing_stamps);
    return outcome;
  } catch (const std::exception& e) {
    show_error_notification("Failed to load Parquet file: " +
                            refusal_text(e, file_path(), left_out));
    return {};
  }
}

LoadOutcome ParquetLoader::load_lazy() {
  const auto start = Clock::now();
  std::string left_out;
  try {
    // Rows are joined as they are read, after the load: every row decides at the open.
    OpenedParquetFile file = opened_file(opened_for_answer_, file_path(), JoinBy::every_row);
    // Read on demand: every later read is checked against the file as opened.
    file.file->record_content();
    const data::DatasetPtr& sample = file.sample;
    auto resolved = time.resolve(sample);
    if (auto* question = std::get_if<TimeColumnRequired>(&resolved)) {
      opened_for_answer_ = kept_for_answer(std::move(file), file_path());
      return std::move(*question);
    }
    TimeChoice plan = std::get<TimeChoice>(std::move(resolved));
    if (plan.skip) return {};
    warn_nested(file.nested);
    std::shared_ptr<const DateOrderParts> date_order_parts;
    plan.datetime_format = stamp_format(file.frame, plan, *sample, file_path(), date_order_parts);
    const data::Schema schema = file.frame->collect_schema();
    // Rows in forms that the first one does not read are read in their own, as the eager path's
    // parse reads them: those of the first rows here, those further down once a read meets one.
    const bool text_time = plan.column && schema.type_of(*plan.column) == data::DataType::String;
    if (text_time && !date_order_parts)
      if (auto forms = covering_format(sample->column(*plan.column), plan.datetime_format))
        plan.datetime_format = std::move(forms);
    std::vector<LazyColumn> columns = move_time_first(pass_through(schema), plan);
    const DataColumnKinds column_kinds =
        data_column_kinds(*sample, plan.column, file.later, file.durations_beside_dates);
    read_data_column_kinds(columns, column_kinds, plan.column);
    left_out = column_kinds.text_durations.note();
    LazyLoad load;
    load.time_metadata =
        lazy_time_to_seconds(columns, file.frame, plan.datetime_format, sample, &load.unread_times);
    if (text_time && columns.front().time && date_order_parts)
      columns.front().time->date_order_parts = date_order_parts;
    else if (text_time && columns.front().time)
      columns.front().time->covering = std::make_shared<const CoveringForms>(
          [frame = file.frame, name = *plan.column, format = columns.front().time->format] {
            return covering_format(
                *frame->select(data::col(name)).collect().fields().front().column, format);
          });
    load.unread_of_first_rows = true;
    tell_unread_times_when_read(columns.front(), load.unread_times, file, file_path());
    data_times_to_seconds(columns, schema, file, plan, file_path().filename().string(), false);
    drop_columns_the_eager_load_drops(columns, schema, *file.file, file.frame, plan);
    cast_columns(columns, *file.file, schema, TextColumns::cast);
    clean_column_names(columns);
    load.table = std::make_shared<const LazyTable>(file.frame, std::move(columns),
                                                   file_path().filename().string());
    perf().debug("Create lazy scan: {:.1f}ms", ms_since(start));
    data::LoadResult result =
        finish_lazy_load(load, file_path(), file_size_mb(), display_stem(), ms_since(start));
    warn_time_reading(file, result, plan, left_out, file_path());
    if (const std::string joined = later_pairs_note(column_kinds.later_pairs); !joined.empty())
      show_warning_notification(file_path().filename().string() + ": " + joined);
    return result;
  } catch (const std::exception& e) {
    show_error_notification("Failed to load Parquet with lazy loading: " +
                            refusal_text(e, file_path(), left_out));
    return {};
  }
}

}  // namespace trazzo::loaders
