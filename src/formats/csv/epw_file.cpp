#include "formats/csv/epw_file.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "core/strings.hpp"
#include "formats/csv/number_cell.hpp"
#include "formats/csv/table_start.hpp"

namespace trazzo::formats::csv {
namespace {

constexpr std::array<std::string_view, epw_header_lines> header_records = {
    "LOCATION",
    "DESIGN CONDITIONS",
    "TYPICAL/EXTREME PERIODS",
    "GROUND TEMPERATURES",
    "HOLIDAYS/DAYLIGHT SAVINGS",
    "COMMENTS 1",
    "COMMENTS 2",
    "DATA PERIODS"};

// The fields before the flags text: the calendar of the row.
constexpr std::size_t calendar_fields = 5;

struct WeatherField {
  std::string_view name;          // with its unit
  std::optional<double> missing;  // values from this one up are missing
};

// The weather values after the flags text, in the order of the rows.
constexpr std::array<WeatherField, 29> weather_fields = {{
    {"Dry Bulb Temperature (°C)", 99.9},
    {"Dew Point Temperature (°C)", 99.9},
    {"Relative Humidity (%)", 999},
    {"Atmospheric Station Pressure (Pa)", 999999},
    {"Extraterrestrial Horizontal Radiation (Wh/m2)", 9999},
    {"Extraterrestrial Direct Normal Radiation (Wh/m2)", 9999},
    {"Horizontal Infrared Radiation Intensity (Wh/m2)", 9999},
    {"Global Horizontal Radiation (Wh/m2)", 9999},
    {"Direct Normal Radiation (Wh/m2)", 9999},
    {"Diffuse Horizontal Radiation (Wh/m2)", 9999},
    {"Global Horizontal Illuminance (lux)", 999900},
    {"Direct Normal Illuminance (lux)", 999900},
    {"Diffuse Horizontal Illuminance (lux)", 999900},
    {"Zenith Luminance (Cd/m2)", 9999},
    {"Wind Direction (degrees)", 999},
    {"Wind Speed (m/s)", 999},
    {"Total Sky Cover (tenths)", 99},
    {"Opaque Sky Cover (tenths)", 99},
    {"Visibility (km)", 9999},
    {"Ceiling Height (m)", 99999},
    {"Present Weather Observation", std::nullopt},
    {"Present Weather Codes", std::nullopt},
    {"Precipitable Water (mm)", 999},
    {"Aerosol Optical Depth (thousandths)", 0.999},
    {"Snow Depth (cm)", 999},
    {"Days Since Last Snowfall", 99},
    {"Albedo", 999},
    {"Liquid Precipitation Depth (mm)", 999},
    {"Liquid Precipitation Quantity (hr)", 99},
}};

std::string names_line() {
  std::string line = "Year,Month,Day,Hour,Minute";
  for (const WeatherField& field : weather_fields) line.append(",").append(field.name);
  return line + '\n';
}

// Calls `each` with every row of `text` from `pos` on, without its line end.
template <class Each>
void for_each_row(std::string_view text, std::size_t pos, Each each) {
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view row = text.substr(pos, end - pos);
    if (row.ends_with('\r')) row.remove_suffix(1);
    each(row);
    pos = end + 1;
  }
}

// One row (without its line end) as the table holds it: the flags text left out, missing
// values blank. A row with quotes, which the format never writes, stays as it is.
void append_row(std::string& out, std::string_view row) {
  if (row.find('"') != std::string_view::npos) {
    out += row;
    return;
  }
  for (std::size_t pos = 0, field = 0;; ++field) {
    const std::size_t comma = std::min(row.find(',', pos), row.size());
    const std::string_view text = row.substr(pos, comma - pos);
    if (field != calendar_fields) {
      if (field > 0) out += ',';
      const std::size_t weather = field - calendar_fields - 1;
      const auto value = field > calendar_fields && weather < weather_fields.size() &&
                                 weather_fields[weather].missing
                             ? parse_number_cell<double>(text)
                             : std::nullopt;
      if (!value || *value < *weather_fields[weather].missing) out += text;
    }
    if (comma == row.size()) break;
    pos = comma + 1;
  }
}

}  // namespace

bool is_epw_text(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  for (const std::string_view record : header_records) {
    const std::size_t line_end = head.find('\n');
    if (line_end == std::string_view::npos) return false;
    const std::string_view line = head.substr(0, line_end);
    if (!core::iequals(core::trim(line.substr(0, line.find(','))), record)) return false;
    head.remove_prefix(line_end + 1);
  }
  return true;
}

bool is_epw_file(const std::filesystem::path& path) { return is_epw_text(file_head(path)); }

EpwTable epw_table(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t pos = 0;
  for (std::size_t line = 0; line < epw_header_lines && pos < text.size(); ++line)
    pos = std::min(text.find('\n', pos), text.size() - 1) + 1;
  EpwTable table;
  std::string& out = table.text;
  out = names_line();
  out.reserve(text.size() - pos + out.size());
  for_each_row(text, pos, [&](std::string_view row) {
    append_row(out, row);
    out += '\n';
    if (!core::trim(row).empty()) ++table.rows;
  });
  return table;
}

}  // namespace trazzo::formats::csv
