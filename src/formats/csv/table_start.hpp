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
  // The separator of a table found only when the lines are split with it: ';', a tab or '|', in
  // a file that declares no separator.
  std::optional<char> table_separator;
  // Rows right under the names that hold units (short texts or blanks, no number) above the
  // first row of values: the names stay those of the first line, these rows are no data.
  std::size_t unit_rows = 0;
  std::size_t first_unit_line = 0, last_unit_line = 0;
  std::vector<std::string> units;  // the fields of the first units row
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
};

// The start of a file, where a title block above its table shows: its first 64 KiB, fewer
// when it is shorter, none when it cannot be read.
std::string file_head(const std::filesystem::path& path);

// The separator of the text table the start of a file (`head`) reads as, or none: no NUL
// byte, and its lines end in a run of lines of one width, two or more fields split by a comma,
// a semicolon, a tab or '|', or else by blanks (' ': columns lined up with spaces), that holds
// at least half of its lines (blank lines and `#` comments apart).
std::optional<char> text_table_separator(std::string_view head);

// The text of a file whose lines, from some line to the end, are each wrapped whole in double
// quotes around fields split by `separator` ("2022-04-11 10:58:07,1,0"), as some testers
// write them: those lines as the fields within the quotes, the lines above them kept. None
// when fewer than two lines are so wrapped, or a line after them is not.
std::optional<std::string> unwrapped_lines(std::string_view text, char separator);

// `text` with the fields at `column` and the next one of every line made one field, the
// separator between them a space (a date and the time of day beside it become one stamp; the
// names line's two names one name). Lines with fewer fields stay as they are. None when one of
// the two fields is quoted on a line. A first line `sep=` stays as it is.
std::optional<std::string> joined_with_next_field(std::string_view text, char separator, char quote,
                                                  std::size_t column, bool separator_line);

HeadLayout head_layout(std::string_view head, char separator, char quote, bool separator_line);

}  // namespace trazzo::formats::csv
