#include "formats/csv/table_start.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/strings.hpp"
#include "formats/csv/csv_syntax.hpp"
#include "formats/csv/number_cell.hpp"

namespace trazzo::formats::csv {
namespace {

constexpr std::size_t max_lines = 200;

struct Line {
  std::size_t number;               // in the file, from 1
  std::vector<std::string> fields;  // none for a blank line
};

// Text with more letters than digits that is not a number: a name or a unit, not a value.
bool name_shaped(std::string_view field) {
  field = core::trim(field);
  if (field.empty() || parse_number_cell<double>(field)) return false;
  const auto letters = std::count_if(field.begin(), field.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
  });
  const auto digits =
      std::count_if(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
  return letters > digits;
}

bool holds_number(const std::vector<std::string>& fields) {
  return std::any_of(fields.begin(), fields.end(), [](const std::string& field) {
    return parse_number_cell<double>(core::trim(field)).has_value();
  });
}

}  // namespace

std::optional<std::size_t> apparent_table_start(std::string_view head, char separator, char quote,
                                                bool separator_line) {
  std::size_t pos = head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::vector<Line> lines;
  for (std::size_t number = 1; pos < head.size() && lines.size() < max_lines; ++number) {
    const std::size_t line_end = head.find('\n', pos);
    if (line_end == std::string_view::npos) break;  // the head may cut its last line
    if (number == 1 && separator_line) {
      pos = line_end + 1;
      continue;
    }
    Line line{number, {}};
    if (!row_is_blank(head, pos)) {
      std::size_t next = pos;
      line.fields = split_row(head, pos, separator, quote, next);
      // A quoted field over several lines ends its row further down.
      number +=
          static_cast<std::size_t>(std::count(
              head.begin() + static_cast<std::ptrdiff_t>(pos),
              head.begin() + static_cast<std::ptrdiff_t>(std::min(next, head.size())), '\n')) -
          1;
      pos = next;
    } else {
      pos = line_end + 1;
    }
    lines.push_back(std::move(line));
  }
  if (lines.size() < 2) return std::nullopt;
  // The width of the table's rows, as the last lines read show it; the run of rows that wide
  // at the end is the table with its header.
  const std::size_t width = lines.back().fields.size();
  if (width < 2) return std::nullopt;
  std::size_t run = lines.size() - 1;
  while (run > 0 && lines[run - 1].fields.size() == width) --run;
  const auto names_a_column = [](const std::vector<std::string>& fields) {
    return std::any_of(fields.begin(), fields.end(),
                       [](const std::string& field) { return name_shaped(field); });
  };
  // Rows wider than a header of names (trailing separators) are no table further down.
  if (run > 0 && lines.front().fields.size() < width && names_a_column(lines[run].fields))
    return lines[run].number;
  if (run == 0 && lines.size() >= 3) {
    // Blank fields may stand under names that need no unit.
    const auto& first_row = lines[1].fields;
    if (names_a_column(first_row) &&
        std::all_of(first_row.begin(), first_row.end(),
                    [](const std::string& field) {
                      return core::trim(field).empty() || name_shaped(field);
                    }) &&
        holds_number(lines[2].fields))
      return lines[1].number;
  }
  return std::nullopt;
}

}  // namespace trazzo::formats::csv
