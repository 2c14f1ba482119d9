#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/read_stop.hpp"
#include "formats/excel/workbook.hpp"

namespace trazzo::formats::excel {

// Largest worksheet a workbook can hold.
inline constexpr std::uint32_t kMaxRows = 1'048'576;
inline constexpr std::uint32_t kMaxColumns = 16'384;

// Collects the cells of one sheet as a reader finds them and lays them out as the
// sheet's used range. Cells may come in any order; a later cell at the same position wins.
// Cells coming row by row and column by column, as nearly every file holds them, go straight
// into the sheet's store; only a file out of that order is collected whole and sorted.
class SheetBuilder {
 public:
  SheetBuilder(const ReadLimits& limits, std::optional<std::size_t> max_rows,
               std::shared_ptr<const std::vector<std::string>> shared_texts = nullptr);

  // True once `row` lies beyond the rows asked for, so a reader reading rows in
  // order can stop.
  bool past_row_limit(std::uint32_t row) const;

  void add_number(std::uint32_t row, std::uint32_t column, CellKind kind, double number,
                  bool past_a_clock = false);
  void add_text(std::uint32_t row, std::uint32_t column, CellKind kind, std::string text);
  // A string of the shared string table, by its index.
  void add_shared_text(std::uint32_t row, std::uint32_t column, std::uint32_t index);

  // Forgets every cell taken, for a read of the sheet from its start.
  void restart();

  Sheet build();

  const ReadLimits& limits() const { return limits_; }

 private:
  struct Entry {
    std::uint32_t row;
    Sheet::Present cell;
  };
  static Sheet::Present text_cell(CellKind kind, std::uint32_t text);
  // Takes `cell` (its kind and value) at the given position.
  void add(std::uint32_t row, std::uint32_t column, Sheet::Present cell);
  // Stores a cell that comes after every stored one, or replaces the last one at its position.
  void place(std::uint32_t row, const Sheet::Present& cell);
  // Takes the stored cells back into `unordered_`, for a cell that came out of order.
  void unplace();

  ReadLimits limits_;
  std::optional<std::size_t> max_rows_;
  std::optional<std::uint32_t> first_row_;  // of every cell read
  std::uint64_t cells_read_ = 0;
  // The store, as the sheet keeps it: row_starts_ holds the start of each row up to the last.
  GrowingBlock<Sheet::Present> cells_;
  std::vector<std::uint64_t> row_starts_;
  std::uint32_t row_ = 0, column_ = 0;                          // of the last cell stored
  std::uint32_t first_column_ = kMaxColumns, last_column_ = 0;  // of the cells stored
  bool in_order_ = true;
  std::vector<Entry> unordered_;  // every cell, once one came out of order
  std::shared_ptr<const std::vector<std::string>> shared_texts_;
  const core::ReadStop* stop_ = core::current_read_stop();  // of the thread reading the sheet
  std::vector<std::string> own_texts_;
};

}  // namespace trazzo::formats::excel
