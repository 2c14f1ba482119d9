#pragma once
// EnergyPlus weather files (.epw), as building simulation reads them: eight header records
// (LOCATION, DESIGN CONDITIONS, TYPICAL/EXTREME PERIODS, GROUND TEMPERATURES,
// HOLIDAYS/DAYLIGHT SAVINGS, COMMENTS 1, COMMENTS 2, DATA PERIODS), one a line, over rows of 35
// fields without a names line: Year, Month, Day, Hour (1 to 24, the hour that ends then),
// Minute, a text of data-source and uncertainty flags, then 29 weather values.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace trazzo::formats::csv {

// The lines above the rows.
inline constexpr std::size_t epw_header_lines = 8;

// Whether the start of a file (`head`) is a weather file's: its first eight lines open with the
// names of the header records, in their order.
bool is_epw_text(std::string_view head);
bool is_epw_file(const std::filesystem::path& path);

// The rows of a whole weather file's `text` as a table a CSV reader takes: one line of the
// fields' names with their units ("Year,Month,Day,Hour,Minute,Dry Bulb Temperature (°C),..."),
// then each row without its flags text, a value the format counts as missing (99.9 °C,
// 9999 Wh/m2) left blank. The table's line n is the file's line n + epw_header_lines - 1.
struct EpwTable {
  std::string text;
  std::size_t rows = 0;  // under the names, blank lines apart
};
EpwTable epw_table(std::string_view text);

}  // namespace trazzo::formats::csv
