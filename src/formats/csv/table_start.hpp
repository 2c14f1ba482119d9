#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trazzo::formats::csv {

// Where the table of a CSV file seems to lie, read from the start of the file (`head`; a last
// line it cuts is not counted). Lines count from 1, a `sep=` line included.
struct HeadLayout {
  // The line where the table seems to start when the first line is evidently not the header of
  // the columns below: a title, `#` comments or a `[Summary]` block above the table (the names
  // line of a run of rows as wide as the table's last one, below lines that are narrower or
  // wider; blank fields at the end of a line do not count, and a line with more names is as
  // wide when the separators split it into as many fields; blank lines and `#` comments after
  // the table are no rows), or a second header row that is no units row. None for a table that
  // starts at its first line.
  std::optional<std::size_t> table_start;
  // The line at table_start is a second header row under the names (descriptions too long for
  // units), not the names line of a table below a title: the lines above it are no title.
  bool second_header = false;
  // The separator of a table found only when the lines are split with it: ';', a tab or '|', in
  // a file that declares no separator.
  std::optional<char> table_separator;
  // Rows right under the names that hold units (short texts or blanks, no number) above the
  // first row of values: the names stay those of the first line, these rows are no data.
  std::size_t unit_rows = 0;
  std::size_t first_unit_line = 0, last_unit_line = 0;
  std::vector<std::string> units;       // the fields of the first units row
  std::vector<std::string> last_units;  // and of the last, right over the rows
  // Rows right under the names whose first field is a word, over rows whose first field is a
  // value, one of them holding a number: more rows of names (a second level of columns, or
  // units beside numbers), whose fields join the names of the first line.
  std::size_t name_rows = 0;
  std::size_t first_name_line = 0, last_name_line = 0;
  // Lines of many widths that make no table, as in a recorder's configuration file: under the
  // first line stand lines both wider and narrower than it, and fewer than half of them are as
  // wide as it (blank lines and `#` comments left out). None for a table, also one whose rows
  // end early or in a separator, one with a few faulty lines, one under a title block, and
  // lines that a separator splits into a table of one width.
  struct Ragged {
    std::size_t lines = 0;                  // looked at under the first line
    std::size_t as_wide = 0;                // of them, as wide as the first line
    std::size_t width = 0;                  // the fields of the first line
    std::size_t narrowest = 0, widest = 0;  // of the lines that are not as wide
    bool whole_file = false;                // the lines looked at are all of the file's
  };
  std::optional<Ragged> ragged;
  // A table nested in levels, as battery testers write cycles, the steps of each cycle and the
  // records of each step: a line of names for each level at the top, each indented by one more
  // blank field than the one above and one of them wider than the first, then the rows of
  // every level, each indented as far as its level's names. None for any other file.
  struct Nested {
    std::vector<std::size_t> names_lines;  // of each level, from the top
    std::size_t read = 0;  // the level with the most rows in the head, the deepest of equals
  };
  std::optional<Nested> nested;
  // Tables one under the other among the lines looked at, each under its own names
  // (stacked_tables).
  std::size_t stacked_tables = 0;
  // The lines of the head of a longer file, when none of them holds two fields or more: a title
  // block longer than the head, which is not passed over.
  std::optional<std::size_t> title_past_head;
  // The head of a longer file is all a block of `key,value` lines: the names line of the table
  // under it lies further on, which a longer head shows.
  bool key_values_past_head = false;
};

// What is kept of a text whose lines were sifted, and what was passed over.
struct SiftedLines {
  std::string text;
  std::size_t kept_rows = 0;          // lines kept that hold fields, a names line among them
  std::size_t passed_over = 0;        // lines left out
  std::size_t first_passed_line = 0;  // the first of them, counted from 1 in the file
  std::string first_passed;           // its text
};

// The names line and the rows of the level of `nested` that is read, each without the blank
// fields that indent it; the lines of the other levels are passed over. A first line `sep=`
// stays as it is.
SiftedLines level_lines(std::string_view text, char separator, char quote,
                        const HeadLayout::Nested& nested, bool separator_line);

// `text` without the lines among its rows that are no rows of the table: below the first row
// that holds a number (its first field no word, as a second line of names has), a `#` comment
// or a line of words without a number in a number of fields other than the
// names line's or in one field (a simulator's note "Regulator Reg1 tap change" between its
// rows); above that row, a line of one field of words under names of several (the same note
// before the first row). A first line `sep=` stays as it is.
SiftedLines without_note_lines(std::string_view text, char separator, char quote,
                               bool separator_line);

// The start of a file, where a title block above its table shows: its first 64 KiB, fewer
// when it is shorter, none when it cannot be read.
std::string file_head(const std::filesystem::path& path);
// The same start of a file's text held in memory, or its first `bytes`.
std::string_view file_head(std::string_view text);
std::string_view file_head(std::string_view text, std::size_t bytes);

// The separator of the text table the start of a file (`head`) reads as, or none: no NUL
// byte, and its lines end in a run of lines of one width, two or more fields split by a comma,
// a semicolon, a tab or '|', or else by blanks (' ': columns lined up with spaces), that holds
// at least half of its lines (blank lines and `#` comments apart).
std::optional<char> text_table_separator(std::string_view head);

// The text of a file whose lines, from some line to the end, are each wrapped whole in double
// quotes around fields split by `separator` ("2022-04-11 10:58:07,1,0"), as some testers
// write them: those lines as the fields within the quotes, the lines above them kept (wrapped
// lines among them too, as in a block of notes above the table). None when fewer than two
// lines are so wrapped from the last line that is not.
std::optional<std::string> unwrapped_lines(std::string_view text, char separator);

// The kinds of the records of a log, one a line, each a word and a colon before its text
// ("mv: socket 1, 2026-01-24 06:30:59 2593.341 N", "txstop2: ..."), or a system log's or an
// application's lines (their programs, their levels after the time stamp), where the start of
// a file (`head`) is such lines: the first line that is no `#` comment, and nine in ten of the
// lines (blank lines and comments apart), three at least. The words in the order they first
// come; none for any other file.
std::vector<std::string> log_record_kinds(std::string_view head);

// Whether the start of a file (`head`) is a report written as records, one a line, each opened
// by its kind, as an energy market operator writes every public report: `C` lines of notes, and
// tables, each an `I` line of names over its `D` rows. The first line is a `C` record, every line
// a `C`, `I` or `D` one, an `I` among them.
bool report_of_records(std::string_view head, char separator, char quote);

// The first table of such a report: its `I` line and the `D` rows under it, each without the four
// fields that open a record (its kind, report, table and version); every other line passed over.
struct ReportTable {
  SiftedLines lines;
  std::size_t names_line = 0;                  // of the table read, from 1
  std::vector<std::size_t> other_names_lines;  // of the tables after it
};
ReportTable first_report_table(std::string_view text, char separator, char quote);

// Where the rows of a table begin among `rows` (the fields of each, as a sheet's cells read),
// for a table whose rows mix texts and numbers: the first, holding a number, of the rows at the
// end that read as the rows of one table (every field each fills of the kind most of the rows
// hold in its column) or that a row under the first repeats; blank rows among them do not
// count. None where no such row holds a number.
std::optional<std::size_t> first_row_of_table(const std::vector<std::vector<std::string>>& rows);

// Whether `fields` (a row's, as a sheet's cells read) are a row of units: some unit (s, [V], %,
// kW/m2), every other field blank or no value (a unitless column's "-").
bool reads_as_units(const std::vector<std::string>& fields);

HeadLayout head_layout(std::string_view head, char separator, char quote, bool separator_line);
// Where the table under a block of `key,value` lines that opens `head` starts, as a tool writes
// its settings above its rows, however many: below lines of two fields, each a key (a text of
// letters, no number or stamp) and a value, the first line of names (two fields or more, no
// number) whose next line is a row as wide, its first field a value (table_start). None where
// the head opens with no such block, or with the table; key_values_past_head where the block
// fills the head of a longer file (not `whole_file`), a text among its values (keys over
// numbers alone are a table).
HeadLayout table_under_key_values(std::string_view head, char separator, char quote,
                                  bool separator_line, bool whole_file);
// `layout` of lines that follow `lines` others, its lines counted from the first of those.
HeadLayout counted_after(HeadLayout layout, std::size_t lines);

// A table of a text that holds several, one under the other, as a utility's download holds one
// table a day for each quantity: a line of two or more names without a number, over (a units
// row and) two or more rows as wide whose first field is a value. Blank lines and `#` comments
// between them do not count.
struct StackedTable {
  std::size_t names_line = 0;  // in the text, from 1
  std::vector<std::string> names;
  std::size_t first_row_line = 0, last_row_line = 0;
  // With `keep_rows`: their fields unquoted, as wide as the names.
  std::vector<std::vector<std::string>> rows;
};
std::vector<StackedTable> stacked_tables(std::string_view text, char separator, char quote,
                                         bool separator_line, bool keep_rows);
// How many of `tables` (stacked_tables of `text`) stand within a block of lines of one width
// that opens the text right over the names line of the next one, of another width, as
// `key,value` lines write a file's header or tables one right over the other stand: 0 where
// there is no such block.
std::size_t tables_in_block_over_names(std::string_view text, char separator, char quote,
                                       bool separator_line,
                                       const std::vector<StackedTable>& tables);

// The lines of `tables` (stacked_tables of `text`) as one table under the first one's names:
// every line above its rows, between the tables and after the last passed over but blank lines
// and `#` comments among the rows. A first line `sep=` stays as it is.
SiftedLines lines_of_tables(std::string_view text, char separator, char quote, bool separator_line,
                            const std::vector<StackedTable>& tables);

}  // namespace trazzo::formats::csv
