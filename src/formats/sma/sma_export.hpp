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

// The texts of a column's cells back to back, none for a null cell: eight bytes per cell
// besides its text, where a string per cell would take forty. A cell holds text (an empty one
// is null), so a null cell is one that ends where the one before it ends.
class CellTexts {
 public:
  void push(std::string_view text) {
    chars_.append(text);
    ends_.push_back(chars_.size());
  }
  void push_null() { ends_.push_back(chars_.size()); }
  void reserve(std::size_t cells, std::size_t chars) {
    ends_.reserve(cells);
    chars_.reserve(chars);
  }
  std::size_t size() const { return ends_.size(); }
  std::optional<std::string_view> operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    if (ends_[i] == begin) return std::nullopt;
    return std::string_view(chars_).substr(begin, ends_[i] - begin);
  }

  class Iterator {
   public:
    Iterator(const CellTexts& cells, std::size_t i) : cells_(&cells), i_(i) {}
    std::optional<std::string_view> operator*() const { return (*cells_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return i_ == other.i_; }

   private:
    const CellTexts* cells_;
    std::size_t i_;
  };
  Iterator begin() const { return {*this, 0}; }
  Iterator end() const { return {*this, size()}; }

 private:
  std::string chars_;
  std::vector<std::uint64_t> ends_;
};

// One column of the data region as read: the kind inferred from the first 100 rows, and each
// cell's text, none where the cell is null (empty, "-", "N/A") or does not fit the kind.
struct RawColumn {
  std::string name;
  CellKind kind = CellKind::text;
  CellTexts cells;
};

struct RawTable {
  std::vector<RawColumn> columns;
  std::size_t row_count() const { return columns.empty() ? 0 : columns.front().cells.size(); }
};

// Splits one line at `delimiter`; fields may be enclosed in double quotes (with "" for a quote
// inside). The fields are not trimmed.
std::vector<std::string> split_fields(std::string_view line, char delimiter);

// Reads the data rows after `data_start_row` lines and names the columns from the header
// ("Column_<i>" where it has no name). Throws SmaError. With `mapped`, the file that `text`
// lies in, the pages already read are let go as the read goes on.
RawTable load_data(std::string_view text, const HeaderInfo& header,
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

// Converts the raw table: timestamps and milliseconds into the index, numeric columns into
// floats, text and status columns left out. Throws SmaError when the timestamps cannot be read.
SmaTable process_table(RawTable raw, const HeaderInfo& header);

// The toast text for the left-out text columns ("Ignoring 4 non-numeric columns: A, B, C...").
std::string ignored_columns_message(const std::vector<std::string>& names);

// The whole flow over one file or over its bytes. Throws SmaError with the failing stage's text.
SmaTable read_sma_file(const std::filesystem::path& path);
SmaTable read_sma_text(std::string_view text, const platform::MappedFile* mapped = nullptr);

}  // namespace trazzo::formats::sma
