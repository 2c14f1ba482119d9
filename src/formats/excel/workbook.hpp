#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/excel/growing_block.hpp"

namespace trazzo::formats::excel {

// A workbook that cannot be read: not a workbook, broken, or over a size limit.
class ExcelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a cell holds. Date, DateTime, TimeOfDay and Duration come from numbers whose number
// format shows a date, a date with a time, a time of day alone or an elapsed time.
enum class CellKind : std::uint8_t {
  Empty,
  Number,
  String,
  Boolean,
  Error,
  Date,
  DateTime,
  TimeOfDay,
  Duration
};

// One cell as the reader hands it out; `text` points into the sheet.
//   Number:          `number` is the value
//   String, Error:   `text` is the text ("#DIV/0!" for an error)
//   Boolean:         `number` is 0 or 1
//   Date, DateTime:  `number` is seconds since 1970-01-01 00:00:00, wall clock, no time zone
//   TimeOfDay:       `number` is seconds since midnight of the time the cell shows
//   Duration:        `number` is seconds
struct Cell {
  CellKind kind = CellKind::Empty;
  double number = 0.0;
  std::string_view text;
  // Duration: more than a clock shows as its format shows it, negative or past a day, or, in a
  // format of elapsed minutes or seconds ([mm]:ss), minutes or seconds past 59.
  bool past_a_clock = false;
};

// The text a cell shows when every cell is read as text: numbers in their shortest
// exact decimal form ("1", "0.1", no exponent), booleans "true"/"false", dates
// "2024-01-05", date-times "2024-01-05 10:00:00" (with ".250" when there are
// milliseconds), times of day "08:00:00", durations "26:30:00", errors their code, empty cells "".
std::string cell_text(const Cell& cell);

// Bounds that keep a hostile file from exhausting memory. Exceeding one is an ExcelError.
struct ReadLimits {
  std::uint64_t max_part_bytes = std::uint64_t{2}
                                 << 30;  // one part of a zip workbook, or a whole .xls file
  std::uint64_t max_cells = std::uint64_t{64}
                            << 20;  // cells a sheet lists, and rows x columns of its grid
  // One text, as stored (Excel holds at most 32767 characters in a cell).
  std::uint64_t max_text_bytes = std::uint64_t{256} << 10;
};

// A rectangular grid of cells: the used range of a worksheet, from its first row and
// column holding a value to its last ones. Empty cells inside the range are Empty. Only the
// cells present take memory, so a sparse sheet of a wide span stays small.
class Sheet {
 public:
  std::size_t rows() const { return rows_; }
  std::size_t columns() const { return columns_; }
  // Zero-based worksheet position of the grid's first row and column.
  std::size_t first_row() const { return first_row_; }
  std::size_t first_column() const { return first_column_; }

  Cell at(std::size_t row, std::size_t column) const {
    // A number in a row holding every cell of the grid up to it, as nearly every cell is, where
    // it stands; anything else is looked for.
    if (row < rows_ && column < columns_) {
      const std::uint64_t start = row_starts_[row];
      if (column < row_starts_[row + 1] - start) {
        const Present& cell = cells_[start + column];
        if (cell.column == first_column_ + column && cell.kind != CellKind::String &&
            cell.kind != CellKind::Error)
          return {cell.kind, cell.number, {}, cell.past_a_clock};
      }
    }
    return find(row, column);
  }
  // True when the grid column holds a cell at or below grid row `first_row`.
  bool column_has_cells(std::size_t column, std::size_t first_row = 0) const;

 private:
  friend class SheetBuilder;
  Cell find(std::size_t row, std::size_t column) const;
  // 12 bytes: a number or, for a text or an error, the number of its text.
#pragma pack(push, 4)
  struct Present {
    union {
      double number;
      std::uint32_t text;
    };
    std::uint16_t column;  // in the worksheet, which has 16384 columns
    CellKind kind;
    bool past_a_clock;  // Cell::past_a_clock
  };
#pragma pack(pop)
  static_assert(sizeof(Present) == 12);
  std::size_t rows_ = 0;
  std::size_t columns_ = 0;
  std::size_t first_row_ = 0;
  std::size_t first_column_ = 0;
  GrowingBlock<Present> cells_;  // row by row, each row by column
  std::vector<std::uint64_t>
      row_starts_;  // row r's cells are cells_[row_starts_[r], row_starts_[r + 1])
  std::vector<bool> filled_columns_;  // grid columns holding any cell
  // Texts are numbered through the shared string table first, then the sheet's own.
  std::shared_ptr<const std::vector<std::string>> shared_texts_;
  std::vector<std::string> own_texts_;
};

// Reads one kind of workbook file; made by Workbook.
class WorkbookReader {
 public:
  virtual ~WorkbookReader() = default;
  virtual const std::vector<std::string>& sheet_names() const = 0;
  virtual Sheet read_sheet(std::size_t index, std::optional<std::size_t> max_rows) = 0;
};

// An open workbook: .xlsx, .xlsm, .xlsb or .xls, told apart by content, not by name.
// Reading the sheets is not thread-safe; use one Workbook per thread.
class Workbook {
 public:
  static Workbook open(const std::filesystem::path& path, const ReadLimits& limits = {});
  // A workbook file's bytes held in memory.
  static Workbook from_memory(std::vector<std::uint8_t> bytes, const ReadLimits& limits = {});

  // Every sheet by name, in workbook order.
  const std::vector<std::string>& sheet_names() const { return reader_->sheet_names(); }

  // The sheet's used range; with max_rows, only its first max_rows rows counted from
  // the first row holding a value. Both start at the same row, but a cell further left
  // below the first rows can give the whole sheet an earlier first column than a
  // short read: compare first_column() to line them up.
  Sheet read_sheet(std::size_t index, std::optional<std::size_t> max_rows = std::nullopt);
  Sheet read_sheet(std::string_view name, std::optional<std::size_t> max_rows = std::nullopt);

 private:
  explicit Workbook(std::unique_ptr<WorkbookReader> reader) : reader_(std::move(reader)) {}
  std::unique_ptr<WorkbookReader> reader_;
};

}  // namespace trazzo::formats::excel
