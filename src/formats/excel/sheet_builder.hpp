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
class SheetBuilder {
 public:
  SheetBuilder(const ReadLimits& limits, std::optional<std::size_t> max_rows,
               std::shared_ptr<const std::vector<std::string>> shared_texts = nullptr);

  // True once `row` lies beyond the rows asked for, so a reader reading rows in
  // order can stop.
  bool past_row_limit(std::uint32_t row) const;

  void add_number(std::uint32_t row, std::uint32_t column, CellKind kind, double number);
  void add_text(std::uint32_t row, std::uint32_t column, CellKind kind, std::string text);
  // A string of the shared string table, by its index.
  void add_shared_text(std::uint32_t row, std::uint32_t column, std::uint32_t index);

  Sheet build();

  const ReadLimits& limits() const { return limits_; }

 private:
  struct Entry {
    std::uint32_t row;
    std::uint32_t column;
    Sheet::Stored value;
  };
  void add(std::uint32_t row, std::uint32_t column, Sheet::Stored value);

  ReadLimits limits_;
  std::optional<std::size_t> max_rows_;
  std::optional<std::uint32_t> first_row_;
  std::vector<Entry> entries_;
  std::shared_ptr<const std::vector<std::string>> shared_texts_;
  const core::ReadStop* stop_ = core::current_read_stop();  // of the thread reading the sheet
  std::vector<std::string> own_texts_;
};

}  // namespace trazzo::formats::excel
