#include "formats/excel/sheet_builder.hpp"
#include "formats/excel/readers.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include <fmt/format.h>

namespace trazzo::formats::excel {

Cell Sheet::at(std::size_t row, std::size_t column) const {
  if (row >= rows_ || column >= columns_) return {};
  const auto begin = cells_.begin() + static_cast<std::ptrdiff_t>(row_starts_[row]);
  const auto end = cells_.begin() + static_cast<std::ptrdiff_t>(row_starts_[row + 1]);
  const auto found = std::lower_bound(begin, end, column,
                                      [](const Present& p, std::size_t c) { return p.column < c; });
  if (found == end || found->column != column) return {};
  const Present& stored = *found;
  Cell cell{stored.kind, stored.number, {}};
  if (stored.kind == CellKind::String || stored.kind == CellKind::Error) {
    const std::size_t shared_count = shared_texts_ ? shared_texts_->size() : 0;
    cell.text = stored.text < shared_count ? (*shared_texts_)[stored.text]
                                           : own_texts_[stored.text - shared_count];
  }
  return cell;
}

bool Sheet::column_has_cells(std::size_t column, std::size_t first_row) const {
  if (column >= columns_ || first_row >= rows_ || !filled_columns_[column]) return false;
  if (first_row == 0) return true;
  for (std::size_t row = first_row; row < rows_; ++row)
    if (at(row, column).kind != CellKind::Empty) return true;
  return false;
}

SheetBuilder::SheetBuilder(const ReadLimits& limits, std::optional<std::size_t> max_rows,
                           std::shared_ptr<const std::vector<std::string>> shared_texts)
    : limits_(limits), max_rows_(max_rows), shared_texts_(std::move(shared_texts)) {}

bool SheetBuilder::past_row_limit(std::uint32_t row) const {
  if (!max_rows_) return false;
  if (*max_rows_ == 0) return true;
  return first_row_ && row >= *first_row_ && row - *first_row_ >= *max_rows_;
}

void SheetBuilder::add(std::uint32_t row, std::uint32_t column, Sheet::Stored value) {
  if (row >= kMaxRows || column >= kMaxColumns) {
    throw ExcelError(
        fmt::format("cell at row {}, column {} lies outside a worksheet", row + 1, column + 1));
  }
  if (entries_.size() >= limits_.max_cells) {
    throw ExcelError(fmt::format("sheet holds more than {} cells", limits_.max_cells));
  }
  if (entries_.size() % 65536 == 0) core::check_read_stop(stop_);
  first_row_ = first_row_ ? std::min(*first_row_, row) : row;
  entries_.push_back({row, column, value});
}

void SheetBuilder::add_number(std::uint32_t row, std::uint32_t column, CellKind kind,
                              double number) {
  add(row, column, {number, 0, kind});
}

void check_text_size(std::uint64_t bytes, const ReadLimits& limits) {
  if (bytes > limits.max_text_bytes) {
    throw ExcelError(fmt::format(
        "a cell text runs past {} bytes, longer than a workbook cell holds (32767 characters)",
        limits.max_text_bytes));
  }
}

void SheetBuilder::add_text(std::uint32_t row, std::uint32_t column, CellKind kind,
                            std::string text) {
  check_text_size(text.size(), limits_);
  const std::size_t shared_count = shared_texts_ ? shared_texts_->size() : 0;
  const std::size_t index = shared_count + own_texts_.size();
  if (index >= std::numeric_limits<std::uint32_t>::max())
    throw ExcelError("sheet holds too many texts");
  add(row, column, {0.0, static_cast<std::uint32_t>(index), kind});
  own_texts_.push_back(std::move(text));
}

void SheetBuilder::add_shared_text(std::uint32_t row, std::uint32_t column, std::uint32_t index) {
  if (!shared_texts_ || index >= shared_texts_->size()) {
    throw ExcelError(fmt::format("shared string {} does not exist", index));
  }
  add(row, column, {0.0, index, CellKind::String});
}

Sheet SheetBuilder::build() {
  Sheet sheet;
  sheet.shared_texts_ = std::move(shared_texts_);
  sheet.own_texts_ = std::move(own_texts_);
  if (entries_.empty() || (max_rows_ && *max_rows_ == 0)) return sheet;

  std::uint32_t first_row = *first_row_;
  if (max_rows_) {
    const std::uint64_t end = std::uint64_t{first_row} + *max_rows_;
    std::erase_if(entries_, [end](const Entry& e) { return e.row >= end; });
  }
  std::uint32_t last_row = 0, first_column = kMaxColumns, last_column = 0;
  for (const Entry& e : entries_) {
    last_row = std::max(last_row, e.row);
    first_column = std::min(first_column, e.column);
    last_column = std::max(last_column, e.column);
  }
  const std::uint64_t rows = std::uint64_t{last_row} - first_row + 1;
  const std::uint64_t columns = std::uint64_t{last_column} - first_column + 1;
  if (rows * columns > limits_.max_cells) {
    throw ExcelError(fmt::format("sheet of {} rows and {} columns exceeds the limit of {} cells",
                                 rows, columns, limits_.max_cells));
  }
  sheet.rows_ = rows;
  sheet.columns_ = columns;
  sheet.first_row_ = first_row;
  sheet.first_column_ = first_column;
  // Row by row and column by column; of two cells at one position the later one read wins.
  // Readers mostly meet the cells in that order already.
  const auto by_position = [](const Entry& a, const Entry& b) {
    return std::tie(a.row, a.column) < std::tie(b.row, b.column);
  };
  if (!std::is_sorted(entries_.begin(), entries_.end(), by_position))
    std::stable_sort(entries_.begin(), entries_.end(), by_position);
  sheet.row_starts_.assign(rows + 1, 0);
  sheet.filled_columns_.assign(columns, false);
  sheet.cells_.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (i + 1 < entries_.size() && entries_[i + 1].row == e.row &&
        entries_[i + 1].column == e.column)
      continue;
    if (e.value.kind == CellKind::Empty) continue;
    const auto column = static_cast<std::uint16_t>(e.column - first_column);
    sheet.cells_.push_back({e.value.number, e.value.text, column, e.value.kind});
    sheet.filled_columns_[column] = true;
    ++sheet.row_starts_[e.row - first_row + 1];
  }
  for (std::size_t r = 0; r < rows; ++r) sheet.row_starts_[r + 1] += sheet.row_starts_[r];
  entries_.clear();
  entries_.shrink_to_fit();
  return sheet;
}

}  // namespace trazzo::formats::excel
