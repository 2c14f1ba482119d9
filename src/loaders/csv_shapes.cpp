#include "loaders/csv_shapes.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "formats/csv/csv_syntax.hpp"
#include "formats/csv/epw_file.hpp"
#include "formats/csv/number_cell.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/notifications.hpp"
#include "platform/mapped_file.hpp"

namespace trazzo::loaders {
namespace {

namespace csv = formats::csv;

// The separators the user chose for files, by their canonical paths.
struct ChosenSeparators {
  std::mutex mutex;
  std::map<std::filesystem::path, char> by_path;
};
ChosenSeparators& chosen_separators() {
  static ChosenSeparators chosen;
  return chosen;
}
// The key of a file among them: its canonical path where it has one.
std::filesystem::path chosen_key(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical;
}

std::optional<char> chosen_separator(const std::filesystem::path& path) {
  ChosenSeparators& chosen = chosen_separators();
  std::lock_guard lock(chosen.mutex);
  // The key costs a look at each folder of the path: none is taken while no separator was chosen.
  if (chosen.by_path.empty()) return std::nullopt;
  const auto found = chosen.by_path.find(chosen_key(path));
  if (found == chosen.by_path.end()) return std::nullopt;
  return found->second;
}

// Whether the start of a file (`head`) is UTF-8 text, a character cut by its end apart.
bool reads_as_utf8(std::string_view head) {
  for (std::size_t cut = 0; cut <= 3 && cut < head.size(); ++cut)
    if (core::is_utf8_strict(head.substr(0, head.size() - cut))) return true;
  return false;
}

// Whether the last row of `sample`, a whole file, ends in a date-time stamp that was cut while
// it was written (the other cells of its line missing), which the reads drop.
bool ends_in_cut_stamp(const data::Dataset& sample) {
  const std::size_t rows = sample.row_count();
  if (rows < 2) return false;
  const auto& fields = sample.fields();
  const std::size_t scanned = std::min(fields.size(), 1 + RIVAL_SCAN_COLUMNS);
  for (std::size_t c = 0; c < scanned; ++c) {
    const data::Column& column = *fields[c].column;
    if (column.type() != data::DataType::String || !column.is_valid(0) ||
        !column.is_valid(rows - 1))
      continue;
    const std::string_view whole = column.strings()[0], last = column.strings()[rows - 1];
    if (last.size() >= whole.size()) continue;
    const std::string completed = std::string(last) + std::string(whole.substr(last.size()));
    data::StringValues pair;
    pair.push_back(whole);
    pair.push_back(completed);
    const auto format = detect_datetime_format(*data::make_column(std::move(pair)));
    if (!format || !is_cut_stamp(last, whole, StampReading{*format, false})) continue;
    bool line_ends_here = true;
    for (std::size_t later = c + 1; later < fields.size() && line_ends_here; ++later)
      line_ends_here = !fields[later].column->is_valid(rows - 1);
    return line_ends_here;
  }
  return false;
}

void reopen(ShapedCsv& shaped) { shaped.file = csv::CsvFile::open(shaped.text, shaped.options); }

// From here on the file is read from `text`, made from its bytes.
void rewrite(ShapedCsv& shaped, std::string text) {
  shaped.text = csv::ByteSource::from_bytes(std::move(text), shaped.mapped);
}

// The text as UTF-8 for a rewrite of it: a Windows-1252 file is converted whole first, and
// read from then on from what the conversion makes.
std::string_view whole_text(ShapedCsv& shaped) {
  if (shaped.options.windows_1252) {
    rewrite(shaped, core::windows_1252_to_utf8(shaped.text->bytes()));
    shaped.options.windows_1252 = false;
  }
  return shaped.text->bytes();
}

// The first rows as text, read once each time the file is opened anew: on a file of many
// columns and few rows, one read of them costs about what the read of the whole table costs.
void sample_file(ShapedCsv& shaped) {
  shaped.sample_frame = std::make_shared<const CsvFrame>(
      *shaped.file, CsvFrame::Options{{}, csv::ParseMode::Lenient, {}});
  shaped.first_sample = shaped.sample();
  shaped.first_kinds.reset();
}

char separator(const ShapedCsv& shaped) { return shaped.file->separator(); }
bool separator_line(const ShapedCsv& shaped) { return shaped.file->has_separator_line(); }

// UTF-16 text, as some Windows tools save it, or UTF-32 text under its byte order mark, is read
// as the same text in UTF-8, made from it.
void unicode_text(ShapedCsv& shaped) {
  std::string_view bytes = shaped.mapped->bytes();
  if (const auto order = core::utf32_order(shaped.head)) {
    bytes.remove_prefix(4);
    rewrite(shaped, core::utf32_to_utf8(bytes, *order == core::Utf16::big_endian));
    shaped.unread.unicode_form = "UTF-32";
  } else if (const auto order16 = core::utf16_order(shaped.head)) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) bytes.remove_prefix(2);
    rewrite(shaped, core::utf16_to_utf8(bytes, *order16 == core::Utf16::big_endian));
    shaped.unread.unicode_form = "UTF-16";
  } else {
    return;
  }
  shaped.mapped->release(0, shaped.mapped->bytes().size());  // the text is read from here on
  shaped.head = csv::file_head(shaped.text->bytes());
}

// A weather file is read as its format names its rows, under whatever extension; its header
// records, where a city's name may be of another encoding than UTF-8, are no part of them.
void weather_file(ShapedCsv& shaped) {
  shaped.weather_file = csv::is_epw_text(shaped.head);
  if (!shaped.weather_file) return;
  csv::EpwTable table = csv::epw_table(shaped.text->bytes());
  if (table.rows == 0)
    throw std::invalid_argument(fmt::format(
        "the weather file holds no rows under its {} header lines", csv::epw_header_lines));
  rewrite(shaped, std::move(table.text));
  shaped.mapped->release(0, shaped.mapped->bytes().size());  // the table is read from here on
  shaped.head = csv::file_head(shaped.text->bytes());
}

// Text of another encoding than UTF-8 without a NUL byte (which UTF-16 would hold) is taken for
// the Windows code page of Western Europe, in which spreadsheets save their CSV. The file itself
// is read, each text converted as it is read.
void code_page(ShapedCsv& shaped) {
  if (shaped.head.empty() || shaped.head.find('\0') != std::string::npos ||
      reads_as_utf8(shaped.head))
    return;
  shaped.head = core::windows_1252_to_utf8(shaped.head);
  shaped.options.windows_1252 = true;
  shaped.unread.windows_1252 = true;
}

// Lines that end in a carriage return alone, as old Mac programs write them, are read as lines:
// a rewrite with a line feed at each end.
void carriage_return_lines(ShapedCsv& shaped) {
  if (shaped.head.find('\r') == std::string::npos || shaped.head.find('\n') != std::string::npos)
    return;
  std::string text(whole_text(shaped));
  std::replace(text.begin(), text.end(), '\r', '\n');
  rewrite(shaped, std::move(text));
  shaped.mapped->release(0, shaped.mapped->bytes().size());  // the text is read from here on
  shaped.head = csv::file_head(shaped.text->bytes());
  shaped.unread.carriage_returns = true;
}

// Where the text ends in lines of separators alone (and blanks), as a spreadsheet writes the
// empty rows below its table: the end of the text without them, and how many there are. The
// first line stays.
std::size_t end_without_empty_rows(std::string_view text, std::size_t& lines) {
  lines = 0;
  std::size_t keep = text.size();
  while (true) {
    std::size_t end = keep;
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    const std::size_t newline = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    if (newline == std::string_view::npos) return keep;
    const std::string_view line = text.substr(newline + 1, end - newline - 1);
    if (line.find_first_not_of(",;\t| ") != std::string_view::npos ||
        line.find_first_of(",;\t|") == std::string_view::npos)
      return keep;
    keep = newline + 1;
    ++lines;
  }
}

// Empty rows below the table, lines of separators alone, are no rows of it: a rewrite without
// them, told.
void empty_rows_at_the_end(ShapedCsv& shaped) {
  std::size_t lines = 0;
  end_without_empty_rows(shaped.text->bytes(), lines);
  if (lines == 0) return;
  const std::string_view text = whole_text(shaped);
  rewrite(shaped, std::string(text.substr(0, end_without_empty_rows(text, lines))));
  shaped.mapped->release(0, shaped.mapped->bytes().size());  // the text is read from here on
  shaped.head = csv::file_head(shaped.text->bytes());
  shaped.unread.empty_rows_at_the_end = lines;
}

// A first line `sep=` declares the separator and is no header; opening the file finds it.
void separator_declaration(ShapedCsv& shaped) {
  reopen(shaped);
  if (separator_line(shaped))
    core::debug_logger().debug("Detected 'sep=' declaration in {}, skipping it", shaped.file_name);
}

// A log of records, one a line, each a word and a colon before its text, as a charger writes
// its meter values and sessions: no table of columns, which is what the shapes read.
void log_records(ShapedCsv& shaped) {
  const std::vector<std::string> kinds = csv::log_record_kinds(shaped.head);
  if (kinds.empty()) return;
  std::vector<std::string> words;
  for (const auto& kind : kinds) words.push_back(fmt::format("'{}: ...'", kind));
  throw std::invalid_argument(fmt::format(
      "the file is a log of records, one a line ({}), not a table of columns under a line of "
      "names: save its values as such a table to read them",
      first_names(words)));
}

// A report written as records, each opened by its kind: its first table is read, the lines of
// notes and the tables after it passed over, told.
void report_records(ShapedCsv& shaped) {
  if (separator_line(shaped) || !csv::report_of_records(shaped.head, separator(shaped), '"'))
    return;
  csv::ReportTable table = csv::first_report_table(whole_text(shaped), separator(shaped), '"');
  shaped.unread.report = {table.names_line, table.lines.kept_rows - 1,
                          std::move(table.other_names_lines)};
  rewrite(shaped, std::move(table.lines.text));
  reopen(shaped);
  shaped.head = std::string(csv::file_head(shaped.text->bytes()));
}

// Whether two fields side by side are one stamp that the separator split: a weekday before a
// date (Mon, 04 Mar 2024 00:30:00 +0000), or a clock before the digits of its fraction after a
// decimal comma (00:30:00,250000).
bool one_stamp_split(std::string_view first, std::string_view second) {
  static const std::regex weekday(R"((mon|tue|wed|thu|fri|sat|sun)[a-z]*\.?)", std::regex::icase);
  static const std::regex date_after(R"(\d{1,2}\s+[a-z]{3}.*|[a-z]{3,9}\.?\s+\d{1,2}\b.*|\d{4}-.*)",
                                     std::regex::icase);
  static const std::regex clock(R"((.*[ T])?\d{1,2}:\d{2}:\d{2})");
  // Milli-, micro- or nanoseconds: a column of numbers beside the stamps gives other widths.
  static const std::regex fraction(R"(\d{3}|\d{6}|\d{9})");
  first = core::trim(first);
  second = core::trim(second);
  const auto matches = [](std::string_view text, const std::regex& pattern) {
    return std::regex_match(text.begin(), text.end(), pattern);
  };
  return (matches(first, weekday) && matches(second, date_after)) ||
         (matches(first, clock) && matches(second, fraction));
}

// Stamps in the first column that hold the separator, unquoted: each row's stamp is split into
// two fields, its rows one field wider than the names. Refused with how to keep them whole.
void split_stamps(ShapedCsv& shaped) {
  constexpr std::size_t rows_looked_at = 20;
  const std::string_view head = shaped.head;
  const char separator = loaders::separator(shaped);
  // The names are on the first line, or on the one after a separator line.
  std::size_t pos = separator_line(shaped) ? std::min(head.find('\n'), head.size() - 1) + 1 : 0,
              next = 0;
  if (pos >= head.size()) return;
  const csv::RowFields header = csv::split_row_views(head, pos, separator, '"', next);
  const std::size_t names = header.fields.size();
  std::optional<std::string> example;
  std::size_t line = separator_line(shaped) ? 2 : 1, example_line = 0;
  for (std::size_t rows = 0; next < head.size() && rows < rows_looked_at; ++rows) {
    pos = next;
    const csv::RowFields row = csv::split_row_views(head, pos, separator, '"', next);
    ++line;
    if (next >= head.size() && head.back() != '\n') break;  // a line the head cuts
    if (row.fields.size() == 1 && core::trim(row.fields.front()).empty()) continue;
    // One field more than the names, the last one a value: no separator at the ends of rows.
    if (row.fields.size() != names + 1 || core::trim(row.fields.back()).empty() ||
        !one_stamp_split(row.fields[0], row.fields[1]))
      return;
    if (!example) {
      example = fmt::format("{}{}{}", row.fields[0], separator, row.fields[1]);
      example_line = line;
    }
  }
  if (!example) return;
  const std::string shown = separator == '\t' ? "a tab" : fmt::format("'{}'", separator);
  throw std::invalid_argument(fmt::format(
      "the stamps of its first column, '{0}', hold the separator {1} ('{2}' on line {3}), which "
      "splits each of them in two, so that its rows have more fields than its line of names: put "
      "each stamp in double quotes, or save the file with another separator",
      clean_name(header.fields.front()), shown, *example, example_line));
}

// Lines wrapped whole in quotes read as one field each: the fields within them are read, also
// under a block of lines that are not wrapped (a cycler's `[Summary]` of `key,value`).
void wrapped_lines(ShapedCsv& shaped) {
  const std::string& head = shaped.head;
  const std::string_view whole_lines(head.data(), head.rfind('\n') + 1);  // the head may cut one
  if (!csv::unwrapped_lines(whole_lines, separator(shaped))) return;
  auto unwrapped = csv::unwrapped_lines(whole_text(shaped), separator(shaped));
  if (!unwrapped) return;
  rewrite(shaped, std::move(*unwrapped));
  reopen(shaped);
  shaped.head = std::string(csv::file_head(shaped.text->bytes()).substr(0, head.size()));
  shaped.unread.wrapped_lines = true;
}

// A file without a header line (numpy's savetxt, some simulators' results): a first line of
// numbers alone is its first row, the columns named by their places.
void header_of_numbers(ShapedCsv& shaped) {
  shaped.numbers_as_names = names_are_numbers(shaped.file->column_names());
  if (!shaped.numbers_as_names) return;
  shaped.options.has_header = false;
  reopen(shaped);
}

// What the layout found that is not read as the lines stand.
void note_layout(ShapedCsv& shaped) {
  shaped.unread.table_start = shaped.layout.table_start;
  shaped.unread.title_past_head = shaped.layout.title_past_head;
  if (separator_line(shaped)) shaped.unread.separator_line = separator(shaped);
  shaped.unread.table_separator = shaped.layout.table_separator;
  shaped.unread.ragged = shaped.layout.ragged;
}

// Where the table lies among the lines of the head: below a title block, among lines that make
// no table, nested in levels, with units or names rows under its names.
void table_layout(ShapedCsv& shaped) {
  shaped.layout = csv::head_layout(shaped.head, separator(shaped), '"', separator_line(shaped));
  // A block of `key,value` lines longer than the head: a head twice as long at a time, until
  // one shows the table under the block; where none does, the file's own head decides.
  const std::string_view text = shaped.text->bytes();
  for (std::size_t bytes = 2 * csv::file_head(text).size();
       shaped.layout.key_values_past_head && bytes / 2 < text.size(); bytes *= 2) {
    std::string head(csv::file_head(text, bytes));
    if (shaped.options.windows_1252) head = core::windows_1252_to_utf8(head);
    const csv::HeadLayout block = csv::table_under_key_values(
        head, separator(shaped), '"', separator_line(shaped), bytes >= text.size());
    if (block.table_start) {
      shaped.head = std::move(head);
      shaped.layout = block;
    }
    if (!block.key_values_past_head) break;
  }
  note_layout(shaped);
}

// Title lines as wide as the table (`Feeder report,Site A,March 2024` over `Date,Time,V`) read
// as names over rows of units: where the last of those rows, under which the rows begin, has a
// first field that names a time column and is no unit of time, while the first line names none,
// that row is the names and the lines above it a title block.
void title_as_wide_as_table(ShapedCsv& shaped) {
  const csv::HeadLayout& layout = shaped.layout;
  if (layout.unit_rows == 0 || layout.last_units.empty() || layout.table_start) return;
  const std::vector<std::string>& names = shaped.file->column_names();
  if (names.empty() || looks_like_time_name(names.front()) ||
      !names_time_not_unit(layout.last_units.front()))
    return;
  const std::size_t names_line = layout.last_unit_line;
  shaped.layout = {};
  shaped.layout.table_start = names_line;
}

// A logger's table file (TOA5, under whatever extension) opens with a line of file information
// (format, station, logger, program, table) above its names, units and processing lines: that
// line is a title.
void logger_file_information(ShapedCsv& shaped) {
  const std::vector<std::string>& names = shaped.file->column_names();
  if (names.empty() || core::trim(names.front()) != "TOA5") return;
  shaped.layout = {};
  shaped.layout.table_start = separator_line(shaped) ? 3 : 2;
}

// The line `line` (from 1) of `text` starts at; its size when the text has fewer lines.
std::size_t line_offset(std::string_view text, std::size_t line) {
  std::size_t at = 0;
  for (std::size_t n = 1; n < line && at < text.size(); ++n) {
    const std::size_t end = text.find('\n', at);
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  return at;
}

// A field as a CSV line holds it: in quotes where it holds a separator, a quote or a line end.
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + '"';
}

// Whether every text reads as a date-time in one format.
bool datetimes(const std::vector<std::string>& texts) {
  data::StringValues values;
  for (const auto& text : texts) values.push_back(text);
  return detect_datetime_format(*data::make_column(std::move(values))).has_value();
}

// Whether the first fields of rows are keys, as a block of `key,value` lines writes them: no
// number among them, nor date-times.
bool keys(const std::vector<std::string>& firsts) {
  return std::none_of(firsts.begin(), firsts.end(),
                      [](const std::string& first) {
                        return csv::parse_number_cell<double>(first).has_value();
                      }) &&
         !datetimes(firsts);
}

// The names of a table, which tell its kind.
std::vector<std::string> trimmed_names(const csv::StackedTable& table) {
  std::vector<std::string> names;
  for (const auto& name : table.names) names.emplace_back(core::trim(name));
  return names;
}

// The tables of `tables` as one, each row's time in the first column: the tables of a kind (of
// the same names, `kinds` in the order they come) one after another, the kinds side by side, a
// time of one kind beside the same time of the others (its n-th row at that time beside their
// n-th). Where every first field is an interval between two date-times ("a to b"), its time is
// its start, and `interval` the first of them. None when the first fields are no date-times.
std::optional<std::string> side_by_side(const std::vector<csv::StackedTable>& tables,
                                        const std::vector<std::vector<std::string>>& kinds,
                                        std::string& interval) {
  std::vector<std::string> firsts, starts, ends;
  for (const auto& table : tables)
    for (const auto& row : table.rows) {
      const std::string_view first = core::trim(row.front());
      firsts.emplace_back(first);
      const auto to = find_interval_to(first);
      if (!to) continue;
      starts.emplace_back(core::trim(first.substr(0, to->at)));
      ends.emplace_back(core::trim(first.substr(to->at + to->size)));
    }
  const bool intervals = starts.size() == firsts.size() && datetimes(starts) && datetimes(ends);
  if (intervals) interval = firsts.front();
  if (!intervals && !datetimes(firsts)) return std::nullopt;
  // The kind of each table, and where the columns of each kind stand in the whole.
  std::vector<std::size_t> kind_of, column_of;
  std::size_t width = 1;
  for (const auto& kind : kinds) {
    column_of.push_back(width);
    width += kind.size() - 1;
  }
  for (const auto& table : tables)
    kind_of.push_back(static_cast<std::size_t>(
        std::find(kinds.begin(), kinds.end(), trimmed_names(table)) - kinds.begin()));
  // The names: the first kind's time, then each kind's value columns, a name that two kinds
  // share followed by its kind's first value column's.
  std::vector<std::string> names{kinds.front().front()};
  for (const auto& kind : kinds)
    for (std::size_t c = 1; c < kind.size(); ++c) {
      const bool shared = std::any_of(kinds.begin(), kinds.end(), [&](const auto& other) {
        return &other != &kind && std::find(other.begin() + 1, other.end(), kind[c]) != other.end();
      });
      names.push_back(shared ? fmt::format("{} ({})", kind[c], kind[1]) : kind[c]);
    }
  std::vector<std::vector<std::string>> rows;
  std::map<std::pair<std::string, std::size_t>, std::size_t> row_at;   // (time, n-th) to row
  std::vector<std::map<std::string, std::size_t>> seen(kinds.size());  // times of each kind
  std::size_t first = 0;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const std::size_t kind = kind_of[t];
    for (const auto& row : tables[t].rows) {
      const std::string& time = intervals ? starts[first] : firsts[first];
      ++first;
      const std::size_t at =
          row_at.try_emplace({time, seen[kind][time]++}, rows.size()).first->second;
      if (at == rows.size()) {
        rows.emplace_back(width);
        rows.back().front() = time;
      }
      std::copy(row.begin() + 1, row.end(),
                rows[at].begin() + static_cast<std::ptrdiff_t>(column_of[kind]));
    }
  }
  std::string text;
  const auto add_line = [&](const std::vector<std::string>& fields) {
    for (std::size_t c = 0; c < fields.size(); ++c) text += (c ? "," : "") + csv_field(fields[c]);
    text += '\n';
  };
  add_line(names);
  for (const auto& row : rows) add_line(row);
  return text;
}

// Tables one under the other, each under its own names, as a utility's download holds a table a
// day for each quantity: read as one, the tables of each kind one after another and the kinds
// side by side on their times; refused where their times do not say which rows go together.
// Tables of one kind (a logger that writes its names again each day) are their lines as they
// stand; tables of several kinds are set side by side in memory, from a file of a size that
// holds them. A block of `key,value` lines right over the table, whose lines read as tables of
// its width (rows of keys that hold digits), is a header block, passed over as a title block is.
void stacked_tables(ShapedCsv& shaped) {
  if (shaped.layout.second_header || shaped.layout.nested || shaped.layout.stacked_tables < 2)
    return;
  const char separator = shaped.layout.table_separator.value_or(shaped.file->separator());
  const std::string_view text = whole_text(shaped);
  std::vector<csv::StackedTable> tables =
      csv::stacked_tables(text, separator, '"', separator_line(shaped), false);
  if (const std::size_t in_block =
          csv::tables_in_block_over_names(text, separator, '"', separator_line(shaped), tables)) {
    const std::string_view block = text.substr(0, line_offset(text, tables[in_block].names_line));
    std::vector<std::string> firsts;
    for (const auto& table :
         csv::stacked_tables(block, separator, '"', separator_line(shaped), true))
      for (const auto& row : table.rows) firsts.emplace_back(core::trim(row.front()));
    if (keys(firsts)) {
      tables.erase(tables.begin(), tables.begin() + static_cast<std::ptrdiff_t>(in_block));
      if (tables.size() == 1) {
        shaped.layout.table_start = tables.front().names_line;
        return;
      }
    }
  }
  std::vector<std::vector<std::string>> kinds;
  for (const auto& table : tables)
    if (std::find(kinds.begin(), kinds.end(), trimmed_names(table)) == kinds.end())
      kinds.push_back(trimmed_names(table));
  std::vector<std::size_t> names_lines;
  std::vector<std::string> lines;
  for (const auto& table : tables) {
    names_lines.push_back(table.names_line);
    lines.push_back(std::to_string(table.names_line));
  }
  const auto refusal = [&](std::string_view why) {
    shaped.unread.table_start.reset();  // no one start reads them all
    return SeveralTables(fmt::format(
        "the file holds {} tables of {} kinds, one under each line of names (lines {}), {}: save "
        "the rows of each kind under one line of its names as a file of its own to read it",
        tables.size(), kinds.size(), first_names(lines), why));
  };
  std::string interval;
  std::optional<std::string> one;
  const std::size_t first = separator_line(shaped) ? 2 : 1;
  if (kinds.size() == 1) {
    one = csv::lines_of_tables(text, separator, '"', separator_line(shaped), tables).text;
  } else {
    constexpr std::size_t largest_side_by_side = std::size_t{256} << 20;
    if (text.size() > largest_side_by_side)
      throw refusal(fmt::format("too large ({} MB) to set side by side", text.size() >> 20));
    tables = csv::stacked_tables(text, separator, '"', separator_line(shaped), true);
    one = side_by_side(tables, kinds, interval);
    if (!one)
      throw refusal(
          "whose first columns hold no date-times to set the rows of each kind side by side");
  }
  if (names_lines.front() > first) shaped.unread.title_lines = {{first, names_lines.front() - 1}};
  rewrite(shaped, std::move(*one));
  if (kinds.size() > 1) {  // written with commas
    shaped.options = {};
    shaped.options.separator = ',';
  } else if (shaped.layout.table_separator) {
    shaped.options.separator = shaped.layout.table_separator;
  }
  reopen(shaped);
  shaped.head = std::string(csv::file_head(shaped.text->bytes()));
  table_layout(shaped);
  shaped.unread.stacked = {kinds.size(), std::move(names_lines), std::move(interval)};
}

// A title block above the table (a logger's plot title, a service's header block, a utility's
// account lines, `#` comments, a tester's `[Summary]` block): its lines are passed over and the
// table below read.
void title_block(ShapedCsv& shaped) {
  const std::optional<std::size_t> start = shaped.layout.table_start;
  // Under a second header row the file is read as it stands, and where the table seems to
  // start is said.
  if (!start || shaped.layout.second_header) return;
  const std::size_t first = separator_line(shaped) ? 2 : 1;
  shaped.options.header_at = line_offset(shaped.text->bytes(), *start);
  if (shaped.layout.table_separator) shaped.options.separator = shaped.layout.table_separator;
  reopen(shaped);
  // The head of the table below, laid out as the table's own, its lines counted in the file.
  shaped.head = shaped.head.substr(0, line_offset(shaped.head, first)) +
                shaped.head.substr(line_offset(shaped.head, *start));
  shaped.layout = csv::counted_after(
      csv::head_layout(shaped.head, separator(shaped), '"', separator_line(shaped)),
      *start - first);
  note_layout(shaped);
  shaped.unread.title_lines = {{first, *start - 1}};
}

// The level of most rows is the table the writer meant: the records, under their cycles and
// steps.
void nested_levels(ShapedCsv& shaped) {
  if (!shaped.layout.nested || shaped.unread.title_lines) return;
  csv::SiftedLines level = csv::level_lines(whole_text(shaped), separator(shaped), '"',
                                            *shaped.layout.nested, separator_line(shaped));
  shaped.unread.nested = {*shaped.layout.nested, level.kept_rows - 1, level.passed_over};
  rewrite(shaped, std::move(level.text));
  reopen(shaped);
}

// Notes among the rows, as a simulator writes its events between them.
void notes_among_rows(ShapedCsv& shaped) {
  const csv::HeadLayout& layout = shaped.layout;
  if (layout.nested || layout.table_start || layout.ragged || shaped.unread.title_lines ||
      csv::without_note_lines(shaped.head, separator(shaped), '"', separator_line(shaped))
              .passed_over == 0)
    return;
  csv::SiftedLines rows =
      csv::without_note_lines(whole_text(shaped), separator(shaped), '"', separator_line(shaped));
  // The head alone may show notes that the whole file, read from its names line, does not.
  if (rows.passed_over == 0) return;
  shaped.unread.note_lines = {rows.passed_over, rows.first_passed_line,
                              std::move(rows.first_passed)};
  rewrite(shaped, std::move(rows.text));
  reopen(shaped);
}

// The names stay those of the first line; the units rows under them are no data.
void unit_rows(ShapedCsv& shaped) {
  if (!shaped.layout.unit_rows) return;
  shaped.options.skipped_rows = shaped.layout.unit_rows;
  reopen(shaped);
  shaped.unread.units = shaped.layout;
}

// Rows of names under the first: their fields join the names above.
void name_rows(ShapedCsv& shaped) {
  if (shaped.layout.unit_rows || !shaped.layout.name_rows) return;
  shaped.options.skipped_rows = shaped.layout.name_rows;
  shaped.options.skipped_rows_are_names = true;
  reopen(shaped);
  shaped.unread.name_lines = {{shaped.layout.first_name_line, shaped.layout.last_name_line}};
}

// The number and the unit of a cell that holds a number followed by a unit ("128.2 V",
// "59.98 Hz", "190 kWh"): a short unit, no digit in it; none for any other cell.
std::optional<std::pair<std::string_view, std::string_view>> number_with_unit(
    std::string_view cell) {
  constexpr std::size_t longest_unit = 8;
  cell = core::trim(cell);
  const std::size_t unit_at = cell.find_last_of("0123456789.") + 1;
  if (unit_at == 0 || unit_at == cell.size()) return std::nullopt;
  const std::string_view number = core::trim(cell.substr(0, unit_at));
  const std::string_view unit = core::trim(cell.substr(unit_at));
  if (unit.empty() || unit.size() > longest_unit || unit.front() == '-' || unit.front() == '+' ||
      unit.find_first_of("0123456789:/") == 0 ||
      !csv::parse_number_cell<double>(number).has_value())
    return std::nullopt;
  return std::pair{number, unit};
}

// Whether a cell in the start of a file may hold a number and a unit: a digit, blanks, then a
// letter, '%' or a byte of a character past ASCII, up to the cell's end, blanks and a quote apart.
// A look from each blank, which passes over a file of plain numbers, nearly without blanks, at
// the pace of the C library's search for a byte.
bool may_hold_unit(std::string_view head) {
  const auto unit_byte = [](unsigned char c) {
    return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '%' || c >= 0x80;
  };
  for (std::size_t blank = head.find(' '); blank != std::string_view::npos;
       blank = head.find(' ', blank)) {
    const std::size_t blanks_start = blank;
    while (blank < head.size() && head[blank] == ' ') ++blank;
    if (blanks_start == 0 || !std::isdigit(static_cast<unsigned char>(head[blanks_start - 1])))
      continue;
    std::size_t at = blank;
    while (at < head.size() && unit_byte(static_cast<unsigned char>(head[at]))) ++at;
    if (at == blank) continue;
    while (at < head.size() && (head[at] == ' ' || head[at] == '"' || head[at] == '\r')) ++at;
    if (at < head.size() &&
        (head[at] == ',' || head[at] == ';' || head[at] == '\t' || head[at] == '\n'))
      return true;
  }
  return false;
}

// Values written with their unit ("     128.2 V "), as a portable power meter logs them: a column
// whose every value in the first rows is a number followed by one unit is read as the numbers, a
// rewrite of the file with the units taken off that column's cells (a cell of another unit stays,
// not read as a number), told.
void values_with_units(ShapedCsv& shaped) {
  if (!may_hold_unit(shaped.head)) return;
  sample_file(shaped);  // which the steps after take unless the file is rewritten
  std::map<std::size_t, std::string> units;  // by column
  const auto& fields = shaped.first_sample->fields();
  for (std::size_t c = 0; c < fields.size(); ++c) {
    const data::Column& column = *fields[c].column;
    if (column.type() != data::DataType::String) continue;
    std::optional<std::string_view> unit;
    bool every = true;
    for (std::size_t row = 0; row < column.size() && every; ++row) {
      if (!column.is_valid(row) || core::trim(column.strings()[row]).empty()) continue;
      const auto split = number_with_unit(column.strings()[row]);
      every = split && (!unit || split->second == *unit);
      if (split) unit = split->second;
    }
    if (every && unit) units.emplace(c, std::string(*unit));
  }
  if (units.empty()) return;
  // The names the units were found under: the text read anew may split its lines otherwise.
  const std::vector<std::string> names = shaped.file->column_names();
  const std::string_view text = whole_text(shaped);
  reopen(shaped);
  const char separator = loaders::separator(shaped);
  const std::span<const std::uint64_t> rows = shaped.file->row_offsets();
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::string cell;
  for (const std::uint64_t row : rows) {
    std::size_t pos = row;
    for (std::size_t c = 0; pos < text.size(); ++c) {
      const csv::FieldEnd field = csv::scan_field(text, pos, separator, '"');
      if (const auto unit = units.find(c); unit != units.end()) {
        cell.clear();
        csv::unquote(text.substr(pos, field.end - pos), '"', cell);
        const auto split = number_with_unit(cell);
        if (split && split->second == unit->second) {
          out.append(text.substr(copied, pos - copied));
          out.append(split->first);
          copied = field.end;
        }
      }
      if (field.end >= text.size() || text[field.end] != separator) break;
      pos = field.end + 1;
    }
  }
  out.append(text.substr(copied));
  for (const auto& [c, unit] : units)
    if (c < names.size()) shaped.unread.values_with_units.emplace_back(names[c], unit);
  rewrite(shaped, std::move(out));
  reopen(shaped);
  shaped.sample_frame.reset();  // of the file before the rewrite
}

// The marks of a row that `stamp` made no stamp of (JoinedRowMark): whether its date goes
// against a month-first order taken unconfirmed, where one is, and whether its time of day runs
// past a day, where that is looked for.
unsigned unjoined_row_marks(JoinedRowStamp& stamp, std::span<const std::string_view> texts,
                            bool month_first_unconfirmed, bool times_past_a_day) {
  unsigned marks = 0;
  if (month_first_unconfirmed && stamp.against_month_first(texts))
    marks |= 1u << against_month_first_mark;
  if (!times_past_a_day) return marks;
  switch (stamp.past_a_day(texts)) {
    case JoinedRowStamp::PastADay::no:
      break;
    case JoinedRowStamp::PastADay::after_a_late_evening:
      marks |= (1u << past_a_day_after_a_late_evening_mark) | (1u << past_a_day_mark);
      break;
    case JoinedRowStamp::PastADay::after_an_earlier_time:
      marks |= 1u << past_a_day_mark;
      break;
  }
  return marks;
}

// Dates with the time of day in the next column, or calendar columns: each row's stamp is the
// parts together, made as the file is read, a row whose parts do not read left without one
// (the reads count those rows). Text dates are read in one format, chosen over the whole part
// columns as every loader chooses it; once a date does not read day first, month first is taken
// unless the load's read flags a row whose date reads day first only, so that the columns of a
// month-first file are read once, by the load, also where some of its rows have no stamp. So
// too the sample decides that a column of times of day is joined unless the load's read flags
// a row whose time runs past a day; then its whole column decides, as it does at once where the
// first rows below the sample run past a day.
void time_in_parts(ShapedCsv& shaped) {
  if (!shaped.sample_frame) sample_file(shaped);
  const data::DatasetPtr sample = shaped.first_sample;
  SampleKinds& kinds = shaped.first_kinds.emplace(*sample);
  constexpr std::size_t window_rows = 65'536;
  // Rows at the top whose times of day tell at once that they run past a day, as an elapsed
  // time logged every few minutes does within a day or two.
  constexpr std::size_t rows_looked_at = 8'192;
  const std::shared_ptr<const CsvFrame> rows = shaped.sample_frame;
  // The times beside the dates, for their join to be decided by: the whole column where a read
  // found them past a day; the rows looked at where they show it already, which the rest of the
  // column cannot gainsay (the load's read would otherwise have its marks gainsay the join and
  // the file read again); else none.
  const WholeColumn whole_times = [&](const std::string& column) -> data::ColumnPtr {
    const auto cells = [&](std::size_t count) {
      return rows->read_rows({column}, 0, count).fields().front().column;
    };
    if (shaped.whole_times_decide_join) return cells(rows->row_count());
    if (!shaped.file->has_more_rows_than(SAMPLE_ROWS)) return nullptr;
    data::ColumnPtr first = cells(rows_looked_at);
    return text_times_run_past_a_day(*first) ? first : nullptr;
  };
  TimeJoin join =
      shaped.weather_file
          ? time_join(*sample, shaped.file->column_names(), TimeParts{0, 5, true})
          : time_join(kinds, shaped.file->column_names(),
                      first_filled_cells(
                          [&](const std::string& column, std::size_t window) -> data::ColumnPtr {
                            const data::Dataset cells =
                                rows->read_rows({column}, window * window_rows, window_rows);
                            return cells.row_count() ? cells.fields().front().column : nullptr;
                          }),
                      whole_times);
  if (join.durations_beside_dates)
    shaped.unread.durations_beside_dates = std::move(join.durations_beside_dates);
  const std::optional<TimeParts> parts = join.parts;
  if (!parts) return;
  JoinedTime& joined = join.time;
  const std::vector<std::string> names = sample->names();
  const std::vector<std::string> dates_and_times(
      names.begin() + static_cast<std::ptrdiff_t>(parts->first),
      names.begin() + static_cast<std::ptrdiff_t>(std::min(parts->first + 2, names.size())));
  const std::optional<std::string> date_format =
      joined_date_format(*sample, *parts, joined,
                         {[&] { return (rows->row_count() + window_rows - 1) / window_rows; },
                          [&](std::size_t w) {
                            return rows->read_rows(dates_and_times, w * window_rows, window_rows);
                          },
                          !shaped.whole_date_order});
  JoinedRowStamp stamp(joined, date_format);
  const bool month_first_unconfirmed = joined.month_first_unconfirmed;
  const bool times_past_a_day = !shaped.whole_times_decide_join && parts->count == 2;
  shaped.options.joined = csv::JoinedFields{
      parts->first, parts->count,
      [stamp, month_first_unconfirmed, times_past_a_day](std::span<const std::string_view> texts,
                                                         unsigned& marks) mutable {
        const auto made = stamp(texts);
        if (!made)
          marks = unjoined_row_marks(stamp, texts, month_first_unconfirmed, times_past_a_day);
        else if (stamp.ended_a_day())
          marks = 1u << end_of_day_mark;
        return made;
      }};
  joined.dates_month_first = date_format && day_first_form(*date_format);
  // The lines of a weather file count from its own first line, above its rows.
  if (shaped.weather_file) joined.lines_above = csv::epw_header_lines - 1;
  joined.told = !shaped.weather_file;
  reopen(shaped);
  sample_file(shaped);
  joined.column = shaped.first_sample->names()[parts->first];
  shaped.joined_time = std::move(joined);
}

// A logger's file may end in a line cut while it was written: when the sample reaches that
// line, the choice of the time column and its format is made without it.
void cut_last_line(ShapedCsv& shaped) {
  // The file's pages read into a converted copy are let go: memory holds the copy.
  if (shaped.text != shaped.mapped) shaped.mapped->release(0, shaped.mapped->bytes().size());
  if (!shaped.file->has_more_rows_than(SAMPLE_ROWS) && ends_in_cut_stamp(*shaped.first_sample)) {
    shaped.sample_rows = shaped.file->row_count() - 1;
    shaped.first_sample = shaped.sample();
    shaped.first_kinds.reset();
  }
}

// The shapes in the order they are met, which is the rule: each step reads the file as the
// steps above it left it. A weather file's records are no CSV, so it comes first; the code page
// is known before the file is opened; lines wrapped in quotes hide every other shape; the
// layout of the lines finds a title block, and the table below it is laid out again; its first
// line is its names, which may be numbers; the layout decides the level, the notes and the rows
// under the names; the parts of the time are found in the rows as the steps above left them.
// Below a title block the lines are not sifted: the sifting reads a file from its first line.
using Shape = void (*)(ShapedCsv&);
constexpr Shape shapes[] = {
    unicode_text,             // UTF-16 or UTF-32 text: a rewrite in UTF-8
    weather_file,             // records of a weather file above its rows: a rewrite
    code_page,                // Windows-1252 text: converted as it is read
    carriage_return_lines,    // lines ended by a carriage return alone: a rewrite
    empty_rows_at_the_end,    // lines of separators alone at the end: a rewrite without them
    separator_declaration,    // a first line sep=: the separator
    log_records,              // lines of a log's records: refused
    report_records,           // a report of records: a rewrite of its first table
    split_stamps,             // stamps that hold the separator, unquoted: refused
    wrapped_lines,            // lines wrapped whole in quotes: a rewrite
    table_layout,             // where the table lies among the lines of the head
    logger_file_information,  // a logger's line of file information: a title
    title_as_wide_as_table,   // a title line over the names, as wide: a title
    stacked_tables,           // tables one under the other: a rewrite of them as one
    title_block,              // lines above the table: passed over
    header_of_numbers,        // a first line of numbers: said
    nested_levels,            // levels of a nested table: a rewrite of the level read
    notes_among_rows,         // notes among the rows: a rewrite without them
    unit_rows,                // units under the names: passed over
    name_rows,                // more lines of names: joined to the names
    values_with_units,        // numbers written with their units: a rewrite without the units
    time_in_parts,            // a date beside its time of day: joined as read
    cut_last_line,            // a last line cut while written: left out of the sample
};

}  // namespace

void read_as_separated_by(const std::filesystem::path& path, char separator) {
  const std::filesystem::path key = chosen_key(path);
  ChosenSeparators& chosen = chosen_separators();
  std::lock_guard lock(chosen.mutex);
  chosen.by_path.insert_or_assign(key, separator);
}

data::DatasetPtr ShapedCsv::sample() const {
  return std::make_shared<const data::Dataset>(sample_frame->head(sample_rows).collect());
}

void shape_csv(const std::filesystem::path& path, ShapedCsv& shaped) {
  shaped.file_name = path.filename().string();
  shaped.mapped = csv::ByteSource::map_file(path);
  shaped.unread.unended_last_line = !shaped.mapped->unended_line().empty();
  shaped.unread.unended_line_cut_short = shaped.mapped->unended_line_cut_short();
  shaped.text = shaped.mapped;
  shaped.head = std::string(csv::file_head(shaped.mapped->bytes()));
  shaped.unread.chosen_separator = chosen_separator(path);
  shaped.options.separator = shaped.unread.chosen_separator;
  // The steps open and read the file many times over: it is checked once, after the last.
  platform::read_intact<csv::CsvError>(shaped.mapped->mapped(), [&] {
    for (const Shape shape : shapes) shape(shaped);
    return true;
  });
}

}  // namespace trazzo::loaders
