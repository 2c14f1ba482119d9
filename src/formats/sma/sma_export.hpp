#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/sma/stamps.hpp"

namespace trazzo::platform {
class MappedFile;
}

namespace trazzo::formats::sma {

// CSV exports of SMA solar inverters and of SMA's tools. After an optional byte order mark and
// `sep=` line, either a version line ("Version CSV1|Tool SDC|...", CSV2 and CSV3 alike) or the
// portal's metadata block ("Version";"4"), then header rows, then data rows that start with a
// time stamp.

struct SmaError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view dotted_format = "YYYY.MM.DD hh:mm:ss";
inline constexpr std::string_view dashed_format = "YYYY-MM-DD hh:mm:ss";

// How the head of an export is laid out.
enum class Layout {
  // The version line, header rows told apart by their content, year-first stamps.
  version_rows,
  // Rows of devices, serial numbers, channels and (optionally) channel kinds, then a row that
  // begins with the time format and holds the units: what the WebUI, Sunny Explorer and Sunny
  // Data Control write.
  device_rows,
  // Sunny Portal: a metadata block, a row of names, stamps and numbers in regional style.
  portal,
};

// What the head of an export says about the rest of it.
struct HeaderInfo {
  Layout layout = Layout::version_rows;
  std::optional<std::string> version;     // "CSV1", "CSV2" or "CSV3"
  std::optional<std::string> tool;        // "WebUI", "SDC", "SE", ..., "Sunny Portal"
  std::optional<std::string> timezone;    // CSV2 only: "+01" for "UTC+01:00"
  std::string delimiter = ";";            // from the `sep=` line or the version line's attributes
  std::size_t data_start_row = 0;         // index of the first data line
  std::vector<std::string> column_names;  // the chosen header row, trimmed; may be empty
  std::vector<std::string> units;
  // dotted_format or dashed_format; for the other layouts the style's text
  std::optional<std::string> timestamp_format;
  bool has_milliseconds = false;  // the second field of a dotted data line holds milliseconds

  // Device rows and portal only.
  std::optional<StampStyle> stamp_style;
  std::vector<std::string> kinds;  // each column's channel kind ("Analog", "Status"), if given
  char decimal_mark = '.';
  std::optional<char> thousands_mark;
};

// True when the file's first line, trimmed, begins with "Version CSV1|", "Version CSV2|" or
// "Version CSV3|", or is the portal's "Version";"<digits>"; a `sep=` line before it is passed
// over. Never throws.
bool is_sma_csv_file(const std::filesystem::path& path);

// Looks at the first 22 lines of the file's text. Throws SmaError for an empty text or a head
// that is not UTF-8.
HeaderInfo parse_header_structure(std::string_view text);

enum class CellKind { integer, floating, boolean, text };

// One column of the data region: its name from the header ("Column_<i>" where it has none)
// and the kind inferred from the first 100 rows.
struct ColumnHead {
  std::string name;
  CellKind kind = CellKind::text;
};

// What takes the data rows as they are read, so that no cell's text outlives its row.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Once, before the first row: the columns, and about how many rows the text holds.
  virtual void begin(const std::vector<ColumnHead>& columns, std::size_t expected_rows) = 0;
  // Each row's cells in column order, none where the cell is null (empty, "-", "N/A") or does
  // not fit its column's kind.
  virtual void take(const std::vector<std::optional<std::string_view>>& cells) = 0;
};

// Splits one line at `delimiter`; fields may be enclosed in double quotes (with "" for a quote
// inside). The fields are not trimmed.
std::vector<std::string> split_fields(std::string_view line, char delimiter);

// Reads the data rows after `data_start_row` lines into `sink`. Throws SmaError. With
// `mapped`, the file that `text` lies in, the pages already read are let go as the read goes
// on.
void read_data_rows(std::string_view text, const HeaderInfo& header, RowSink& sink,
                    const platform::MappedFile* mapped = nullptr);

// Trimmed, empty ones made "unnamed", repeats suffixed "_1", "_2" per name.
std::vector<std::string> ensure_unique_column_names(const std::vector<std::string>& names);
// Plain identifiers: quotes removed, other non-word characters but "-" and "." made "_", outer
// "_" stripped, then repeats suffixed. "__index__" stays as it is.
std::vector<std::string> clean_column_names(const std::vector<std::string>& names);

// The dataset of one export: `index` in seconds from the first row's timestamp, then the
// numeric columns.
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

// The toast text for the left-out text columns ("Ignoring 4 non-numeric columns: A, B, C...").
std::string ignored_columns_message(const std::vector<std::string>& names);

// The whole flow over one file or over its bytes. Throws SmaError with the failing stage's text.
SmaTable read_sma_file(const std::filesystem::path& path);
SmaTable read_sma_text(std::string_view text, const platform::MappedFile* mapped = nullptr);

}  // namespace trazzo::formats::sma
