#include "loaders/csv_loader.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/app_context.hpp"
#include "core/logging.hpp"
#include "core/scope_guard.hpp"
#include "core/strings.hpp"
#include "formats/csv/number_cell.hpp"
#include "formats/csv/separator_line.hpp"
#include "formats/csv/table_start.hpp"
#include "loaders/column_kinds.hpp"
#include "loaders/dates_with_times_of_day.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/eager_load.hpp"
#include "loaders/notifications.hpp"
#include "platform/mapped_file.hpp"

namespace trazzo::loaders {
namespace {

namespace csv = formats::csv;

const core::Logger& perf() { return core::perf_logger(); }

// Throws NoDataColumns, as the eager path's processing does, when no column besides the plan's
// time column holds a value under a usable name.
void require_data_column(const std::vector<std::string>& filled_columns, const TimeChoice& plan) {
  for (const auto& name : filled_columns)
    if (name != plan.column && !clean_name(name).empty()) return;
  throw NoDataColumns();
}

// Whether stamps read day first into `instants` might read better month first: read so, a
// regular log never goes back, it jumps ahead by a month at each midnight, and month first can
// step less only where day first steps ahead by four weeks less a day or more at once.
bool might_read_month_first(const data::Column& instants) {
  if (instants.type() != data::DataType::Datetime) return false;
  constexpr std::int64_t four_weeks_less_a_day = 27LL * 86'400 * 1'000'000;
  const data::DatetimeValues& values = instants.datetime_values();
  std::optional<data::Instant> last;
  for (std::size_t i = 0; i < instants.size(); ++i) {
    if (!instants.is_valid(i)) continue;
    if (last && (values[i].micros < last->micros ||
                 values[i].micros - last->micros >= four_weeks_less_a_day))
      return true;
    last = values[i];
  }
  return false;
}

// Whether the valid instants of a column read day first lie on one date, in time order, whose
// day and month are two months': read month first, they fall on another date by the same steps,
// so that day first stays as the tie-break alone (DayOrMonthFirst::either_way).
bool on_one_date_either_way(const data::Column& instants) {
  if (instants.type() != data::DataType::Datetime) return false;
  constexpr std::int64_t micros_a_day = 86'400LL * 1'000'000;
  const data::DatetimeValues& values = instants.datetime_values();
  std::optional<std::int64_t> day, last;
  for (std::size_t i = 0; i < instants.size(); ++i) {
    if (!instants.is_valid(i)) continue;
    const std::int64_t micros = values[i].micros;
    const std::int64_t of =
        micros >= 0 ? micros / micros_a_day : -((-micros - 1) / micros_a_day) - 1;
    if ((day && of != *day) || (last && micros < *last)) return false;
    day = of;
    last = micros;
  }
  if (!day) return false;
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{*day}}};
  const unsigned d = static_cast<unsigned>(date.day()), m = static_cast<unsigned>(date.month());
  return d <= 12 && d != m;
}

// Whether a strict read failed on a cell of the column at `position`.
bool bad_cell_in(const std::exception& error, std::size_t position) {
  const auto* bad_cell = dynamic_cast<const csv::BadCellError*>(&error);
  return bad_cell && bad_cell->column == position;
}

// A separator as a message names it: tabs, or the character in quotes.
std::string shown_separator(char separator) {
  return separator == '\t' ? "tabs" : fmt::format("'{}'", separator);
}

// Whether a text cell is a number written with a decimal comma (1,5).
bool is_decimal_comma(std::string_view cell) {
  static const std::regex decimal_comma(R"([-+]?\d+,\d+([eE][-+]?\d+)?)");
  return cell.find(',') != std::string_view::npos &&
         std::regex_match(cell.begin(), cell.end(), decimal_comma);
}

// The first value of a sample text column written with a decimal comma, if any.
std::optional<std::string> decimal_comma_value(const data::Column& sample) {
  if (sample.type() != data::DataType::String) return std::nullopt;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    if (!sample.is_valid(i)) continue;
    const std::string_view cell = core::trim(sample.strings()[i]);
    if (is_decimal_comma(cell)) return std::string(cell);
  }
  return std::nullopt;
}

// Cells of a window of a column that one worker of the read looks at in one go.
constexpr std::size_t stamps_per_block = 1 << 15;

// The cells [0, count) at which `fails` holds: how many, and the first of them (count when
// none); the cells are looked at on the read's workers.
struct Failing {
  std::size_t count = 0, first = 0;
};
template <class Fails>
Failing failing_cells(std::size_t count, const Fails& fails) {
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, count, stamps_per_block), Failing{0, count},
      [&](const tbb::blocked_range<std::size_t>& block, Failing found) {
        for (std::size_t i = block.begin(); i < block.end(); ++i) {
          if (!fails(i)) continue;
          ++found.count;
          found.first = std::min(found.first, i);
        }
        return found;
      },
      [](const Failing& a, const Failing& b) {
        return Failing{a.count + b.count, std::min(a.first, b.first)};
      });
}

// The cells [0, count) at which `fails` holds, in order; the cells are looked at on the read's
// workers.
template <class Fails>
std::vector<std::size_t> failing_cell_list(std::size_t count, const Fails& fails) {
  std::vector<std::vector<std::size_t>> blocks((count + stamps_per_block - 1) / stamps_per_block);
  tbb::parallel_for(std::size_t{0}, blocks.size(), [&](std::size_t b) {
    const std::size_t end = std::min(count, (b + 1) * stamps_per_block);
    for (std::size_t i = b * stamps_per_block; i < end; ++i)
      if (fails(i)) blocks[b].push_back(i);
  });
  std::vector<std::size_t> cells;
  for (const auto& block : blocks) cells.insert(cells.end(), block.begin(), block.end());
  return cells;
}

// Whether a read of the time column with gaps left more rows without a time than a few.
bool too_many_unread(const csv::ReadReport& report) {
  return report.unread_instants.count > few_unread(report.rows);
}

// What a read of the time column with gaps tells of its stamps that did not read.
UnreadTexts unread_texts(const csv::UnreadInstants& unread) {
  return {unread.count, unread.first_row, unread.first_text};
}

}  // namespace

std::string CSVLoader::unread_causes(bool loaded) const {
  std::string text;
  if (unread_.chosen_separator)
    text += fmt::format("; it was read as separated by {}, as chosen",
                        shown_separator(*unread_.chosen_separator));
  if (unread_.unended_line_cut_short)
    text +=
        "; its last line, without its line end, is shorter than the lines above it, and was left "
        "out as a line still being written";
  else if (unread_.unended_last_line)
    text += "; its last line was being written when the file was opened, and was left out";
  if (unread_.windows_1252)
    text += "; it is not UTF-8 text, and was read as Windows-1252 (Western European) text";
  if (unread_.unicode_form)
    text += fmt::format("; it is {} text, read as such", unread_.unicode_form);
  if (unread_.carriage_returns)
    text += "; its lines end in a carriage return alone, and were read as lines";
  if (unread_.empty_rows_at_the_end)
    text += fmt::format("; its last {} line(s), separators alone, were passed over as empty rows",
                        unread_.empty_rows_at_the_end);
  if (unread_.wrapped_lines)
    text += "; its lines are wrapped whole in double quotes, and were read as the fields within";
  if (unread_.empty_value_columns && !loaded) text += "; its value columns hold no values";
  if (unread_.title_lines) text += "; " + title_cause();
  if (const auto lines = unread_.title_past_head)
    text += fmt::format(
        "; its first {} lines (64 KiB) hold no table, more than a title block passed over may "
        "hold: remove the lines above the table to read it",
        *lines);
  if (const auto& report = unread_.report) {
    text += fmt::format(
        "; it is a report of records: the {} row(s) of its table under the names on line {} "
        "were read, without the four fields that open each record, its notes passed over",
        report->rows, report->names_line);
    std::vector<std::string> lines;
    for (const std::size_t line : report->other_names_lines) lines.push_back(std::to_string(line));
    if (!lines.empty())
      text += fmt::format("; {} more table(s) follow, under the names on line(s) {}, not read",
                          lines.size(), first_names(lines));
  }
  if (!unread_.values_with_units.empty()) {
    std::vector<std::string> columns;
    for (const auto& [name, unit] : unread_.values_with_units)
      columns.push_back(fmt::format("'{}' ({})", clean_name(name), unit));
    text += fmt::format("; the values of {} are written with their units, read as the numbers",
                        first_names(columns));
  }
  if (unread_.stacked) text += "; " + stacked_cause();
  if (unread_.table_start) text += "; " + table_start_cause();
  if (unread_.ragged) text += "; " + ragged_cause(loaded);
  if (const auto& units = unread_.units)
    text += "; " + units_left_out_note("line", units->first_unit_line, units->last_unit_line,
                                       units->units);
  if (const auto& lines = unread_.name_lines) {
    if (lines->first == lines->second)
      text += fmt::format(
          "; line {} was read as a second line of names, its fields joined to the names above",
          lines->first);
    else
      text += fmt::format(
          "; lines {} to {} were read as more lines of names, their fields joined to the names "
          "above",
          lines->first, lines->second);
  }
  if (unread_.nested) text += "; " + nested_cause();
  if (const auto& notes = unread_.note_lines)
    text += fmt::format(
        "; passed over {} line(s) among the rows that are no rows of the table, the first "
        "line {}: '{}'",
        notes->count, notes->first_line, notes->first);
  if (const std::string durations = unread_.column_kinds.text_durations.note(); !durations.empty())
    text += "; " + durations;
  if (!unread_.decimal_commas.empty())
    text += fmt::format(
        "; decimal commas are not read ('{}' in {}): save the file with a dot as the decimal "
        "separator",
        unread_.decimal_comma_example, quoted_names(unread_.decimal_commas));
  return text;
}

std::string CSVLoader::nested_cause() const {
  const std::vector<std::size_t>& names = unread_.nested->levels.names_lines;
  const std::size_t read = names[unread_.nested->levels.read];
  std::vector<std::size_t> others;
  for (const std::size_t line : names)
    if (line != read) others.push_back(line);
  const std::string other_lines =
      others.size() == 1
          ? fmt::format("line {}", others.front())
          : fmt::format("lines {} and {}", fmt::join(others.begin(), others.end() - 1, ", "),
                        others.back());
  return fmt::format(
      "its lines are nested in {} levels, each under a line of names: the {} row(s) under the "
      "names on line {} read, the levels named on {} passed over ({} line(s))",
      names.size(), unread_.nested->rows, read, other_lines, unread_.nested->passed_over);
}

std::string CSVLoader::stacked_cause() const {
  const CsvUnread::Stacked& stacked = *unread_.stacked;
  std::vector<std::string> lines;
  for (const std::size_t line : stacked.names_lines) lines.push_back(std::to_string(line));
  std::string text =
      stacked.kinds == 1
          ? fmt::format(
                "it holds {} tables under the same names (lines {}), read one after "
                "another as one table",
                lines.size(), first_names(lines))
          : fmt::format(
                "it holds {} tables of {} kinds, one under each line of names (lines {}), "
                "read as one table: the tables of each kind one after another, the kinds "
                "side by side on their times",
                lines.size(), stacked.kinds, first_names(lines));
  if (!stacked.interval.empty()) text += "; " + interval_note(stacked.interval);
  return text;
}

std::string CSVLoader::title_cause() const {
  const auto [first, last] = *unread_.title_lines;
  if (first == last) return fmt::format("line {} above the table was passed over", first);
  return fmt::format("lines {} to {} above the table were passed over", first, last);
}

std::string CSVLoader::table_start_cause() const {
  const std::size_t start = *unread_.table_start;
  // The sep= line stays: without it the file would ask for it again.
  if (const auto declared = unread_.separator_line; declared && start > 2) {
    const std::string lines = start == 3 ? "line 2" : fmt::format("lines 2 to {}", start - 1);
    const std::string sep_line =
        *declared == '\t' ? "sep= followed by a tab" : fmt::format("sep={}", *declared);
    return fmt::format(
        "the table seems to start at line {}; remove {} above it, keeping the first line {}", start,
        lines, sep_line);
  }
  if (!unread_.table_separator)
    return fmt::format("the table seems to start at line {}; remove the lines above it", start);
  const char separator = *unread_.table_separator;
  return fmt::format(
      "the table seems to start at line {}, separated by {}: remove the lines above it and add a "
      "first line {}",
      start, separator == '\t' ? "tabs" : fmt::format("'{}'", separator),
      separator == '\t' ? "sep= followed by a tab" : fmt::format("sep={}", separator));
}

std::string CSVLoader::ragged_cause(bool loaded) const {
  const csv::HeadLayout::Ragged& ragged = *unread_.ragged;
  const std::string lines =
      ragged.whole_file ? fmt::format("the {} lines under the first line", ragged.lines)
                        : fmt::format("the first {} lines under the first line", ragged.lines);
  const std::string others = ragged.narrowest == ragged.widest
                                 ? std::to_string(ragged.narrowest)
                                 : fmt::format("{} to {}", ragged.narrowest, ragged.widest);
  std::string text =
      "its lines do not form one table, as in a configuration file: " +
      (ragged.as_wide == 0
           ? fmt::format("none of {} has as many fields ({}), they have {}", lines, ragged.width,
                         others)
           : fmt::format("{} of {} {} as many fields ({}), the others {}", ragged.as_wide, lines,
                         ragged.as_wide == 1 ? "has" : "have", ragged.width, others));
  if (loaded)
    text += fmt::format(
        "; they were read as rows of the first line's {} columns, cut or "
        "filled to fit",
        ragged.width);
  return text;
}

void CSVLoader::warn_unread() const {
  const std::string causes = unread_causes(true);
  if (!causes.empty())
    show_warning_notification(file_path().filename().string() + ": " + causes.substr(2));
}

std::string CSVLoader::no_number_columns() const {
  std::vector<std::string> names;
  for (const std::string& name : shaped_->file->column_names())
    if (name != planned_time_ && !clean_name(name).empty()) names.push_back(clean_name(name));
  if (names.empty()) return "; its columns besides the time have no names";
  return (planned_time_ ? "; none of its columns besides the time, '" + clean_name(*planned_time_) +
                              "', holds numbers ("
                        : std::string("; none of its columns holds numbers (")) +
         quoted_names(names) + ")";
}

std::string CSVLoader::failure_text(const std::exception& error,
                                    std::optional<char>& separator_found) const {
  std::string text = std::string(error.what()) + unread_causes(false);
  if (!dynamic_cast<const NoDataColumns*>(&error) || !shaped_) return text;
  // Where nothing else says why, the columns do.
  const auto caused = [&] { return text == error.what() ? text + no_number_columns() : text; };
  if (unread_.table_separator) return caused();
  if (lone_time_column_)
    return text + "; its only column, '" + *lone_time_column_ + "', is the time";
  // A file from a spreadsheet set to another list separator reads as one column. The file is
  // judged as it was read: lines wrapped whole in quotes, or a table below a title, are no
  // column of their own.
  const csv::CsvFile& file = *shaped_->file;
  if (file.has_separator_line() || file.column_names().size() != 1) return caused();
  const auto separator = csv::apparent_separator(file.column_names().front());
  if (!separator) {
    if (!unread_.title_past_head && csv::text_table_separator(shaped_->head) == ' ')
      return text +
             "; the file seems to be a table of columns lined up with spaces, which are read as "
             "no separator: save it with a comma between the fields";
    return caused();
  }
  separator_found = *separator;
  if (*separator == '\t')
    return text +
           "; the file seems to be separated by tabs: add a first line sep= followed by a tab";
  return text + fmt::format("; the file seems to be separated by '{0}': add a first line sep={0}",
                            *separator);
}

void CSVLoader::refuse(std::string_view failed, const std::exception& error) const {
  std::optional<char> separator;
  const std::string text = std::string(failed) + failure_text(error, separator);
  if (!separator) {
    show_error_notification(text);
    return;
  }
  // The file is read again as separated so once the user says so, left as it is.
  show_error_notification(
      text, {fmt::format("Read as separated by {}", shown_separator(*separator)),
             [path = file_path(), separator = *separator] {
               read_as_separated_by(path, separator);
               if (const auto open = core::app().services<LoaderServices>().open_again) open(path);
             }});
}

ShapedCsv& CSVLoader::shapes() {
  if (!shaped_) {
    ShapedCsv shaped;
    shaped.whole_date_order = whole_date_order_;
    shaped.whole_times_decide_join = whole_times_decide_join_;
    try {
      shape_csv(file_path(), shaped);
    } catch (const std::exception&) {
      unread_ = std::move(shaped.unread);  // what it found is said beside the failure
      joined_time_.reset();
      throw;
    }
    shaped_ = std::move(shaped);
  }
  unread_ = shaped_->unread;
  joined_time_ = shaped_->joined_time;
  return *shaped_;
}

LoadOutcome CSVLoader::read_checked_once(const std::function<LoadOutcome()>& step) {
  // Held here: a load made again within the step lets go of the shapes it started from.
  const std::shared_ptr<const csv::ByteSource> file = shapes().mapped;
  return platform::read_intact<csv::CsvError>(file->mapped(), step);
}

std::variant<CSVLoader::Setup, LoadOutcome> CSVLoader::set_up() {
  const std::string file_name = file_path().filename().string();
  month_first_told_.reset();
  ShapedCsv& shaped = shapes();
  Setup setup;
  setup.numbers_as_names = shaped.numbers_as_names;
  setup.sample_frame = shaped.sample_frame;
  setup.sample_rows = shaped.sample_rows;
  // The sample the shapes read serves the first set-up, and the one after a time-column
  // question, which holds it meanwhile; the kinds of its columns they decided, the choice of the
  // time column.
  data::DatasetPtr header_sample = std::exchange(shaped.first_sample, nullptr);
  if (!header_sample)
    header_sample = setup.header_sample();
  else if (shaped.first_kinds)
    time.take_kinds(header_sample, *std::exchange(shaped.first_kinds, std::nullopt));
  // A table of another separator, which the comma reads as one column of its lines, holds no
  // time to ask about: refused, naming that separator.
  if (const csv::CsvFile& file = *shaped.file;
      !file.has_separator_line() && file.column_names().size() == 1) {
    const auto separator = csv::apparent_separator(file.column_names().front());
    if (separator && csv::text_table_separator(shaped.head) == separator) {
      planned_time_.reset();
      lone_time_column_.reset();
      throw NoDataColumns();
    }
  }
  auto plan = time.resolve(header_sample);
  if (auto* question = std::get_if<TimeColumnRequired>(&plan)) {
    shaped.first_sample = header_sample;
    // The question shows the joined stamps as the load after the answer reads them: a
    // month-first order its read would have to confirm is weighed over the whole columns first,
    // so that the sample shows the dates in the order taken (day first where a date far down
    // reads so only).
    if (joined_time_ && joined_time_->month_first_unconfirmed && !whole_date_order_) {
      whole_date_order_ = true;
      const core::AtExit weighed([&] { whole_date_order_ = false; });
      shaped_.reset();
      if (const data::DatasetPtr& sample = shapes().first_sample) question->sample = sample;
    }
    // A title above the table, lines that make no table, or the level of a nested table that
    // is read, are said beside the question, which offers the columns read.
    if (unread_.title_lines || unread_.table_start || unread_.ragged || unread_.nested) {
      std::string cause = unread_.title_lines   ? title_cause()
                          : unread_.table_start ? table_start_cause()
                          : unread_.ragged      ? ragged_cause(false)
                                                : nested_cause();
      cause[0] = core::to_upper(cause[0]);
      question->file_note = cause + ".";
    }
    return LoadOutcome{std::move(*question)};
  }
  setup.plan = std::get<TimeChoice>(std::move(plan));
  // What the resolver decided of the sample's columns, asked again below, not decided again.
  SampleKinds& kinds = time.kinds_of(header_sample);
  // Value columns that hold not one value in the sample: said if the load then finds none. The
  // look ends at the first value, so that a file of many columns pays for one column, not all.
  bool value_columns = false, filled = false;
  for (const auto& field : header_sample->fields()) {
    if (field.name == setup.plan.column || clean_name(field.name).empty()) continue;
    value_columns = true;
    filled = holds_sample_value(*field.column);
    if (filled) break;
  }
  unread_.empty_value_columns = header_sample->row_count() > 0 && value_columns && !filled;
  for (const auto& field : header_sample->fields())
    if (holds_sample_value(*field.column)) setup.filled_in_sample.push_back(field.name);
  planned_time_ = setup.plan.column;
  lone_time_column_ = setup.plan.column && !value_columns
                          ? std::optional(clean_name(*setup.plan.column))
                          : std::nullopt;
  if (setup.plan.skip) {
    core::debug_logger().info("Skipping {} (user choice)", file_name);
    return LoadOutcome{data::LoadResult{}};
  }
  setup.time_split_note = split_time_note(kinds, setup.plan);
  // Detection reads a lone column as the data. Under a title line, or among lines that make
  // no table, that column is no table of its own: refused, saying where the table seems to be.
  if (!setup.plan.column && (unread_.table_start || unread_.ragged)) {
    const Detection& detection = time.detection_of(header_sample);
    if (detection.ok && !detection.suggestion.column) throw NoDataColumns();
  }

  CsvFrame::Options options;
  for (const auto& name : header_sample->names()) options.types[name] = csv::CellType::Float32;
  std::optional<StampReading> time_reading;  // of a time column of date-time text
  if (setup.plan.column) {
    const std::size_t time_position = *header_sample->find(*setup.plan.column);
    const data::Column& time_column = *header_sample->fields()[time_position].column;
    setup.time_label = column_label(*setup.plan.column, time_position);
    // Its first value tells numbers from stamps; a blank first cell tells nothing.
    const SampleValues& values = kinds.look(time_position).values;
    const bool numeric =
        !values.texts.empty() && csv::parse_number_cell<double>(values.texts.front()).has_value();
    if (time_column.type() == data::DataType::Datetime) {
      // The parts of the time joined: their stamps are made as the file is read.
      options.types.erase(*setup.plan.column);
    } else if (numeric) {
      options.types[*setup.plan.column] = csv::CellType::Float64;
      setup.numeric_time_column = *setup.plan.column;
    } else {
      options.types.erase(*setup.plan.column);
      // A format that reads all but a few of the first rows reads the file, the others being
      // rows without a time, counted over the whole file as it is read.
      UnreadTexts unread_in_sample;
      time_reading = series_reading(time_column, setup.plan.datetime_format, &unread_in_sample);
      // Rows in forms that the format does not read are read in their own, where the column
      // takes their forms (covering_format), as a parse of the whole column reads them.
      if (time_reading && unread_in_sample.count > 0)
        if (const auto forms = covering_format(time_column, setup.plan.datetime_format))
          time_reading = series_reading(time_column, *forms, &unread_in_sample);
      setup.time_gaps = unread_in_sample.count > 0;
      setup.unread_in_sample = unread_in_sample.count;
      if (time_reading && time_reading->format != setup.plan.datetime_format)
        time_reading = two_digit_year_order(time_column, *time_reading);
      // Month first as the time question took it, where its dates read day first too: told.
      const auto day_first = time_reading && time_reading->format == setup.plan.datetime_format
                                 ? day_first_form(time_reading->format)
                                 : std::nullopt;
      if (day_first && parses_with(values.texts, *day_first))
        month_first_told_ =
            month_first_warning(file_name, setup.time_label,
                                {time_reading->format,
                                 "the time question took that format; its first dates read "
                                 "day first too"});
      else if (const auto taken = time_reading
                                      ? month_first_of_first_rows(time_column, *time_reading)
                                      : std::nullopt)
        month_first_told_ = month_first_warning(file_name, setup.time_label, *taken);
      // The first stamp that reads exactly tells a last stamp cut short: not a date alone, nor
      // a row in another form.
      for (std::size_t row = 0; time_reading && row < time_column.size() && !setup.whole_stamp;
           ++row)
        if (time_column.is_valid(row) &&
            read_stamp(time_column.strings()[row], *time_reading, false))
          setup.whole_stamp = std::string(time_column.strings()[row]);
    }
  }
  // Data columns of date-time text are read straight into instants by every read, in the
  // format that reads their sample; a cell it does not read is a gap, as it always was.
  std::map<std::string, CsvFrame::InstantColumn> datetime_columns;
  // A column empty in the sample is told by its first cells that hold something; none are
  // looked for where the sample, fewer rows than it asks for, holds every row.
  constexpr std::size_t window_rows = 65'536;
  const bool every_row_sampled = header_sample->row_count() < setup.sample_rows;
  const LaterCells later =
      every_row_sampled ? LaterCells()
                        : first_filled_cells([&](const std::string& column,
                                                 std::size_t window) -> data::ColumnPtr {
                            const data::Dataset cells = setup.sample_frame->read_rows(
                                {column}, window * window_rows, window_rows);
                            return cells.row_count() ? cells.fields().front().column : nullptr;
                          });
  unread_.column_kinds =
      data_column_kinds(kinds, setup.plan.column, later, unread_.durations_beside_dates);
  const DataColumnKinds& column_kinds = unread_.column_kinds;
  const auto beside = [&] {
    return row_instants(header_sample->fields(), setup.plan.column,
                        time_reading ? std::optional(time_reading->format) : std::nullopt);
  };
  for (const auto& field : header_sample->fields()) {  // by place: a million columns
    if (field.name == setup.plan.column) continue;
    // The times of day of a later date, read as text to be joined to it.
    if (joins_times(column_kinds.later_pairs, field.name)) {
      options.types.erase(field.name);
      continue;
    }
    // Durations and times of day written as text are read as seconds, said so.
    if (column_kinds.text_durations.holds(field.name)) {
      options.types.erase(field.name);
      continue;
    }
    if (shaped.file->separator() == ';') {
      if (auto example = decimal_comma_value(*field.column)) {
        if (unread_.decimal_commas.empty()) unread_.decimal_comma_example = std::move(*example);
        unread_.decimal_commas.push_back(field.name);
      }
    }
    const data::ColumnPtr cells = telling_cells(field, later);
    if (DataFormats formats = datetime_data_formats(*cells); formats.format) {
      const std::string& format = *formats.format;
      options.types.erase(field.name);
      CsvFrame::InstantColumn column;
      column.format = format;
      column.unreadable_is_null = true;
      column.kind = text_time_kind(*cells, format);
      if (formats.month_first != format) {
        CsvFrame::InstantColumn month_first_column = column;
        month_first_column.format = *formats.month_first;
        month_first_column.otherwise = format;
        // Month first beside a time read so (stamp_frame), which the read of the time decides.
        DataDateOrder order =
            data_date_order(field.name, *cells, formats, false,
                            cells == field.column ? beside : std::function<data::Dataset()>());
        if (order.format != format) column = month_first_column;
        column.otherwise = order.otherwise;
        if (!order.note.empty()) setup.either_way_orders.emplace(field.name, std::move(order));
        setup.month_first_data.emplace(field.name, std::move(month_first_column));
      }
      datetime_columns.emplace(field.name, std::move(column));
    }
  }
  // Data columns that read month first too are read so beside joined dates read month first.
  if (joined_time_ && setup.plan.column == joined_time_->column && joined_time_->dates_month_first)
    for (const auto& [name, column] : setup.month_first_data)
      datetime_columns.insert_or_assign(name, column);
  setup.strict = setup.sample_frame->with_options(std::move(options));
  if (!datetime_columns.empty())
    setup.strict = setup.strict->with_instant_columns(datetime_columns);
  if (time_reading) {
    setup.fraction_dot = time_reading->fraction_dot;
    setup.time_format = time_reading->format;
    setup.time_stamps = true;
    setup.time_position = *header_sample->find(*setup.plan.column);
    // The read of the stamps tells whether they write a zone (CsvFrame::instant_kind).
    setup.time_kind = time_axis_kind(header_sample->column(*setup.plan.column), "", {});
  }
  return setup;
}

data::DatasetPtr CSVLoader::Setup::header_sample() const {
  return std::make_shared<const data::Dataset>(sample_frame->head(sample_rows).collect());
}

std::shared_ptr<const CsvFrame> CSVLoader::cleaning_frame(const Setup& setup, const CsvFrame& frame,
                                                          bool stamps) const {
  CsvFrame::Options options;
  for (const auto& [name, type] : frame.collect_schema().fields)
    if (data::is_numeric(type))
      options.types[name] =
          type == data::DataType::Float64 ? csv::CellType::Float64 : csv::CellType::Float32;
  options.mode = csv::ParseMode::Lenient;
  options.drop_rows_with_bad = stamps ? setup.plan.column : setup.numeric_time_column;
  return frame.with_options(std::move(options));
}

std::optional<CSVLoader::Validated> CSVLoader::validate(const Setup& setup,
                                                        std::shared_ptr<const CsvFrame> frame,
                                                        bool stamps, bool many_unread) const {
  // The text times of day whose whole column decides their kind are decided by the scan, each
  // window's cells counted as it reads them, so that no read of the file again decides it.
  std::vector<CsvFrame::TextTimesColumn> clocks;
  const TextDurations& text_times = unread_.column_kinds.text_durations;
  for (const TextDurations::Found& found : text_times.columns)
    if (const auto kind = text_times.kind_of(found.name);
        kind && kind->of == data::TimeKind::Of::TimeOfDay)
      clocks.push_back({found.name, *kind});
  try {
    Validated read{frame, frame->scan(clocks), false};
    if (!many_unread && too_many_unread(read.scanned.report)) return std::nullopt;
    return read;
  } catch (const std::exception& e) {
    if (stamps && bad_cell_in(e, setup.time_position)) return std::nullopt;
    perf().debug("Strict lazy CSV scan failed, retrying with bad-value cleaning");
  }
  Validated cleaned{cleaning_frame(setup, *frame, stamps), {}, true};
  cleaned.scanned = cleaned.frame->scan(clocks);
  if (stamps && (cleaned.scanned.report.dropped_rows > 0 ||
                 (!many_unread && too_many_unread(cleaned.scanned.report))))
    return std::nullopt;
  return cleaned;
}

std::shared_ptr<const CsvFrame> CSVLoader::stamp_frame(
    const Setup& setup, const std::string& format, bool gaps,
    std::shared_ptr<const DateOrderParts> parts) const {
  auto columns = day_first_form(format) ? setup.month_first_data
                                        : std::map<std::string, CsvFrame::InstantColumn>{};
  columns.insert_or_assign(
      *setup.plan.column,
      CsvFrame::InstantColumn{format,
                              false,
                              setup.fraction_dot,
                              setup.whole_stamp,
                              {},
                              gaps,
                              stamps_read_in(format, setup.time_kind),
                              gaps && !parts ? other_date_order(format) : std::nullopt,
                              false,
                              std::move(parts),
                              true});
  return setup.strict->with_instant_columns(columns);
}

std::vector<std::string> CSVLoader::Setup::whole_file_formats() const {
  std::vector<std::string> formats = series_formats(plan.datetime_format);
  for (auto& format : sample_formats(header_sample()->column(*plan.column)))
    if (std::find(formats.begin(), formats.end(), format) == formats.end())
      formats.push_back(std::move(format));
  return formats;
}

std::size_t CSVLoader::unread_in(const Setup& setup, const StampReading& reading) const {
  const std::size_t last_row = setup.strict->row_count() - 1;
  std::size_t row = 0;  // of the window's first cell
  std::size_t unread = 0;
  setup.strict->scan_column(*setup.plan.column, [&](const data::Column& cells) {
    const data::StringValues& text = cells.strings();
    unread += failing_cells(cells.size(), [&](std::size_t i) {
                if (!cells.is_valid(i) || read_stamp(text[i], reading)) return false;
                return !(row + i == last_row && setup.whole_stamp &&
                         is_cut_stamp(text[i], *setup.whole_stamp, reading));
              }).count;
    row += cells.size();
    return true;
  });
  return unread;
}

std::optional<CSVLoader::StampFormat> CSVLoader::whole_file_covering_format(
    const Setup& setup) const {
  if (setup.fraction_dot) return std::nullopt;
  ColumnForms forms(
      [&](std::string_view stamp) { return known_forms(stamp, setup.plan.datetime_format); },
      setup.time_format);
  const StampReading first_rows{setup.time_format, false};
  std::size_t unread = 0;   // stamps in no form taken
  std::size_t row = 0;      // of the window's first cell
  std::size_t present = 0;  // stamps so far
  const std::size_t last_row = setup.strict->row_count() - 1;
  bool covers = true;
  setup.strict->scan_column(*setup.plan.column, [&](const data::Column& cells) {
    const data::StringValues& text = cells.strings();
    present += cells.size() - cells.null_count();
    // The stamps the forms of the first rows do not read are looked for on the read's workers;
    // those take their forms in file order.
    const std::vector<std::size_t> unread_here =
        failing_cell_list(cells.size(), [&](std::size_t i) {
          if (!cells.is_valid(i) || read_stamp(text[i], first_rows)) return false;
          return !(row + i == last_row && setup.whole_stamp &&
                   is_cut_stamp(text[i], *setup.whole_stamp, first_rows));
        });
    for (const std::size_t i : unread_here)
      if (!forms.add(text[i]) && ++unread > few_unread(present)) covers = false;
    row += cells.size();
    return covers;
  });
  if (!covers || forms.taken() == 0) return std::nullopt;
  return StampFormat{forms.format(), unread > 0};
}

std::variant<CSVLoader::StampFormat, TimeColumnRequired> CSVLoader::whole_file_format(
    const Setup& setup) {
  const std::string& name = *setup.plan.column;
  perf().debug("A time stamp does not read in the format of the first rows, trying every format");
  // Each window of the column's text strikes out the formats that leave more of its stamps
  // unread so far than a few, not counting those that the format with its day and month the
  // other way round reads (two exports appended in the two orders, weighed once the column is
  // read so).
  struct Tried {
    std::string format;
    std::optional<StampReading> other_order;
    std::size_t unread = 0;
    std::size_t counted = 0;      // unread, but for those of the other order
    bool few_unread_only = true;  // no more than a few unread, those of the other order too
    // Whether it read a stamp: one that reads none is no order of the column, and its stamps
    // are not looked at in the other.
    bool read_some = false;
  };
  std::vector<Tried> formats;
  for (auto& format : setup.whole_file_formats()) {
    std::optional<StampReading> other_order;
    if (auto other = other_date_order(format))
      other_order = StampReading{std::move(*other), setup.fraction_dot};
    formats.push_back({std::move(format), std::move(other_order)});
  }
  const data::DatasetPtr sample = setup.header_sample();
  const std::size_t tried = formats.size();
  std::optional<std::string> first_failure;  // of the format of the first rows
  std::size_t row = 0;                       // of the window's first cell
  std::size_t present = 0;                   // stamps so far
  const std::size_t last_row = setup.strict->row_count() - 1;
  setup.strict->scan_column(name, [&](const data::Column& cells) {
    const data::StringValues& text = cells.strings();
    present += cells.size() - cells.null_count();
    std::erase_if(formats, [&](Tried& format) {
      const StampReading reading{format.format, setup.fraction_dot};
      const auto fails = [&](std::size_t i) {
        if (!cells.is_valid(i) || read_stamp(text[i], reading)) return false;
        return !(row + i == last_row && setup.whole_stamp &&
                 is_cut_stamp(text[i], *setup.whole_stamp, reading));
      };
      const Failing failed = failing_cells(cells.size(), fails);
      format.read_some = format.read_some || failed.count < cells.size() - cells.null_count();
      if (failed.count == 0) return false;
      if (format.format == setup.time_format && !first_failure)
        first_failure = std::string(text[failed.first]);
      format.unread += failed.count;
      format.counted += !format.other_order || !format.read_some
                            ? failed.count
                            : failing_cells(cells.size(), [&](std::size_t i) {
                                return fails(i) && !read_stamp(text[i], *format.other_order);
                              }).count;
      format.few_unread_only = format.few_unread_only && format.unread <= few_unread(present);
      return format.counted > few_unread(present);
    });
    row += cells.size();
    return !formats.empty();
  });
  const auto reads_all = std::find_if(formats.begin(), formats.end(),
                                      [](const Tried& format) { return format.unread == 0; });
  if (reads_all == formats.end()) {
    // Rows in other forms read in their own where the column takes them.
    if (auto covered = whole_file_covering_format(setup)) return *covered;
    // All but a few, else all but a few and the rows of the other order: the others are rows
    // without a time.
    auto reads_most = std::find_if(formats.begin(), formats.end(), [&](const Tried& format) {
      return format.few_unread_only && format.unread < present;
    });
    if (reads_most == formats.end())
      reads_most = std::find_if(formats.begin(), formats.end(),
                                [&](const Tried& format) { return format.unread < present; });
    if (reads_most != formats.end()) {
      // Rows that the other order of day and month reads (two exports appended in the two
      // orders) are weighed once the column is read so (search_stamp_format). Month first where
      // day first read the first rows: told as the dates' order is told.
      if (reads_most->counted == reads_most->unread &&
          reads_most->format == month_first_form(setup.time_format))
        month_first_told_ = month_first_warning(
            file_path().filename().string(), setup.time_label,
            DayOrMonthFirst::fewer_unread(reads_most->format,
                                          unread_in(setup, {setup.time_format, setup.fraction_dot}),
                                          reads_most->unread));
      return StampFormat{reads_most->format, true, !reads_most->few_unread_only};
    }
    const std::string error =
        first_failure ? fmt::format(
                            "Could not parse datetime column. Tried {} formats; '{}' does "
                            "not read as {}",
                            tried, *first_failure, setup.time_format)
                      : unread_datetime_column(tried, "None").what();
    return time.failed(sample, std::nullopt, setup.plan, error);
  }
  // Month first where day first read the first rows: told as the dates' order is told.
  if (first_failure && reads_all->format == month_first_form(setup.time_format))
    month_first_told_ =
        month_first_warning(file_path().filename().string(), setup.time_label,
                            DayOrMonthFirst::day_first_unread(reads_all->format, *first_failure));
  return StampFormat{reads_all->format, false};
}

std::optional<std::string> CSVLoader::month_first_past(const Setup& setup,
                                                       std::string_view unread) {
  const auto swapped = month_first_form(setup.time_format);
  if (!swapped || !read_stamp(unread, {*swapped, setup.fraction_dot})) return std::nullopt;
  // The one whole_file_format takes where no format before it in its order reads that stamp.
  for (const auto& format : setup.whole_file_formats()) {
    if (format == *swapped) {
      month_first_told_ = month_first_warning(file_path().filename().string(), setup.time_label,
                                              DayOrMonthFirst::day_first_unread(format, unread));
      return format;
    }
    if (read_stamp(unread, {format, setup.fraction_dot})) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> CSVLoader::month_first_in_sample(const Setup& setup) {
  if (!month_first_form(setup.time_format)) return std::nullopt;
  // Few: each brings the pages around it of a large file into memory ahead of the read.
  constexpr std::size_t looked_at = 64;
  const StampReading day_first{setup.time_format, setup.fraction_dot};
  for (const std::string& cell :
       setup.sample_frame->cells_spread_over(*setup.plan.column, looked_at)) {
    const std::string_view stamp = core::trim(cell);
    if (stamp.empty() || read_stamp(stamp, day_first) ||
        (setup.whole_stamp && is_cut_stamp(stamp, *setup.whole_stamp, day_first)))
      continue;
    return month_first_past(setup, stamp);
  }
  return std::nullopt;
}

CSVLoader::Weighed CSVLoader::month_first_read(const Setup& setup, const data::Dataset& day_first,
                                               std::string& format, csv::ReadReport& report) {
  const data::Column& day = day_first.column(*setup.plan.column);
  const auto swapped = month_first_form(format);
  if (!swapped) return {true, std::nullopt};
  if (!might_read_month_first(day)) {
    tell_one_date_either_way(setup, day, format);
    return {true, std::nullopt};
  }
  csv::ReadReport month_report;
  std::optional<data::Dataset> month_first;
  try {
    month_first = stamp_frame(setup, *swapped)->read({}, &month_report);
  } catch (const std::exception& e) {
    if (bad_cell_in(e, setup.time_position)) return {true, std::nullopt};  // not month first
    throw;
  }
  const data::Column& month = month_first->column(*setup.plan.column);
  if (day.has_nulls() || month.has_nulls() || day.size() != month.size())
    return {false, std::nullopt};
  DayOrMonthFirst order(format, *swapped, setup.fraction_dot);
  const data::DatetimeValues& days = day.datetime_values();
  const data::DatetimeValues& months = month.datetime_values();
  for (std::size_t i = 0; i < day.size() && !order.day_first_stays(); ++i)
    order.add_read(days[i], months[i]);
  const auto taken = order.month_first();
  if (!taken) {
    if (const auto either_way = order.either_way())
      month_first_told_ =
          either_way_warning(file_path().filename().string(), setup.time_label, *either_way);
    return {true, std::nullopt};
  }
  month_first_told_ =
      month_first_warning(file_path().filename().string(), setup.time_label, *taken);
  format = taken->format;
  report = month_report;
  return {true, std::move(month_first)};
}

void CSVLoader::tell_one_date_either_way(const Setup& setup, const data::Column& day_first,
                                         const std::string& format) {
  // On one date that reads either way, day first stayed as the tie-break alone; but a format of
  // several may hold a form whose dates read one way only (year first): there the stamps' text
  // tells, as on demand. Day first stays all the same: read month first, stamps on one date in
  // time order fall on one other date by the same steps, or out of order.
  if (!month_first_form(format) || !on_one_date_either_way(day_first)) return;
  if (format.find(form_separator) == std::string::npos)
    month_first_told_ =
        either_way_warning(file_path().filename().string(), setup.time_label, format);
  else
    day_or_month_first(setup, format);
}

std::string CSVLoader::day_or_month_first(const Setup& setup, const std::string& format) {
  const auto swapped = month_first_form(format);
  if (!swapped) return format;
  DayOrMonthFirst order(format, *swapped, setup.fraction_dot);
  bool started = false;  // the column's first stamp was given: it is read apart from the others
  std::size_t row = 0;   // of the window's first cell
  const std::size_t last_row = setup.strict->row_count() - 1;
  setup.strict->scan_column(*setup.plan.column, [&](const data::Column& cells) {
    const data::StringValues& text = cells.strings();
    const auto give = [&](DayOrMonthFirst& to, std::size_t from, std::size_t to_cell) {
      for (std::size_t i = from; i < to_cell && !to.day_first_stays(); ++i) {
        if (!cells.is_valid(i)) continue;
        const bool last = row + i == last_row && setup.whole_stamp;
        to.add(text[i], [&](const StampReading& reading) {
          return last && is_cut_stamp(text[i], *setup.whole_stamp, reading);
        });
      }
    };
    std::size_t begin = 0;
    for (; begin < cells.size() && !started; ++begin) {
      started = cells.is_valid(begin);
      give(order, begin, begin + 1);
    }
    // The rest in blocks, each given to its own part on the read's workers, joined in order.
    const std::size_t blocks =
        order.day_first_stays() ? 0
                                : (cells.size() - begin + stamps_per_block - 1) / stamps_per_block;
    std::vector<DayOrMonthFirst> parts(blocks, order.later_part());
    tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
      const std::size_t from = begin + b * stamps_per_block;
      give(parts[b], from, std::min(from + stamps_per_block, cells.size()));
    });
    for (std::size_t b = 0; b < blocks && !order.day_first_stays(); ++b) order.join(parts[b]);
    row += cells.size();
    return !order.day_first_stays();
  });
  const auto taken = order.month_first();
  if (!taken) {
    if (const auto either_way = order.either_way())
      month_first_told_ =
          either_way_warning(file_path().filename().string(), setup.time_label, *either_way);
    return format;
  }
  month_first_told_ =
      month_first_warning(file_path().filename().string(), setup.time_label, *taken);
  return taken->format;
}

void CSVLoader::warn_time_reading(const Setup& setup, const std::string& stamp_format, bool stamps,
                                  const csv::ReadReport& read) const {
  if (joined_time_ && stamps && setup.plan.column == joined_time_->column) {
    JoinedTime joined = *joined_time_;
    const auto counted = [&](const csv::JoinedRows& rows) {
      return UnreadStamps{rows.count,
                          joined.lines_above + setup.sample_frame->line_at(rows.first_offset),
                          rows.first_fields};
    };
    if (read.unjoined.count) joined.unread = counted(read.unjoined);
    if (read.marked_joined.count) joined.end_of_day = counted(read.marked_joined);
    warn_joined_time(file_path().filename().string(), joined, "line");
  }
  if (month_first_told_) show_warning_notification(*month_first_told_);
  // Data columns whose dates read either way follow a time read month first; else day first is
  // the tie-break, told.
  const bool data_month_first = (stamps && day_first_form(stamp_format)) ||
                                (joined_time_ && setup.plan.column == joined_time_->column &&
                                 joined_time_->dates_month_first);
  for (const auto& [name, order] : setup.either_way_orders)
    if (!data_month_first)
      show_warning_notification(file_path().filename().string() + ": " +
                                order.note_after_read(setup.strict->read_otherwise(read, name)));
  if (setup.whole_stamp && stamp_format.find("%y") != std::string::npos)
    if (const auto note = two_digit_year_note(
            setup.time_label,
            sample_values(setup.header_sample()->column(*setup.plan.column)).texts,
            {stamp_format, setup.fraction_dot}))
      show_warning_notification(file_path().filename().string() + ": " + *note);
  if (setup.time_split_note)
    show_warning_notification(file_path().filename().string() + ": " + *setup.time_split_note);
  if (const std::string joined = later_pairs_note(unread_.column_kinds.later_pairs);
      !joined.empty())
    show_warning_notification(file_path().filename().string() + ": " + joined);
  for (const std::string& blank : setup.strict->blank_cells_notes(read))
    show_warning_notification(file_path().filename().string() + ": " + blank);
}

bool CSVLoader::join_gainsaid(const Setup& setup, const csv::UnjoinedRows& unjoined,
                              LoadOutcome (CSVLoader::*load)(), LoadOutcome& result) {
  if (!joined_time_) return false;
  bool* const weighed_whole =
      setup.plan.column == joined_time_->column && joined_time_->month_first_unconfirmed &&
              unjoined.flagged[against_month_first_mark] > 0 && !whole_date_order_
          ? &whole_date_order_
      : runs_past_a_day(unjoined.flagged[past_a_day_mark],
                        unjoined.flagged[past_a_day_after_a_late_evening_mark]) &&
              !whole_times_decide_join_
          ? &whole_times_decide_join_
          : nullptr;
  if (!weighed_whole) return false;
  perf().debug(weighed_whole == &whole_date_order_
                   ? "A joined date reads day first only, weighing the whole columns of dates"
                   : "A joined time of day runs past a day, deciding the join by its whole column");
  *weighed_whole = true;
  const core::AtExit weighed([&] { *weighed_whole = false; });
  shaped_.reset();
  result = (this->*load)();
  return true;
}

void CSVLoader::warn_fallback(const csv::ReadReport& report,
                              const std::vector<std::string>& lost) const {
  std::vector<std::string> parts;
  if (report.nulled_cells)
    parts.push_back("blanked " + std::to_string(report.nulled_cells) + " non-numeric value(s)");
  if (!lost.empty())
    parts.push_back(fmt::format("left out {} column(s) that hold no number ({})", lost.size(),
                                quoted_names(lost)));
  if (report.dropped_rows + report.cut_rows)
    parts.push_back("dropped " + std::to_string(report.dropped_rows + report.cut_rows) +
                    " row(s) with an unreadable time value");
  if (report.long_lines)
    parts.push_back("cut " + std::to_string(report.long_lines) +
                    " line(s) with more fields than the header");
  if (parts.empty()) {
    show_warning_notification("Some non-numeric values were found and converted to null");
    return;
  }
  std::string text = file_path().filename().string() + ": ";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
  show_warning_notification(text);
}

std::vector<std::string> CSVLoader::columns_lost(
    const Setup& setup, const std::function<bool(const std::string&)>& read_none) const {
  std::vector<std::string> lost;
  for (const std::string& name : setup.filled_in_sample)
    if (name != setup.plan.column && !clean_name(name).empty() &&
        !unread_.column_kinds.text_durations.holds(name) && read_none(name))
      lost.push_back(clean_name(name));
  return lost;
}

void CSVLoader::warn_numbers_as_names(const Setup& setup) const {
  if (!setup.numbers_as_names) return;
  const std::vector<std::string>& names = shaped_->file->column_names();
  show_warning_notification(file_path().filename().string() + ": its first line " +
                            numbers_read_as_row(names));
}

std::optional<TimeColumnRequired> CSVLoader::search_stamp_format(const Setup& setup,
                                                                 const StampReader& reader,
                                                                 StampFormat& taken) {
  // What a search yields: the format to read the stamps again in, nothing where the last read
  // stands, or the time-column question.
  using Found = std::variant<std::monostate, StampFormat, TimeColumnRequired>;
  struct Search {
    std::function<bool()> applies;
    std::function<Found()> yields;
  };
  std::optional<StampRead> last;    // none before the first read
  bool whole_column = false;        // the whole column was searched for a format
  bool sample_month_first = false;  // the first read was month first, from the sample
  const auto before_a_read = [&] { return !last; };
  // The column read part by part, in `taken` and in `other`, its day and month the other way
  // round, where it holds stamps that read in one order only of each (DateOrderParts), told.
  const auto read_in_parts = [&](const std::string& other) -> std::optional<StampFormat> {
    DateOrderParts::Finder finder({taken.format, setup.fraction_dot}, {other, setup.fraction_dot});
    setup.strict->scan_column(*setup.plan.column, [&](const data::Column& cells) {
      finder.add(cells);
      return true;
    });
    auto parts = std::move(finder).parts();
    if (!parts) return std::nullopt;
    month_first_told_ =
        file_path().filename().string() + ": " + two_orders_note(setup.time_label, *parts);
    return StampFormat{taken.format, true, true,
                       std::make_shared<const DateOrderParts>(std::move(*parts))};
  };
  const auto read_fails = [&] { return last && !last->read && !whole_column; };
  // In the order they are asked; each runs once at most.
  const Search searches[] = {
      // Stamps looked at over the file before the read that day first does not read, but the
      // month-first form does: the read starts month first.
      {before_a_read,
       [&]() -> Found {
         const auto month_first = month_first_in_sample(setup);
         if (!month_first) return {};
         sample_month_first = true;
         return StampFormat{*month_first, setup.time_gaps};
       }},
      // Else the format that reads the first rows.
      {before_a_read,
       [&]() -> Found {
         return StampFormat{setup.time_format, setup.time_gaps};
       }},
      // The first read that fails: the month-first form where it reads the stamp the read
      // stopped at, unless the read was month first already.
      {read_fails,
       [&]() -> Found {
         if (sample_month_first || !last->stopped_at) return {};
         if (auto month_first = month_first_past(setup, *last->stopped_at))
           return StampFormat{std::move(*month_first), taken.gaps};
         return {};
       }},
      // A read that fails, or leaves more than a few rows without a time: the format that reads
      // the whole column, or the question again.
      {read_fails,
       [&]() -> Found {
         whole_column = true;
         month_first_told_.reset();
         auto found = whole_file_format(setup);
         if (auto* question = std::get_if<TimeColumnRequired>(&found)) return std::move(*question);
         return std::get<StampFormat>(std::move(found));
       }},
      // Rows past the first ones that their format leaves without a time: read in their own
      // forms where the column takes them.
      {[&] {
         return last && last->read && !whole_column && taken.gaps &&
                last->unread > setup.unread_in_sample;
       },
       [&]() -> Found {
         whole_column = true;
         if (auto covered = whole_file_covering_format(setup)) return std::move(*covered);
         return {};
       }},
      // A read that stands whose rows without a time read in the other order of day and month
      // (two exports appended in the two orders): each part in its own order where the column
      // holds stamps that read in one order only of each, else the other order where it leaves
      // fewer rows without a time over the whole column.
      {[&] { return last && last->read && last->other_order_reads > 0; },
       [&]() -> Found {
         const std::optional<std::string> other = other_date_order(taken.format);
         if (!other) return {};
         if (auto in_parts = read_in_parts(*other)) return std::move(*in_parts);
         const std::size_t unread = unread_in(setup, {*other, setup.fraction_dot});
         if (!(unread <= DayOrMonthFirst::most_unread_of_other_order(*other, last->unread)))
           return {};
         month_first_told_.reset();
         if (day_first_form(*other))
           month_first_told_ =
               month_first_warning(file_path().filename().string(), setup.time_label,
                                   DayOrMonthFirst::fewer_unread(*other, last->unread, unread));
         return StampFormat{*other, true, taken.many_unread};
       }},
      // The last read that stands: its dates month first where they read better so, unless
      // read part by part.
      {[&] { return last && last->read && !taken.parts; },
       [&]() -> Found {
         std::string weighed = reader.weigh(taken.format);
         if (weighed == taken.format) return {};
         return StampFormat{std::move(weighed), taken.gaps};
       }},
      // A read month first where day first read the first rows, whose time goes back so: the
      // stamps before the first that reads month first only may be an export of their own, day
      // first.
      {[&] {
         return last && last->read && !taken.parts &&
                taken.format == month_first_form(setup.time_format) && reader.goes_back();
       },
       [&]() -> Found {
         if (auto in_parts = read_in_parts(setup.time_format)) return std::move(*in_parts);
         return {};
       }},
  };
  bool ran[std::size(searches)] = {};
  for (;;) {
    std::size_t next = 0;
    while (next < std::size(searches) && (ran[next] || !searches[next].applies())) ++next;
    if (next == std::size(searches)) return std::nullopt;
    ran[next] = true;
    Found found = searches[next].yields();
    if (auto* question = std::get_if<TimeColumnRequired>(&found)) return std::move(*question);
    if (auto* format = std::get_if<StampFormat>(&found)) {
      taken = std::move(*format);
      last = reader.read(taken);
    }
  }
}

// The eager path's reads of the whole file into a table. Date-time stamps are read as they come,
// so that the text of the time column is never held. A fault of the file other than a stamp
// would fail every strict read: once one meets it, the reads are cleaning ones, a stamp that does
// not read dropping its row.
struct CSVLoader::TableRead {
  TableRead(CSVLoader& loader, const Setup& setup) : loader(loader), setup(setup) {}
  CSVLoader& loader;
  const Setup& setup;
  std::optional<data::Dataset> table;  // of the last read, none where its stamps did not read
  // Of the read that made the table, unless it was cleaned: it tells the rows of a last stamp
  // cut short, and those whose parts of the time do not read.
  csv::ReadReport report;
  std::optional<csv::ReadReport> repaired;  // of the cleaning read that made it
  bool strict_read_fails = false;

  void strict_failure(const std::exception& e) {
    perf().debug("Strict CSV read failed ({}), retrying with bad-value cleaning", e.what());
    strict_read_fails = true;
  }
  // The file read with the time column's stamps in `taken`.
  StampRead stamps(const StampFormat& taken) {
    table.reset();
    const auto frame = loader.stamp_frame(setup, taken.format, taken.gaps, taken.parts);
    if (!strict_read_fails) {
      try {
        table = frame->read({}, &report);
        if (!taken.many_unread && too_many_unread(report)) {
          table.reset();
          return {};
        }
        return {true, report.unread_instants.count, {}, report.unread_instants.other_order_reads};
      } catch (const std::exception& e) {
        if (!dynamic_cast<const csv::CsvError*>(&e) || bad_cell_in(e, setup.time_position)) {
          const auto* bad_cell = dynamic_cast<const csv::BadCellError*>(&e);
          return {false, 0, bad_cell ? std::optional(bad_cell->cell) : std::nullopt};
        }
        strict_failure(e);
      }
    }
    repaired.emplace();
    table = loader.cleaning_frame(setup, *frame, true)->read({}, &*repaired);
    if (repaired->dropped_rows > 0 || (!taken.many_unread && too_many_unread(*repaired))) {
      table.reset();
      return {};
    }
    return {true, repaired->unread_instants.count, {}, repaired->unread_instants.other_order_reads};
  }
  // Whether the stamps that the table holds read month first instead (DayOrMonthFirst): from
  // the table and a month-first read beside it where the read was strict, else where its
  // instants might read better so, from the column's text.
  std::string weigh(std::string& format) {
    if (!repaired) {
      auto weighed = loader.month_first_read(setup, *table, format, report);
      if (weighed.month_first) table = std::move(weighed.month_first);
      if (weighed.decided) return format;
    }
    const data::Column& day_first = table->column(*setup.plan.column);
    if (!might_read_month_first(day_first)) {
      loader.tell_one_date_either_way(setup, day_first, format);
      return format;
    }
    return loader.day_or_month_first(setup, format);
  }
  // The file read with its time column as text (or numbers), where no format read the stamps
  // or the time holds none.
  void as_text() {
    if (setup.time_stamps)
      perf().debug("CSV read with the time column as date-times failed, reading it as text");
    if (!strict_read_fails) {
      try {
        table = setup.strict->read({}, &report);
      } catch (const std::exception& e) {
        strict_failure(e);
      }
    }
    if (table) return;
    repaired.emplace();
    table = loader.cleaning_frame(setup, *setup.strict, false)->read({}, &*repaired);
  }
};

LoadOutcome CSVLoader::load_normal() {
  const auto start = Clock::now();
  bool asked = false;
  const core::AtExit let_go_of_the_shapes([&] {
    if (!asked) shaped_.reset();
  });
  try {
    LoadOutcome outcome = read_checked_once([&]() -> LoadOutcome {
      auto set = set_up();
      const Setup* const setup = std::get_if<Setup>(&set);
      if (!setup) return std::get<LoadOutcome>(std::move(set));
      // After the set-up, which a time-column question ends: the read starts once a load.
      perf().debug("Starting normal CSV read for {}", file_path().filename().string());
      TableRead read(*this, *setup);
      StampFormat stamps{setup->time_format, setup->time_gaps};
      if (setup->time_stamps)
        if (auto question = search_stamp_format(
                *setup,
                {[&](const StampFormat& taken) { return read.stamps(taken); },
                 [&](std::string& format) { return read.weigh(format); },
                 [&] {
                   return (read.repaired ? *read.repaired : read.report).time_order.goes_back;
                 }},
                stamps))
          return std::move(*question);
      if (!read.table) read.as_text();
      std::optional<data::Dataset>& table = read.table;
      const csv::ReadReport& read_report = read.report;
      const std::optional<csv::ReadReport>& repaired = read.repaired;
      const std::string& stamp_format = stamps.format;
      const csv::ReadReport& made_by = repaired ? *repaired : read_report;
      if (LoadOutcome again;
          join_gainsaid(*setup, made_by.unjoined, &CSVLoader::load_normal, again))
        return again;
      table = with_data_column_kinds(*table, unread_.column_kinds);
      table = move_time_first(*table, setup->plan);
      // Columns the cleaning blanked whole are left out by the processing: named, once loaded.
      const std::vector<std::string> lost =
          repaired ? columns_lost(*setup,
                                  [&](const std::string& name) {
                                    const auto at = table->find(name);
                                    if (!at) return false;
                                    const data::Column& column = *table->fields()[*at].column;
                                    return data::is_numeric(column.type()) &&
                                           column.null_count() == column.size();
                                  })
                   : std::vector<std::string>{};
      perf().debug("CSV read: {:.1f}ms", ms_since(start));
      LoadOutcome loaded = finish_eager_load(
          *this, std::move(*table), setup->plan, [&] { return setup->header_sample(); }, time,
          start, std::nullopt, false, unread_texts(made_by.unread_instants));
      const auto* result = std::get_if<data::LoadResult>(&loaded);
      if (!result) return loaded;
      // Told once the file has loaded: a file that fails tells only why, and a retry after a
      // time-column question tells it once.
      warn_numbers_as_names(*setup);
      warn_unread();
      warn_time_reading(*setup, stamp_format, time_is_datetime(*result), made_by);
      if (repaired)
        warn_fallback(*repaired, lost);
      else if (read_report.cut_rows)
        warn_fallback(read_report, lost);
      return loaded;
    });
    // The load after the answer reads the file as it was shaped.
    asked = std::holds_alternative<TimeColumnRequired>(outcome);
    return outcome;
  } catch (const std::exception& e) {
    refuse("Failed to load CSV file: ", e);
    return data::LoadResult{};
  }
}

LoadOutcome CSVLoader::load_lazy() {
  const auto start = Clock::now();
  bool asked = false;
  const core::AtExit let_go_of_the_shapes([&] {
    if (!asked) shaped_.reset();
  });
  try {
    LoadOutcome outcome = read_checked_once([&]() -> LoadOutcome {
      auto set = set_up();
      const Setup* const setup = std::get_if<Setup>(&set);
      if (!setup) return std::get<LoadOutcome>(std::move(set));
      // Date-time stamps are read as they come, as on the eager path, the format searched for
      // in the same order; day or month first is weighed from the column's text.
      std::optional<Validated> read;
      // A scan that fails names no stamp: the month-first form past it is left to the search
      // of the whole file, which takes that form where it reads every stamp.
      const auto validate_stamps = [&](const StampFormat& taken) -> StampRead {
        read = validate(*setup, stamp_frame(*setup, taken.format, taken.gaps, taken.parts), true,
                        taken.many_unread);
        if (!read) return {};
        const csv::UnreadInstants& unread = read->scanned.report.unread_instants;
        return {true, unread.count, {}, unread.other_order_reads};
      };
      // Day or month first from the column's text. The eager path weighs its read's instants,
      // where a row without a time is no date: only there does a column on one date that reads
      // either way, beside a stamp that no form reads, tell that day first was the tie-break.
      const auto weigh = [&](std::string& format) { return day_or_month_first(*setup, format); };
      StampFormat stamps{setup->time_format, setup->time_gaps};
      if (!setup->time_stamps)
        read = validate(*setup, setup->strict, false);
      else if (auto question = search_stamp_format(
                   *setup,
                   {validate_stamps, weigh,
                    [&] { return read && read->scanned.report.time_order.goes_back; }},
                   stamps))
        return std::move(*question);
      // Where the searches end without a read the eager path reads the time column as text.
      // Here each search took its format from the very text the last scan then failed on,
      // which only a file changed meanwhile does.
      if (!read) throw std::runtime_error("the file changed while it was read");
      const std::string& stamp_format = stamps.format;
      if (LoadOutcome again;
          join_gainsaid(*setup, read->scanned.report.unjoined, &CSVLoader::load_lazy, again))
        return again;
      // The scan read every row: the kinds it found serve every later read.
      const std::shared_ptr<const CsvFrame> frame =
          read->frame->with_zones_read(read->scanned.report);
      std::vector<std::string> filled = read->scanned.filled_columns;
      const data::Schema schema = frame->collect_schema();
      const std::vector<std::string> lost =
          read->repaired
              ? columns_lost(*setup,
                             [&](const std::string& name) {
                               const auto typed = std::find_if(
                                   schema.fields.begin(), schema.fields.end(),
                                   [&](const auto& field) { return field.first == name; });
                               return typed != schema.fields.end() &&
                                      data::is_numeric(typed->second) &&
                                      std::find(filled.begin(), filled.end(), name) == filled.end();
                             })
              : std::vector<std::string>{};
      std::erase_if(filled, [&](const std::string& name) {
        return unread_.column_kinds.text_durations.left_out(name);
      });
      require_data_column(filled, setup->plan);
      // The columns the eager path keeps: none of lone text times of day, none without a value,
      // none without a name; text durations and times of day as seconds.
      std::vector<LazyColumn> columns = pass_through(frame->collect_schema());
      std::erase_if(columns, [&](const LazyColumn& column) {
        return column.source != setup->plan.column &&
               (clean_name(*column.source).empty() ||
                std::find(filled.begin(), filled.end(), *column.source) == filled.end());
      });
      read_data_column_kinds(columns, unread_.column_kinds, setup->plan.column);
      for (const auto& [name, read_at_open] : read->scanned.text_times)
        for (LazyColumn& column : columns)
          if (column.source == name && column.text_times)
            column.text_times_at_open = std::make_shared<const TextTimes>(read_at_open);
      columns = move_time_first(std::move(columns), setup->plan);
      LazyLoad load;
      load.time_metadata = lazy_time_to_seconds(columns, frame, setup->plan.datetime_format);
      load.unread_times = unread_texts(read->scanned.report.unread_instants);
      datetime_data_to_seconds(columns, frame->collect_schema());
      clean_column_names(columns);
      load.table = std::make_shared<const LazyTable>(frame, std::move(columns),
                                                     file_path().filename().string());
      perf().debug("Create lazy scan: {:.1f}ms", ms_since(start));
      data::LoadResult result =
          finish_lazy_load(load, file_path(), file_size_mb(), display_stem(), ms_since(start));
      warn_numbers_as_names(*setup);
      warn_unread();
      warn_time_reading(*setup, stamp_format, time_is_datetime(result), read->scanned.report);
      if (read->repaired || read->scanned.report.cut_rows)
        warn_fallback(read->scanned.report, lost);
      return result;
    });
    // The load after the answer reads the file as it was shaped.
    asked = std::holds_alternative<TimeColumnRequired>(outcome);
    return outcome;
  } catch (const std::exception& e) {
    refuse("Failed to load CSV with lazy loading: ", e);
    return data::LoadResult{};
  }
}

}  // namespace trazzo::loaders
