#include "formats/csv/table_start.hpp"

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "core/strings.hpp"
#include "formats/csv/csv_syntax.hpp"
#include "formats/csv/number_cell.hpp"

namespace trazzo::formats::csv {
namespace {

constexpr std::size_t max_lines = 200;
constexpr std::size_t head_bytes = 1 << 16;
// Units and second names are short; a longer text under the names is a row of its own.
constexpr std::size_t max_unit_bytes = 32;
// The separators a table may use in a file that declares none, beside the comma.
constexpr char other_separators[] = {';', '\t', '|'};

struct Line {
  std::size_t number;  // in the file, from 1
  // Without the blank fields that end the line; none for a blank line. Views of the text that
  // was split, or of `unquoted`.
  std::vector<std::string_view> fields;
  std::size_t filled = 0;        // fields that hold text
  std::size_t split_fields = 0;  // the fields the separators split it into, blank ones too
  bool comment = false;          // a `#` line
  std::shared_ptr<const std::deque<std::string>> unquoted = nullptr;  // texts of quoted fields
};

bool is_number(std::string_view field) {
  return parse_number_cell<double>(core::trim(field)).has_value();
}

std::size_t count_digits(std::string_view field) {
  return static_cast<std::size_t>(
      std::count_if(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// What loggers write for a value they do not have: no unit, no name. Letter case counts: nA is
// a unit.
bool no_value(std::string_view field) {
  field = core::trim(field);
  for (const std::string_view marker :
       {"-", "--", "N/A", "n/a", "#N/A", "NA", "null", "NULL", "None", "none"})
    if (field == marker) return true;
  return false;
}

// A letter of a name: ASCII, or any byte of a character beyond it.
bool letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// Whether `field` holds more letters than digits.
bool mostly_letters(std::string_view field) {
  std::ptrdiff_t letters_over_digits = 0;
  for (const unsigned char c : field) {
    if (letter(c))
      ++letters_over_digits;
    else if (c >= '0' && c <= '9')
      --letters_over_digits;
  }
  return letters_over_digits > 0;
}

// Text with more letters than digits that is not a number: a name or a unit, not a value.
bool name_shaped(std::string_view field) {
  field = core::trim(field);
  // The count of letters costs less than the number's read, and rules out most fields.
  return !field.empty() && mostly_letters(field) && !is_number(field);
}

// A short text that is no number and mostly no digits (s, [V], %, kW/m2, Voltage); a date or a
// time of day is mostly digits.
bool unit_shaped(std::string_view field) {
  field = core::trim(field);
  if (field.empty() || field.size() > max_unit_bytes || is_number(field) || no_value(field))
    return false;
  return 2 * count_digits(field) < field.size();
}

bool holds_number(const Line& line) {
  return std::any_of(line.fields.begin(), line.fields.end(), is_number);
}

// A line of names: more of its fields are names than numbers (a row of values with a text
// column is none).
bool names_columns(const Line& line) {
  std::ptrdiff_t names_over_numbers = 0;
  for (const std::string_view field : line.fields) {
    // Each field read as a number once: a number is never name-shaped.
    if (is_number(field))
      --names_over_numbers;
    else if (name_shaped(field))
      ++names_over_numbers;
  }
  return names_over_numbers > 0;
}

// A row of units: some unit, every other field blank or no value (a unitless column's "-").
bool units_row(const Line& line) {
  return std::any_of(line.fields.begin(), line.fields.end(), unit_shaped) &&
         std::all_of(line.fields.begin(), line.fields.end(), [](std::string_view field) {
           return core::trim(field).empty() || no_value(field) || unit_shaped(field);
         });
}

// A line of numbered names (Time, 1, 2): a name, every other field a name or a number, over a
// row that holds no name.
bool numbered_names(const Line& line, const Line& next) {
  return std::any_of(line.fields.begin(), line.fields.end(), name_shaped) &&
         std::all_of(line.fields.begin(), line.fields.end(),
                     [](std::string_view field) {
                       return core::trim(field).empty() || name_shaped(field) || is_number(field);
                     }) &&
         std::none_of(next.fields.begin(), next.fields.end(), name_shaped);
}

// A line of one field of words under a names line of several, as a simulator notes an event
// (Regulator Reg1 tap change) before its first row: no row, no names, no units.
bool note_under_names(const Line& line, const Line& names) {
  return line.split_fields == 1 && !line.fields.empty() && names.split_fields >= 2 &&
         !line.comment && name_shaped(line.fields.front());
}

// What a field holds, as far as telling a row of values from a title or a names line goes.
enum class FieldKind { blank, number, name, other };

FieldKind kind_of(std::string_view field) {
  field = core::trim(field);
  if (field.empty()) return FieldKind::blank;
  if (is_number(field)) return FieldKind::number;
  return mostly_letters(field) ? FieldKind::name : FieldKind::other;
}

// Whether `line` is a row of the table `last` ends, with fields left empty: every field it
// fills holds what `last` holds there (a number, a name such as a status, a stamp).
bool sparse_row_of(const Line& line, const Line& last) {
  if (line.filled == 0 || line.fields.size() > last.fields.size()) return false;
  for (std::size_t i = 0; i < line.fields.size(); ++i) {
    const FieldKind kind = kind_of(line.fields[i]);
    if (kind != FieldKind::blank && kind != kind_of(last.fields[i])) return false;
  }
  return true;
}

// The kind that more than half of `rows` hold in each of their first `width` fields, blank
// fields apart; none where no kind does. A column is counted when it is first asked for: a line
// of names is told from the rows by its first field, which asks for the first column only.
class ColumnKinds {
 public:
  ColumnKinds(const std::vector<const Line*>& rows, std::size_t width)
      : rows_(rows), kinds_(width) {}

  std::size_t width() const { return kinds_.size(); }

  std::optional<FieldKind> operator[](std::size_t i) {
    if (!kinds_[i]) kinds_[i] = counted(i);
    return *kinds_[i];
  }

 private:
  std::optional<FieldKind> counted(std::size_t i) const {
    // A kind held by more than half of the rows that reach the field holds more than half of
    // those that fill it, whatever the rest hold: the look ends there.
    const auto reaching = static_cast<std::size_t>(std::count_if(
        rows_.begin(), rows_.end(), [i](const Line* row) { return i < row->fields.size(); }));
    std::size_t counts[4] = {}, filled = 0;
    for (const Line* row : rows_) {
      if (i >= row->fields.size()) continue;
      const FieldKind kind = kind_of(row->fields[i]);
      if (kind == FieldKind::blank) continue;
      ++filled;
      if (2 * ++counts[static_cast<std::size_t>(kind)] > reaching) break;
    }
    std::optional<FieldKind> held;
    for (std::size_t k = 0; k < 4; ++k)
      if (2 * counts[k] > filled) held = static_cast<FieldKind>(k);
    return held;
  }

  const std::vector<const Line*>& rows_;
  std::vector<std::optional<std::optional<FieldKind>>> kinds_;
};

// Whether `line` reads as the rows of a table whose columns hold `kinds`: its first field filled
// and every field it fills of its column's kind (a row with its last fields empty, a row of a
// table of texts and numbers), which a line of names or a title does not.
bool reads_as_row(const Line& line, ColumnKinds& kinds) {
  if (line.fields.empty() || line.comment || line.fields.size() > kinds.width() ||
      core::trim(line.fields.front()).empty())
    return false;
  for (std::size_t i = 0; i < line.fields.size(); ++i) {
    const FieldKind kind = kind_of(line.fields[i]);
    if (kind != FieldKind::blank && kind != kinds[i]) return false;
  }
  return true;
}

// Whether the line at `at` holds a number and another line under the first of `lines`, before
// `end`, repeats it field for field: a row (a reading written again), never a line of names,
// whatever its first field holds.
bool repeated_row(const std::vector<Line>& lines, std::size_t at, std::size_t end) {
  if (at == 0 || !holds_number(lines[at])) return false;
  for (std::size_t other = 1; other < end; ++other)
    if (other != at && lines[other].fields == lines[at].fields) return true;
  return false;
}

// Where the line after the one at `pos` starts.
std::size_t after_line(std::string_view text, std::size_t pos) {
  const std::size_t line_end = text.find('\n', pos);
  return line_end == std::string_view::npos ? text.size() : line_end + 1;
}

// The line numbered `number` that starts at `pos`, and where the next one starts (`next`).
Line line_at(std::string_view text, std::size_t pos, char separator, char quote, std::size_t number,
             std::size_t& next) {
  Line line{number, {}, 0};
  if (row_is_blank(text, pos)) {
    next = after_line(text, pos);
    return line;
  }
  RowFields split = split_row_views(text, pos, separator, quote, next);
  line.fields = std::move(split.fields);
  line.unquoted = std::move(split.unquoted);
  line.split_fields = line.fields.size();
  line.comment = core::trim(line.fields.front()).starts_with('#');
  while (!line.fields.empty() && core::trim(line.fields.back()).empty()) line.fields.pop_back();
  line.filled = static_cast<std::size_t>(
      std::count_if(line.fields.begin(), line.fields.end(),
                    [](std::string_view field) { return !core::trim(field).empty(); }));
  return line;
}

// The lines a quoted field over several lines of [pos, next) adds to its row's number.
std::size_t extra_lines(std::string_view text, std::size_t pos, std::size_t next) {
  const auto end = text.begin() + static_cast<std::ptrdiff_t>(std::min(next, text.size()));
  const auto breaks = static_cast<std::size_t>(
      std::count(text.begin() + static_cast<std::ptrdiff_t>(pos), end, '\n'));
  return breaks > 0 ? breaks - 1 : 0;
}

// The lines of a head split by one separator: at most max_lines of them, a last line that the
// head may cut apart (`unended`: none when the head ends in a line end, or holds max_lines).
struct SplitHead {
  std::vector<Line> lines;
  std::optional<Line> unended;  // split as though a line end followed it
  // Where the line after the last of `lines` starts in the head, and its number.
  std::size_t rest = 0, rest_number = 1;
};

// A head split by each separator at most once, however many of the layout's trials ask for its
// lines: the layout tries every separator and the ragged lines and the text table take them
// again.
class HeadSplits {
 public:
  explicit HeadSplits(std::string_view head) : head_(head) {
    if (!head.empty() && !head.ends_with('\n')) completed_ = std::string(head) + '\n';
  }
  std::string_view head() const { return head_; }
  // The head with a line end after a last line without one.
  std::string_view completed() const { return completed_.empty() ? head_ : completed_; }
  // Whether the head holds the whole file: its last line is then a line of the file.
  bool whole_file() const { return head_.size() < head_bytes; }

  // The lines split by `separator`; with `separator_line`, the first line is passed over.
  const SplitHead& lines(char separator, char quote, bool separator_line) {
    for (const Entry& entry : splits_)
      if (entry.separator == separator && entry.quote == quote &&
          entry.separator_line == separator_line)
        return entry.split;
    splits_.push_back({separator, quote, separator_line, split(separator, quote, separator_line)});
    return splits_.back().split;
  }

 private:
  SplitHead split(char separator, char quote, bool separator_line) const {
    std::size_t pos = head_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    SplitHead out;
    std::size_t number = 1;
    for (; pos < head_.size() && out.lines.size() < max_lines; ++number) {
      const std::size_t line_end = head_.find('\n', pos);
      if (line_end == std::string_view::npos) break;  // the head may cut its last line
      if (number == 1 && separator_line) {
        pos = line_end + 1;
        continue;
      }
      std::size_t next = pos;
      Line line = line_at(head_, pos, separator, quote, number, next);
      number += extra_lines(head_, pos, next);
      pos = next;
      out.lines.push_back(std::move(line));
    }
    out.rest = pos;
    out.rest_number = number;
    if (pos < head_.size() && out.lines.size() < max_lines && !completed_.empty() &&
        !(number == 1 && separator_line)) {
      std::size_t next = pos;
      out.unended = line_at(completed_, pos, separator, quote, number, next);
    }
    return out;
  }

  struct Entry {
    char separator, quote;
    bool separator_line;
    SplitHead split;
  };
  std::string_view head_;
  std::string completed_;     // none when the head ends in a line end
  std::deque<Entry> splits_;  // a deque: the lines handed out stay where they are
};

// Blank fields that start a line (unquoted, so that the separators find them).
std::size_t indent_of(const Line& line) {
  std::size_t indent = 0;
  while (indent < line.fields.size() && core::trim(line.fields[indent]).empty()) ++indent;
  return indent;
}

// Sifts the lines of `text`, a first line `sep=` kept: `cut` gives, for each line that is not
// blank, how many of its leading fields to leave out, or none to pass the line over. Blank
// lines stay; a byte order mark goes, since the line it starts may be passed over.
template <class Cut>
SiftedLines sifted(std::string_view text, char separator, char quote, bool separator_line,
                   Cut cut) {
  SiftedLines out;
  out.text.reserve(text.size());
  std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (std::size_t number = 1; pos < text.size(); ++number) {
    std::size_t next = after_line(text, pos);
    const Line line = number == 1 && separator_line
                          ? Line{number, {}, 0}
                          : line_at(text, pos, separator, quote, number, next);
    const std::string_view raw = text.substr(pos, next - pos);
    const std::optional<std::size_t> leading =
        line.split_fields == 0 ? std::optional<std::size_t>(0) : cut(line);
    if (!leading) {
      if (out.passed_over++ == 0) {
        out.first_passed_line = number;
        out.first_passed = core::trim(raw);
      }
    } else {
      std::size_t from = 0;
      for (std::size_t i = 0; i < *leading; ++i) from = raw.find(separator, from) + 1;
      out.text += raw.substr(from);
      if (!out.text.ends_with('\n')) out.text += '\n';
      if (line.split_fields > 0 && !line.comment) ++out.kept_rows;
    }
    number += extra_lines(text, pos, next);
    pos = next;
  }
  return out;
}

// A line of words without a number.
bool words_only(const Line& line) {
  return std::none_of(line.fields.begin(), line.fields.end(), is_number) &&
         std::any_of(line.fields.begin(), line.fields.end(), name_shaped);
}

// The tables one under the other of lines given in order, as stacked_tables finds them; with
// `keep_rows`, their rows' fields too.
class StackedTables {
 public:
  explicit StackedTables(bool keep_rows) : keep_rows_(keep_rows) {}
  void add(const Line& line) {
    if (line.fields.empty() || line.comment) return;
    // A row may end in blank fields under named columns (a quality flag left empty).
    const bool row = names_ &&
                     (line.fields.size() == names_->fields.size() ||
                      (line.fields.size() < names_->fields.size() &&
                       line.split_fields == names_->split_fields)) &&
                     count_digits(line.fields.front()) > 0 && !name_shaped(line.fields.front());
    if (row) {
      if (rows_++ == 0) first_row_line_ = line.number;
      last_row_line_ = line.number;
      if (!keep_rows_) return;
      std::vector<std::string>& fields =
          kept_rows_.emplace_back(line.fields.begin(), line.fields.end());
      fields.resize(names_->fields.size());
    } else if (!(names_ && rows_ == 0 && units_row(line))) {
      end_table();
      const bool names_line = line.fields.size() >= 2 && words_only(line);
      names_ = names_line ? std::optional<Line>(line) : std::nullopt;
    }
  }
  std::vector<StackedTable> finish() {
    end_table();
    return std::move(tables_);
  }

 private:
  void end_table() {
    if (names_ && rows_ >= 2)
      tables_.push_back({names_->number,
                         std::vector<std::string>(names_->fields.begin(), names_->fields.end()),
                         first_row_line_, last_row_line_, std::move(kept_rows_)});
    kept_rows_.clear();
    rows_ = 0;
  }
  bool keep_rows_;
  std::optional<Line> names_;  // the last line of names, while the lines under it may be rows
  std::size_t rows_ = 0;       // under it
  std::size_t first_row_line_ = 0, last_row_line_ = 0;
  std::vector<std::vector<std::string>> kept_rows_;
  std::vector<StackedTable> tables_;
};

// Whether the names lines of `tables`, found among `lines`, are lines of words among the rows of
// one table (a column of numbers with a text in some rows): a first line as wide as them, of
// other names, heads rows as wide above the first of them; or the first table's rows go on under
// one line of other names that comes again and again, while its own names never do.
bool words_among_rows(const std::vector<Line>& lines, const std::vector<StackedTable>& tables) {
  if (tables.empty()) return false;
  if (tables.size() >= 3 && tables[1].names != tables[0].names &&
      tables[1].names.size() == tables[0].names.size() &&
      std::all_of(tables.begin() + 2, tables.end(),
                  [&](const StackedTable& table) { return table.names == tables[1].names; }))
    return true;
  const auto first = std::find_if(lines.begin(), lines.end(), [](const Line& line) {
    return !line.fields.empty() && !line.comment;
  });
  if (first == lines.end() || first->number >= tables.front().names_line ||
      first->fields.size() != tables.front().names.size())
    return false;
  for (std::size_t i = 0; i < first->fields.size(); ++i)
    if (core::trim(first->fields[i]) == core::trim(tables.front().names[i])) return false;
  bool rows = false;
  for (auto line = first + 1; line != lines.end() && line->number < tables.front().names_line;
       ++line) {
    if (line->fields.empty() || line->comment) continue;
    if (line->fields.size() != first->fields.size() || count_digits(line->fields.front()) == 0 ||
        name_shaped(line->fields.front()))
      return false;
    rows = true;
  }
  return rows;
}

// The lines of the run of lines of one width, two fields or more, that ends `lines` (blank lines
// and `#` comments apart).
std::size_t lines_of_one_width(const std::vector<Line>& lines) {
  std::size_t run = 0;
  std::optional<std::size_t> width;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->fields.empty() || line->comment) continue;
    if (line->split_fields < 2 || (width && line->split_fields != *width)) break;
    width = line->split_fields;
    ++run;
  }
  return run;
}

// The layout of the lines split with one separator.
HeadLayout layout_of(const std::vector<Line>& lines) {
  HeadLayout layout;
  StackedTables stacked(false);
  for (const Line& line : lines) stacked.add(line);
  const std::vector<StackedTable> tables = stacked.finish();
  layout.stacked_tables = words_among_rows(lines, tables) ? 0 : tables.size();
  // The table ends at its last row: blank lines and `#` comments after it are no rows.
  std::size_t end = lines.size();
  while (end > 0 && (lines[end - 1].fields.empty() || lines[end - 1].comment)) --end;
  if (end < 2) return layout;
  // The width of the table's rows, as the last row shows it; the run of rows that wide at the
  // end is the table with its header. Rows may end in empty fields under named columns: a line
  // that fills at least as many fields and splits into as many as the last row is as wide.
  // A row whose last columns are empty (a logger that fills them later) is as wide when each
  // of its fields holds what the last row holds there: a title padded with separators does not.
  const Line& last = lines[end - 1];
  const std::size_t width = last.fields.size();
  if (std::max(width, last.split_fields) < 2) return layout;
  const auto as_wide = [&](const Line& line) {
    return line.fields.size() == width ||
           (line.split_fields == last.split_fields &&
            (line.fields.size() >= width || sparse_row_of(line, last)));
  };
  std::size_t run = end - 1;
  while (run > 0 && as_wide(lines[run - 1])) --run;
  // A run that opens with a row is no table under a title: the lines above it that read as its
  // rows read are rows of it (a row whose last fields are empty, a row that repeats one below),
  // and so are odd lines among them while the rows outnumber them (a faulty row), up to the
  // names line right over the rows.
  std::vector<const Line*> run_rows;
  for (std::size_t i = run; i < end; ++i)
    if (!lines[i].fields.empty() && !lines[i].comment) run_rows.push_back(&lines[i]);
  ColumnKinds kinds(run_rows, std::max(width, last.split_fields));
  const auto row_of_run = [&](std::size_t at) {
    const Line& line = lines[at];
    return (line.split_fields == last.split_fields || line.fields.size() == width) &&
           (reads_as_row(line, kinds) || repeated_row(lines, at, end));
  };
  if (row_of_run(run)) {
    std::size_t rows = run_rows.size(), odd = 0, odd_since_row = 0;
    for (std::size_t i = run; i-- > 0;) {
      const Line& line = lines[i];
      if (line.fields.empty() || line.comment) continue;
      if (row_of_run(i)) {
        ++rows;
        odd_since_row = 0;
        run = i;
      } else if (odd_since_row == 0 &&
                 (as_wide(line) ||
                  (i == 0 && line.split_fields == last.split_fields && words_only(line)))) {
        // The first line of the file is as wide where it names the columns, some of them
        // without a name.
        run = i;
        // A units row under the names, as wide: the names line heads the run.
        if (units_row(line)) {
          std::size_t above = i;
          while (above > 0 && (lines[above - 1].fields.empty() || lines[above - 1].comment))
            --above;
          if (above > 0 && as_wide(lines[above - 1]) && names_columns(lines[above - 1]) &&
              !holds_number(lines[above - 1]))
            run = above - 1;
        }
        break;
      } else {
        ++odd_since_row;
        if (++odd >= rows) break;
      }
    }
  }
  // Of the run, the names are the first line about as full as the fullest: title lines padded
  // to the table's width fill a field or two. A first line of names that is part of the run
  // heads the table, however sparse its rows: the rows under it are data.
  std::size_t most = 0;
  for (std::size_t i = run; i < end; ++i) most = std::max(most, lines[i].filled);
  std::size_t header = run;
  if (run > 0 || !names_columns(lines.front()))
    while (2 * lines[header].filled < most) ++header;
  // A first line that names every column over lines the separators split as wide as the table
  // heads them all: those lines are rows of the table as it is read, never lines to remove.
  const auto read_as_rows = [&] {
    const Line& names = lines.front();
    if (names.fields.size() < width || !names_columns(names)) return false;
    return std::all_of(lines.begin() + 1, lines.begin() + static_cast<std::ptrdiff_t>(header),
                       [&](const Line& line) {
                         return line.fields.empty() || line.split_fields == last.split_fields;
                       });
  };
  if (header > 0 && read_as_rows()) header = 0;
  // A table without a names line: rows of numbers under title lines that fill no more than
  // half its width, or rows of mostly numbers and no name (a text of codes among them) under a
  // block of records, lines of several widths that each open with a word, as the header of a
  // weather file.
  const auto rows_under_titles = [&] {
    const auto& fields = lines[header].fields;
    const auto above = std::span(lines).first(header);
    if (std::all_of(fields.begin(), fields.end(), is_number) &&
        std::all_of(above.begin(), above.end(),
                    [&](const Line& line) { return 2 * line.filled <= width; }))
      return true;
    const auto numbers =
        static_cast<std::size_t>(std::count_if(fields.begin(), fields.end(), is_number));
    if (2 * numbers <= fields.size() || std::any_of(fields.begin(), fields.end(), name_shaped))
      return false;
    std::vector<std::size_t> widths;
    for (const Line& line : above) {
      if (line.fields.empty()) continue;
      if (!name_shaped(line.fields.front())) return false;
      widths.push_back(line.split_fields);
    }
    return widths.size() >= 2 &&
           std::adjacent_find(widths.begin(), widths.end(), std::not_equal_to<>()) != widths.end();
  };
  const auto names_line = [&] {
    return names_columns(lines[header]) ||
           (header + 1 < end && numbered_names(lines[header], lines[header + 1]));
  };
  // Notes right under a first line that names the table's columns are no block of records
  // above rows without names: the notes among the rows pass them over.
  const auto notes_under_names = [&] {
    const Line& names = lines.front();
    return names.fields.size() >= width && names_columns(names) &&
           std::all_of(lines.begin() + 1, lines.begin() + static_cast<std::ptrdiff_t>(header),
                       [&](const Line& line) {
                         return line.fields.empty() || note_under_names(line, names);
                       });
  };
  if (header > 0 && (names_line() || (rows_under_titles() && !notes_under_names()))) {
    layout.table_start = lines[header].number;
    return layout;
  }
  // No title block: the first line holds the names when it is as wide as the table.
  const Line& names = lines.front();
  if (names.fields.size() < width) return layout;
  if (!names_columns(names)) {
    // Titles of words and numbers as wide as the table (Report,2024,3) over its names line:
    // the names are the line under which the rows begin.
    std::size_t at = 0;
    while (at < end &&
           (lines[at].fields.empty() ||
            (!names_columns(lines[at]) && holds_number(lines[at]) &&
             std::any_of(lines[at].fields.begin(), lines[at].fields.end(), name_shaped))))
      ++at;
    if (at > 0 && at + 1 < end && lines[at].fields.size() >= width && names_columns(lines[at]) &&
        !holds_number(lines[at]) && holds_number(lines[at + 1]) &&
        !name_shaped(lines[at + 1].fields.front()))
      layout.table_start = lines[at].number;
    return layout;
  }
  // The rows under the names, blank lines passed over (the reader skips them too); rows of
  // empty fields are rows to the reader.
  std::vector<const Line*> rows;
  for (std::size_t i = 1; i < end; ++i)
    if (lines[i].split_fields > 0) rows.push_back(&lines[i]);
  // A note right under the names is no header row: the notes among the rows pass it over.
  if (!rows.empty() && note_under_names(*rows.front(), names)) return layout;
  const auto empty_fields = [](const Line* row) { return row->fields.empty(); };
  // Rows whose first field is a word over rows whose first field is a value (a stamp, a
  // number), one of them holding a number: more rows of names, as a frame of two levels of
  // columns writes its second level (height,0,2,10). Rows of words alone are units rows. Where
  // the levels have no names, the frame leaves the first field of each level's row blank, as of
  // the names line (,pressure / ,0).
  const bool unnamed_levels = core::trim(names.fields.front()).empty();
  const auto word_first = [&](const Line* row) {
    if (row->fields.empty()) return false;
    const std::string_view first = core::trim(row->fields.front());
    return name_shaped(first) || (unnamed_levels && first.empty());
  };
  const auto value_first = [](const Line* row) {
    return row->fields.empty() ||
           (count_digits(row->fields.front()) > 0 && !name_shaped(row->fields.front()));
  };
  std::size_t levels = 0;
  while (levels < rows.size() && word_first(rows[levels])) ++levels;
  const auto level_rows = std::span(rows).first(levels);
  // Rows that read as the columns read (bob,2024/12/12,163 over rows of names, dates and
  // numbers) are rows, however many of them start with a word.
  ColumnKinds row_kinds(rows, names.split_fields);
  const auto read_as_columns = [&] {
    return std::all_of(level_rows.begin(), level_rows.end(),
                       [&](const Line* row) { return reads_as_row(*row, row_kinds); });
  };
  if (levels > 0 && levels < rows.size() && !read_as_columns() &&
      std::any_of(level_rows.begin(), level_rows.end(),
                  [](const Line* row) { return holds_number(*row); }) &&
      std::all_of(rows.begin() + static_cast<std::ptrdiff_t>(levels), rows.end(), value_first)) {
    layout.name_rows = levels;
    layout.first_name_line = rows.front()->number;
    layout.last_name_line = rows[levels - 1]->number;
    return layout;
  }
  // Rows of names or units under the names, up to the first row of values: short ones are
  // units rows, left out; a longer one (descriptions) leaves the table read as it stands, said.
  const auto header_row = [](const Line& line) {
    const auto text = [](std::string_view field) {
      return !no_value(field) && (unit_shaped(field) || name_shaped(field));
    };
    return std::any_of(line.fields.begin(), line.fields.end(), text) &&
           std::all_of(line.fields.begin(), line.fields.end(), [&](std::string_view field) {
             return core::trim(field).empty() || no_value(field) || text(field);
           });
  };
  // Rows of empty fields among them belong to the block.
  std::size_t under = 0;
  while (under < rows.size() && (empty_fields(rows[under]) || header_row(*rows[under]))) ++under;
  if (under == rows.size() || !holds_number(*rows[under])) return layout;
  const auto block = std::span(rows).first(under);
  const auto first_filled = std::find_if_not(block.begin(), block.end(), empty_fields);
  if (first_filled == block.end()) return layout;
  if (std::all_of(block.begin(), block.end(),
                  [&](const Line* row) { return empty_fields(row) || units_row(*row); })) {
    layout.unit_rows = under;
    layout.first_unit_line = block.front()->number;
    layout.last_unit_line = block.back()->number;
    layout.units.assign((*first_filled)->fields.begin(), (*first_filled)->fields.end());
    layout.last_units.assign(block.back()->fields.begin(), block.back()->fields.end());
  } else {
    layout.table_start = (*first_filled)->number;
    layout.second_header = true;
  }
  return layout;
}

}  // namespace

std::optional<std::size_t> first_row_of_table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<Line> lines;
  std::size_t width = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    Line& line = lines.emplace_back();
    line.number = r + 1;
    line.split_fields = rows[r].size();
    for (const std::string& field : rows[r]) {
      line.fields.emplace_back(field);
      if (!core::trim(field).empty()) ++line.filled;
    }
    while (!line.fields.empty() && core::trim(line.fields.back()).empty()) line.fields.pop_back();
    width = std::max(width, line.fields.size());
  }
  std::vector<const Line*> filled;
  for (const Line& line : lines)
    if (!line.fields.empty()) filled.push_back(&line);
  ColumnKinds kinds(filled, width);
  std::optional<std::size_t> first;
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (lines[i].fields.empty()) continue;
    if (!reads_as_row(lines[i], kinds) && !repeated_row(lines, i, lines.size())) break;
    if (holds_number(lines[i])) first = i;
  }
  return first;
}

bool reads_as_units(const std::vector<std::string>& fields) {
  Line line;
  for (const std::string& field : fields) line.fields.emplace_back(field);
  return units_row(line);
}

std::string_view file_head(std::string_view text) { return file_head(text, head_bytes); }

std::string_view file_head(std::string_view text, std::size_t bytes) {
  return text.substr(0, bytes);
}

std::string file_head(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(head_bytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

namespace {

// Whether the lines of a file's start, given the fields each splits into (blank lines and `#`
// comments left out), are a table: a run of two or more lines of one width of two or more
// fields ends them and holds at least half of them (a title block may stand above it).
bool one_width_at_end(const std::vector<std::size_t>& widths) {
  if (widths.size() < 2) return false;
  const std::size_t width = widths.back();
  std::size_t run = 0;
  while (run < widths.size() && widths[widths.size() - 1 - run] == width) ++run;
  return width >= 2 && run >= 2 && 2 * run >= widths.size();
}

// The fields of a line split by runs of blanks, leading and trailing ones left out.
std::size_t blank_separated_fields(std::string_view line) {
  std::size_t fields = 0;
  bool in_field = false;
  for (const char c : line) {
    const bool blank = c == ' ' || c == '\t' || c == '\r';
    if (!blank && !in_field) ++fields;
    in_field = !blank;
  }
  return fields;
}

// text_table_separator of the head that `splits` holds; with `whole`, of the completed head
// (HeadSplits::completed), its last line counted.
std::optional<char> table_separator(HeadSplits& splits, bool whole) {
  const std::string_view head = whole ? splits.completed() : splits.head();
  if (head.find('\0') != std::string_view::npos) return std::nullopt;
  for (const char separator : {',', ';', '\t', '|'}) {
    // Without that separator every line is one field, and no table.
    if (head.find(separator) == std::string_view::npos) continue;
    std::vector<std::size_t> widths;
    const SplitHead& split = splits.lines(separator, '"', false);
    const auto add = [&](const Line& line) {
      if (!line.fields.empty() && !line.comment) widths.push_back(line.split_fields);
    };
    for (const Line& line : split.lines) add(line);
    if (whole && split.unended) add(*split.unended);
    if (one_width_at_end(widths)) return separator;
  }
  // Columns lined up with blanks, as fixed-width text exports write them.
  std::vector<std::size_t> widths;
  for (std::size_t pos = head.starts_with("\xEF\xBB\xBF") ? 3 : 0; pos < head.size();) {
    const std::size_t end = head.find('\n', pos);
    if (end == std::string_view::npos) break;  // the head may cut its last line
    const std::string_view line = head.substr(pos, end - pos);
    pos = end + 1;
    if (core::trim(line).empty() || core::trim(line).starts_with('#')) continue;
    widths.push_back(blank_separated_fields(line));
  }
  if (one_width_at_end(widths)) return ' ';
  return std::nullopt;
}

}  // namespace

std::optional<char> text_table_separator(std::string_view head) {
  HeadSplits splits(head);
  return table_separator(splits, false);
}

namespace {

// The text within the quotes of a line wrapped whole in one pair of them (`"a,b,c"`), its
// doubled quotes made single, when that text holds the separator; none otherwise.
std::optional<std::string> unwrapped_line(std::string_view line, char separator) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return std::nullopt;
  const std::string_view inner = line.substr(1, line.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '"') {
      if (i + 1 >= inner.size() || inner[i + 1] != '"') return std::nullopt;
      ++i;
    }
    out += inner[i];
  }
  if (out.find(separator) == std::string::npos) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> unwrapped_lines(std::string_view text, char separator) {
  // The table is the last run of wrapped lines: a block above it may hold wrapped lines of its
  // own (a cycler's `[Protocol]` notes), which stay as they are.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t table_at = 0;  // where the run of wrapped lines to the end begins
  std::size_t wrapped = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    if (unwrapped_line(line, separator)) {
      ++wrapped;
    } else if (!core::trim(line).empty()) {
      table_at = end + 1;
      wrapped = 0;
    }
    pos = end + 1;
  }
  if (wrapped < 2) return std::nullopt;
  std::string out(text.substr(0, std::min(table_at, text.size())));
  out.reserve(text.size());
  for (std::size_t pos = table_at; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    if (const auto fields = unwrapped_line(line, separator))
      out += *fields;
    else
      out += line;
    if (end < text.size()) out += '\n';
    pos = end + 1;
  }
  return out;
}

namespace {

std::optional<HeadLayout::Ragged> ragged_lines(HeadSplits& splits, char separator, char quote,
                                               bool separator_line) {
  // A head that holds the whole file holds its last line too, also without a line end.
  const bool whole_head = splits.whole_file();
  const SplitHead& head_split = splits.lines(separator, quote, separator_line);
  std::vector<const Line*> split;
  for (const Line& line : head_split.lines) split.push_back(&line);
  if (whole_head && head_split.unended) split.push_back(&*head_split.unended);
  // The first line, which names the columns, and the lines under it.
  const auto first_at = std::find_if(split.begin(), split.end(),
                                     [](const Line* line) { return !line->fields.empty(); });
  std::vector<const Line*> lines;
  if (first_at != split.end())
    for (auto line = first_at + 1; line != split.end(); ++line)
      if (!(*line)->fields.empty() && !(*line)->comment) lines.push_back(*line);
  if (lines.size() < 2) return std::nullopt;
  const Line* first = *first_at;
  HeadLayout::Ragged ragged;
  ragged.lines = lines.size();
  ragged.width = first->fields.size();
  ragged.whole_file = whole_head && split.size() < max_lines;
  bool wider = false, narrower = false;
  for (const Line* line : lines) {
    // As wide as the reader splits it, or once the blank fields that end either are left out.
    if (line->split_fields == first->split_fields || line->fields.size() == ragged.width) {
      ++ragged.as_wide;
      continue;
    }
    const std::size_t width = line->fields.size();
    (width > ragged.width ? wider : narrower) = true;
    ragged.narrowest = ragged.narrowest ? std::min(ragged.narrowest, width) : width;
    ragged.widest = std::max(ragged.widest, width);
  }
  // Rows that end early, or in a separator, are lines of one side only.
  if (!wider || !narrower || 2 * ragged.as_wide >= ragged.lines) return std::nullopt;
  // Lines that end in a table of one width, split by this separator or another, are a table.
  if (table_separator(splits, whole_head)) return std::nullopt;
  return ragged;
}

// The levels of a nested table, as HeadLayout::Nested tells them.
std::optional<HeadLayout::Nested> nested_levels(const std::vector<Line>& split) {
  std::vector<const Line*> lines;
  for (const Line& line : split)
    if (!line.fields.empty() && !line.comment) lines.push_back(&line);
  // Level i's names: i blank fields, then names, no number among them.
  const auto names_at = [](const Line& line, std::size_t level) {
    if (indent_of(line) != level || line.fields.size() <= level) return false;
    const Line names{line.number,
                     {line.fields.begin() + static_cast<std::ptrdiff_t>(level), line.fields.end()}};
    return words_only(names);
  };
  std::size_t levels = 0;
  while (levels < lines.size() && names_at(*lines[levels], levels)) ++levels;
  if (levels < 2 || levels == lines.size()) return std::nullopt;
  // Deeper names that only fit under the first line's are units, not a level of their own.
  if (std::none_of(
          lines.begin() + 1, lines.begin() + static_cast<std::ptrdiff_t>(levels),
          [&](const Line* line) { return line->fields.size() > lines.front()->fields.size(); }))
    return std::nullopt;
  // Every row starts, after its level's indent, with a value (a cycle's, a step's, a record's
  // number).
  std::vector<std::size_t> rows(levels, 0);
  for (auto line = lines.begin() + static_cast<std::ptrdiff_t>(levels); line != lines.end();
       ++line) {
    const std::size_t indent = indent_of(**line);
    if (indent >= levels) return std::nullopt;
    const std::string_view first = (*line)->fields[indent];
    if (count_digits(first) == 0 || name_shaped(first)) return std::nullopt;
    ++rows[indent];
  }
  if (rows.back() == 0 ||
      static_cast<std::size_t>(std::count(rows.begin(), rows.end(), 0)) + 1 >= levels)
    return std::nullopt;
  HeadLayout::Nested nested;
  for (std::size_t level = 0; level < levels; ++level) {
    nested.names_lines.push_back(lines[level]->number);
    if (rows[level] >= rows[nested.read]) nested.read = level;
  }
  return nested;
}

}  // namespace

SiftedLines level_lines(std::string_view text, char separator, char quote,
                        const HeadLayout::Nested& nested, bool separator_line) {
  const std::size_t level = nested.read;
  const std::size_t names_line = nested.names_lines[level];
  return sifted(text, separator, quote, separator_line,
                [&](const Line& line) -> std::optional<std::size_t> {
                  if (line.comment) return std::nullopt;
                  if (line.number == names_line) return level;
                  if (line.number <= nested.names_lines.back()) return std::nullopt;
                  if (indent_of(line) == level) return level;
                  return std::nullopt;
                });
}

SiftedLines without_note_lines(std::string_view text, char separator, char quote,
                               bool separator_line) {
  std::optional<std::size_t> width;  // the names line's fields
  Line names{};                      // that line
  bool rows = false;                 // a row that holds a number has come
  // The last line that is no blank line or `#` comment: comments after it end the file, no
  // lines among its rows.
  std::size_t last_line = 0;
  for (std::size_t pos = 0, number = 1; pos < text.size(); ++number) {
    const std::size_t next = after_line(text, pos);
    const std::string_view line = core::trim(text.substr(pos, next - pos));
    if (!line.empty() && !line.starts_with('#')) last_line = number;
    pos = next;
  }
  // A line of another width than the names line's, or of one field.
  const auto off_width = [&](const Line& line) {
    return line.split_fields != *width || line.fields.size() == 1;
  };
  return sifted(text, separator, quote, separator_line,
                [&](const Line& line) -> std::optional<std::size_t> {
                  if (!width) {
                    width = line.split_fields;
                    names = line;
                  } else if (!rows && note_under_names(line, names)) {
                    return std::nullopt;
                  } else if (!rows) {
                    rows = holds_number(line) && !name_shaped(line.fields.front());
                  } else if ((line.comment && line.number < last_line) ||
                             (!line.comment && off_width(line) && words_only(line))) {
                    return std::nullopt;
                  }
                  return 0;
                });
}

std::vector<StackedTable> stacked_tables(std::string_view text, char separator, char quote,
                                         bool separator_line, bool keep_rows) {
  StackedTables tables(keep_rows);
  std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (std::size_t number = 1; pos < text.size(); ++number) {
    std::size_t next = after_line(text, pos);
    if (number == 1 && separator_line) {
      pos = next;
      continue;
    }
    tables.add(line_at(text, pos, separator, quote, number, next));
    number += extra_lines(text, pos, next);
    pos = next;
  }
  return tables.finish();
}

std::size_t tables_in_block_over_names(std::string_view text, char separator, char quote,
                                       bool separator_line,
                                       const std::vector<StackedTable>& tables) {
  std::optional<std::size_t> width;
  std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (std::size_t number = 1; pos < text.size(); ++number) {
    std::size_t next = after_line(text, pos);
    if (number > 1 || !separator_line) {
      const Line line = line_at(text, pos, separator, quote, number, next);
      if (!line.fields.empty() && !line.comment) {
        if (width && line.split_fields != *width) {
          const auto below = std::find_if(tables.begin(), tables.end(), [&](const auto& table) {
            return table.names_line == line.number;
          });
          return below == tables.end() ? 0 : static_cast<std::size_t>(below - tables.begin());
        }
        width = line.split_fields;
      }
    }
    number += extra_lines(text, pos, next);
    pos = next;
  }
  return 0;
}

SiftedLines lines_of_tables(std::string_view text, char separator, char quote, bool separator_line,
                            const std::vector<StackedTable>& tables) {
  auto table = tables.begin();
  return sifted(text, separator, quote, separator_line,
                [&](const Line& line) -> std::optional<std::size_t> {
                  while (table != tables.end() && line.number > table->last_row_line) ++table;
                  if (line.number == tables.front().names_line) return 0;
                  if (table == tables.end() || line.number < table->first_row_line || line.comment)
                    return std::nullopt;
                  return 0;
                });
}

namespace {

// The word of a log record's line ("mv" of "mv: socket 1, ..."): a letter, then letters, digits
// or underscores, then a colon and a blank; the program of a system log's line ("sshd" of "Jan
// 1 10:00:00 host sshd[123]: ..."), or the level of an application's ("INFO" of "2024-01-01
// 10:00:00,123 INFO [main] ...", "I|SYS" of "2021-09-03 12:04:26 [I|SYS] Serial: ..."); none for
// any other line.
std::optional<std::string_view> record_word(std::string_view line) {
  static const std::regex stamped(
      R"(([A-Z][a-z]{2} +\d{1,2} \d{2}:\d{2}:\d{2} \S+ ([A-Za-z][\w./-]*)(\[\d+\])?: .*)|)"
      R"((\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}:\d{2}([.,]\d+)? +\[?)"
      R"((TRACE|DEBUG|INFO|NOTICE|WARN|WARNING|ERROR|FATAL|CRITICAL|SEVERE)\b.*)|)"
      R"((\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}:\d{2}([.,]\d+)? +\[([A-Za-z]+(\|[A-Za-z]+)*)\] .*))");
  // The line opens as one of those forms does (a month's name and a blank, or a date's year and
  // its dash) before the slower match is tried.
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const bool may_be_stamped =
      line.size() > 4 &&
      ((line[0] >= 'A' && line[0] <= 'Z' && line[1] >= 'a' && line[1] <= 'z' && line[2] >= 'a' &&
        line[2] <= 'z' && line[3] == ' ') ||
       (digit(line[0]) && digit(line[1]) && digit(line[2]) && digit(line[3]) && line[4] == '-'));
  if (std::match_results<std::string_view::const_iterator> match;
      may_be_stamped && std::regex_match(line.begin(), line.end(), match, stamped)) {
    const auto& word = match[2].matched ? match[2] : match[6].matched ? match[6] : match[9];
    return line.substr(static_cast<std::size_t>(word.first - line.begin()),
                       static_cast<std::size_t>(word.length()));
  }
  std::size_t end = 0;
  const auto word_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  if (line.empty() || !((line[0] >= 'a' && line[0] <= 'z') || (line[0] >= 'A' && line[0] <= 'Z')))
    return std::nullopt;
  while (end < line.size() && word_char(line[end])) ++end;
  if (end + 1 >= line.size() || line[end] != ':' || (line[end + 1] != ' ' && line[end + 1] != '\t'))
    return std::nullopt;
  return line.substr(0, end);
}

}  // namespace

std::vector<std::string> log_record_kinds(std::string_view head) {
  std::vector<std::string> kinds;
  std::size_t lines = 0, records = 0;
  for (std::size_t pos = head.starts_with("\xEF\xBB\xBF") ? 3 : 0; pos < head.size();) {
    const std::size_t end = head.find('\n', pos);
    if (end == std::string_view::npos) break;  // the head may cut its last line
    const std::string_view line = core::trim(head.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.starts_with('#')) continue;
    ++lines;
    const auto word = record_word(line);
    if (!word) {
      if (records == 0) return {};  // the first line tells a log from a table
      continue;
    }
    ++records;
    if (std::find(kinds.begin(), kinds.end(), *word) == kinds.end()) kinds.emplace_back(*word);
  }
  if (records < 3 || 10 * records < 9 * lines) return {};
  return kinds;
}

namespace {

// The kind of a report's record: its first field, trimmed.
std::string_view record_kind(const Line& line) {
  return line.fields.empty() ? std::string_view() : core::trim(line.fields.front());
}

}  // namespace

bool report_of_records(std::string_view head, char separator, char quote) {
  std::size_t pos = head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  bool names = false, first = true;
  for (std::size_t number = 1; pos < head.size(); ++number) {
    if (head.find('\n', pos) == std::string_view::npos) break;  // the head may cut its last line
    std::size_t next = pos;
    const Line line = line_at(head, pos, separator, quote, number, next);
    pos = next;
    if (line.fields.empty()) continue;
    const std::string_view kind = record_kind(line);
    if (first && kind != "C") return false;
    if (kind != "C" && kind != "I" && kind != "D") return false;
    names = names || kind == "I";
    first = false;
  }
  return names;
}

ReportTable first_report_table(std::string_view text, char separator, char quote) {
  constexpr std::size_t record_fields = 4;  // kind, report, table, version
  ReportTable table;
  const auto leading = [&](const Line& line) {
    return std::min(record_fields, line.split_fields - 1);
  };
  table.lines =
      sifted(text, separator, quote, false, [&](const Line& line) -> std::optional<std::size_t> {
        const std::string_view kind = record_kind(line);
        if (kind == "I") {
          if (table.names_line == 0) {
            table.names_line = line.number;
            return leading(line);
          }
          table.other_names_lines.push_back(line.number);
        } else if (kind == "D" && table.names_line != 0 && table.other_names_lines.empty()) {
          return leading(line);
        }
        return std::nullopt;
      });
  return table;
}

HeadLayout counted_after(HeadLayout layout, std::size_t lines) {
  for (std::size_t* line : {&layout.first_unit_line, &layout.last_unit_line,
                            &layout.first_name_line, &layout.last_name_line})
    if (*line) *line += lines;
  if (layout.table_start) *layout.table_start += lines;
  if (layout.nested)
    for (std::size_t& line : layout.nested->names_lines) line += lines;
  return layout;
}

namespace {

// head_layout of a head that is all of its file or not (`whole_file`), which a part of the head
// below a title block does not show.
HeadLayout layout_of_head(std::string_view head, char separator, char quote, bool separator_line,
                          bool whole_file) {
  HeadSplits splits(head);
  const SplitHead& split = splits.lines(separator, quote, separator_line);
  const std::vector<Line>& lines = split.lines;
  // A title block of more lines than are looked at, none of them of fields: the table starts
  // below them, where the lines after them show one of two fields or more.
  const auto fields = [](const Line& line) { return line.fields.size() >= 2 && !line.comment; };
  // Lines that another separator splits into fields are a table of that separator, whatever
  // their number (a service's `#` block over its `;` rows), which the search below finds.
  const auto other_separator_splits = [&] {
    if (separator_line) return false;
    return std::any_of(std::begin(other_separators), std::end(other_separators), [&](char other) {
      if (other == separator || head.find(other) == std::string_view::npos) return false;
      const std::vector<Line>& other_lines = splits.lines(other, quote, false).lines;
      return std::any_of(other_lines.begin(), other_lines.end(), fields);
    });
  };
  const std::string_view rest = head.substr(split.rest);
  // Lines of one width, as a block of `key,value` lines writes them, that fill the lines looked
  // at and stand over a names line of another width further down the head: a block of lines
  // above the table, whatever its length.
  const auto one_width_block_over_names = [&] {
    std::optional<std::size_t> width;
    for (const Line& line : lines) {
      if (line.fields.empty() || line.comment) continue;
      if (width && line.split_fields != *width) return false;
      width = line.split_fields;
    }
    if (!width) return false;
    for (std::string_view further = rest; !further.empty();) {
      HeadSplits part(further);
      const SplitHead& below = part.lines(separator, quote, false);
      const auto names =
          std::find_if(below.lines.begin(), below.lines.end(), [&](const Line& line) {
            return !line.fields.empty() && !line.comment && line.split_fields != *width;
          });
      if (names != below.lines.end()) return names->split_fields >= 2 && words_only(*names);
      if (below.lines.size() < max_lines) return false;
      further = further.substr(below.rest);
    }
    return false;
  };
  // A block of more of them, within the head, is looked at a part at a time; one that fills the
  // head of a longer file is told.
  if (lines.size() == max_lines &&
      ((std::none_of(lines.begin(), lines.end(), fields) && !other_separator_splits()) ||
       one_width_block_over_names())) {
    HeadSplits rest_splits(rest);
    const std::vector<Line>& below = rest_splits.lines(separator, quote, false).lines;
    HeadLayout layout;
    if (below.size() < max_lines && std::none_of(below.begin(), below.end(), fields)) {
      if (!whole_file) layout.title_past_head = split.rest_number - 1 + below.size();
      return layout;
    }
    layout = counted_after(layout_of_head(rest, separator, quote, false, whole_file),
                           split.rest_number - 1);
    if (layout.title_past_head)
      *layout.title_past_head += split.rest_number - 1;
    else if (!layout.table_start)
      layout.table_start = split.rest_number;
    return layout;
  }
  if (auto nested = nested_levels(lines)) {
    HeadLayout layout;
    layout.nested = std::move(nested);
    return layout;
  }
  // The lines of a whole file, its last one also without a line end: a copy into `held` where
  // that line is added.
  const auto whole_lines = [&](const SplitHead& split,
                               std::vector<Line>& held) -> const std::vector<Line>& {
    if (!whole_file || !split.unended) return split.lines;
    held = split.lines;
    held.push_back(*split.unended);
    return held;
  };
  std::vector<Line> own_held;
  const std::vector<Line>& own_lines = whole_lines(split, own_held);
  HeadLayout layout = layout_of(own_lines);
  if (layout.table_start || layout.unit_rows || layout.name_rows) return layout;
  // A table of another separator under a title block reads as one column with the comma.
  if (!separator_line) {
    for (const char other : other_separators) {
      // Without that separator every line is one field, and no table.
      if (other == separator || head.find(other) == std::string_view::npos) continue;
      std::vector<Line> other_held;
      const std::vector<Line>& other_lines =
          whole_lines(splits.lines(other, quote, false), other_held);
      HeadLayout found = layout_of(other_lines);
      // A separator inside a text field of the file's own table splits nothing: the other is
      // taken where more lines agree on its width.
      if (!found.table_start || lines_of_one_width(other_lines) <= lines_of_one_width(own_lines))
        continue;
      found.table_separator = other;
      return found;
    }
  }
  layout.ragged = ragged_lines(splits, separator, quote, separator_line);
  return layout;
}

// A key of a `key,value` line: a text with a run of letters (key1000, Site name), no number and
// no stamp (2024-01-01T00:00 holds single letters alone).
bool key_text(std::string_view field) {
  field = core::trim(field);
  if (field.empty() || is_number(field)) return false;
  for (std::size_t i = 1; i < field.size(); ++i)
    if (letter(static_cast<unsigned char>(field[i - 1])) &&
        letter(static_cast<unsigned char>(field[i])))
      return true;
  return false;
}

}  // namespace

HeadLayout table_under_key_values(std::string_view head, char separator, char quote,
                                  bool separator_line, bool whole_file) {
  HeadLayout layout;
  std::optional<Line> names;         // the last line of names, which may head the table
  std::optional<std::size_t> first;  // the first line of fields
  // A text among the values under the first line: lines of keys over numbers alone are a table
  // of their own, which the head shows.
  bool text_values = false;
  std::size_t pos = head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (std::size_t number = 1; pos < head.size(); ++number) {
    std::size_t next = after_line(head, pos);
    if (next >= head.size() && !whole_file && head.back() != '\n') break;  // a line the head cuts
    if (number > 1 || !separator_line) {
      const Line line = line_at(head, pos, separator, quote, number, next);
      if (!line.fields.empty() && !line.comment) {
        if (!first) first = line.number;
        if (names && line.split_fields == names->split_fields &&
            count_digits(line.fields.front()) > 0 && !key_text(line.fields.front())) {
          if (names->number != first) layout.table_start = names->number;
          return layout;
        }
        const bool key = line.split_fields == 2 && key_text(line.fields.front());
        // Names of other lines than keys open the table, or the head holds no such block.
        if (names && !(names->split_fields == 2 && key_text(names->fields.front()))) return layout;
        names.reset();
        if (line.split_fields >= 2 && words_only(line)) names = line;
        if (!key && !names) return layout;
        if (key && line.number != first && !is_number(line.fields.back())) text_values = true;
      }
    }
    number += extra_lines(head, pos, next);
    pos = next;
  }
  layout.key_values_past_head = !whole_file && text_values;
  return layout;
}

HeadLayout head_layout(std::string_view head, char separator, char quote, bool separator_line) {
  const bool whole_file = head.size() < head_bytes;
  HeadLayout layout = layout_of_head(head, separator, quote, separator_line, whole_file);
  // Where the lines looked at show no table below a header, a block of `key,value` lines over
  // the table is looked for however long it is.
  if (layout.table_start || layout.unit_rows || layout.name_rows || layout.nested) return layout;
  const HeadLayout block =
      table_under_key_values(head, separator, quote, separator_line, whole_file);
  if (block.table_start) return block;
  layout.key_values_past_head = block.key_values_past_head;
  return layout;
}

}  // namespace trazzo::formats::csv
