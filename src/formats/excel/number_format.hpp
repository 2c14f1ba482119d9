#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/excel/workbook.hpp"

namespace trazzo::formats::excel {

// What a number format makes of a number: Number, Date, DateTime, TimeOfDay or Duration.
CellKind kind_of_builtin_format(std::uint32_t format_id);
CellKind kind_of_format_code(std::string_view code);

// What a number format makes of a number, and for a Duration the unit of its first elapsed-time
// token: 'h' for [h]:mm:ss, 'm' for [mm]:ss, 's' for [ss].
struct FormatShows {
  CellKind kind = CellKind::Number;
  char elapsed_unit = 0;
};
FormatShows shown_by_builtin_format(std::uint32_t format_id);
FormatShows shown_by_format_code(std::string_view code);

// How a workbook numbers its days: from 1900-01-01 (with the fictitious 1900-02-29)
// or from 1904-01-01.
enum class DateSystem : std::uint8_t { Excel1900, Excel1904 };

// A date or date-time serial of the workbook as seconds since 1970-01-01; nothing for
// a value outside the years 1900 (1904) to 9999.
std::optional<double> serial_to_epoch_seconds(double serial, DateSystem system);

// The number formats of a workbook's cell styles, indexed by a cell's style index.
class CellStyles {
 public:
  void add_format_code(std::uint32_t format_id, std::string_view code);
  // Appends the next cell style, which shows numbers with format_id. Styles may come
  // before or after the format codes they use.
  void add_style(std::uint32_t format_id);
  void set_date_system(DateSystem system) { date_system_ = system; }

  // The cell a number with the given style becomes.
  Cell number_cell(std::uint32_t style, double value) const;
  // What the style makes of numbers: Number for a style the workbook lacks.
  CellKind kind_of_style(std::uint32_t style) const {
    return style < style_formats_.size() ? style_shown(style).kind : CellKind::Number;
  }

 private:
  const FormatShows& style_shown(std::uint32_t style) const {
    if (style_kinds_.empty()) work_out_style_kinds();
    return style_kinds_[style];
  }
  void work_out_style_kinds() const;

  std::unordered_map<std::uint32_t, FormatShows> custom_formats_;
  std::vector<std::uint32_t> style_formats_;
  // What each style makes of a number, worked out on the first cell: a sheet has millions.
  mutable std::vector<FormatShows> style_kinds_;
  DateSystem date_system_ = DateSystem::Excel1900;
};

}  // namespace trazzo::formats::excel

namespace trazzo::formats::excel {

// An ISO 8601 date "2024-01-05" or date-time "2024-01-05T10:00:00.5" (a space may
// stand for the T) as seconds since 1970-01-01; Date or DateTime by what it holds.
std::optional<Cell> parse_iso_date_time(std::string_view text);

}  // namespace trazzo::formats::excel
