#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trazzo::formats::sma {

// CSV exports of SMA solar inverters: a version line ("Version CSV2|..." or "Version CSV3|..."),
// metadata and header rows, then ";"-separated data rows that start with a timestamp.

struct SmaError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view dotted_format = "YYYY.MM.DD hh:mm:ss";
inline constexpr std::string_view dashed_format = "YYYY-MM-DD hh:mm:ss";

// What the head of an export says about the rest of it.
struct HeaderInfo {
  std::optional<std::string> version;   // "CSV2" or "CSV3"
  std::optional<std::string> timezone;  // CSV2 only: "+01" for "UTC+01:00"
  std::string delimiter = ";";
  std::size_t data_start_row = 0;         // index of the first data line
  std::vector<std::string> column_names;  // the chosen header row, trimmed; may be empty
  std::vector<std::string> units;
  std::optional<std::string> timestamp_format;  // dotted_format or dashed_format
  bool has_milliseconds = false;  // the second field of a dotted data line holds milliseconds
};

// True when the file's first line, trimmed, begins with "Version CSV2|" or "Version CSV3|".
// Never throws.
bool is_sma_csv_file(const std::filesystem::path& path);

// Looks at the first 22 lines of the file's text. Throws SmaError for an empty text or a head
// that is not UTF-8.
HeaderInfo parse_header_structure(std::string_view text);

enum class CellKind { integer, floating, boolean, text };

// One column of the data region as read: the kind inferred from the first 100 rows, and each
// cell's text, none where the cell is null (empty, "-", "N/A") or does not fit the kind.
struct RawColumn {
  std::string name;
  CellKind kind = CellKind::text;
  std::vector<std::optional<std::string>> cells;
};

struct RawTable {
  std::vector<RawColumn> columns;
  std::size_t row_count() const { return columns.empty() ? 0 : columns.front().cells.size(); }
};

// Reads the data rows after `data_start_row` lines and names the columns from the header
// ("Column_<i>" where it has no name). Throws SmaError.
RawTable load_data(std::string_view text, const HeaderInfo& header);

// Trimmed, empty ones made "unnamed", repeats suffixed "_1", "_2" per name.
std::vector<std::string> ensure_unique_column_names(const std::vector<std::string>& names);
// Plain identifiers: quotes removed, other non-word characters but "-" and "." made "_", outer
// "_" stripped, then repeats suffixed. "__index__" stays as it is.
std::vector<std::string> clean_column_names(const std::vector<std::string>& names);

// The dataset of one export: `index` in seconds from the first row's timestamp (or the sample
// counter 0, 1, 2, ... when the timestamps cannot be read), then the numeric columns.
struct SmaTable {
  std::vector<double> index;
  std::vector<std::uint8_t> index_validity;  // empty when every row has a time
  std::vector<std::string> names;            // the data columns, cleaned
  std::vector<std::vector<float>> columns;
  std::vector<std::vector<std::uint8_t>> validity;  // per column; empty when it has no nulls

  double start_time = 0.0;  // Unix seconds of the first row, the clock time read as UTC
  bool is_datetime = false;
  std::optional<std::string> time_zone;  // the header's zone, "UTC+01", for clock times
  std::optional<std::string> csv_version;
  std::vector<std::string> ignored_text_columns;

  std::size_t row_count() const { return index.size(); }
};

// Converts the raw table: timestamps and milliseconds into the index, numeric columns into
// floats, text columns left out. Throws SmaError.
SmaTable process_table(RawTable raw, const HeaderInfo& header);

// The toast text for the left-out text columns ("Ignoring 4 non-numeric columns: A, B, C...").
std::string ignored_columns_message(const std::vector<std::string>& names);

// The whole flow over one file or over its bytes. Throws SmaError with the failing stage's text.
SmaTable read_sma_file(const std::filesystem::path& path);
SmaTable read_sma_text(std::string_view text);

}  // namespace trazzo::formats::sma
