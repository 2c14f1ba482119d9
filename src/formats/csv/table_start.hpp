#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace trazzo::formats::csv {

// The line (counted from 1, a `sep=` line included) where the table of a CSV file seems to
// start when its first line is evidently not the header of the columns below: a title, `#`
// comments or a `[Summary]` block above the table (the first line has fewer fields than the
// rows that end the file's `head`, and a run of such full rows starts further down), or a
// second header row (the first row under the names holds only name-shaped fields, or blanks,
// while the next holds a number). None for a table that starts at its first line. `head` is the
// start of the file; a last line it cuts is not counted.
std::optional<std::size_t> apparent_table_start(std::string_view head, char separator, char quote,
                                                bool separator_line);

}  // namespace trazzo::formats::csv
