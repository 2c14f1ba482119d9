#include "formats/excel/sheet_builder.hpp"
#include "formats/excel/readers.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include <fmt/format.h>

namespace trazzo::formats::excel {

Cell Sheet::find(std::size_t row, std::size_t column) const {
  if (row >= rows_ || column >= columns_) return {};
  const Present* begin = cells_.data() + row_starts_[row];
  const Present* end = cells_.data() + row_starts_[row + 1];
  const std::size_t sheet_column = first_column_ + column;
  // A row holding every cell of the grid up to the one asked for has it at its own place.
  const Present* found = begin + column;
  if (column >= static_cast<std::size_t>(end - begin) || found->column != sheet_column) {
    found = std::lower_bound(begin, end, sheet_column,
                             [](const Present& p, std::size_t c) { return p.column < c; });
    if (found == end || found->column != sheet_column) return {};
  }
  const Present& stored = *found;
  Cell cell{stored.kind, 0.0, {}, stored.past_a_clock};
  if (stored.kind == CellKind::String || stored.kind == CellKind::Error) {
    const std::size_t shared_count = shared_texts_ ? shared_texts_->size() : 0;
    cell.text = stored.text < shared_count ? (*shared_texts_)[stored.text]
                                           : own_texts_[stored.text - shared_count];
  } else {
    cell.number = stored.number;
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

void SheetBuilder::add(std::uint32_t row, std::uint32_t column, Sheet::Present cell) {
  if (row >= kMaxRows || column >= kMaxColumns) {
    throw ExcelError(
        fmt::format("cell at row {}, column {} lies outside a worksheet", row + 1, column + 1));
  }
  if (cells_read_ >= limits_.max_cells) {
    throw ExcelError(fmt::format("sheet holds more than {} cells", limits_.max_cells));
  }
  if (cells_read_++ % 65536 == 0) core::check_read_stop(stop_);
  // Further along the row of the last cell stored, within the columns stored so far, as nearly
  // every cell comes: the grid stays as it is.
  if (in_order_ && !cells_.empty() && row == row_ && column > column_ && column <= last_column_) {
    cell.column = static_cast<std::uint16_t>(column);
    cells_.push_back(cell);
    column_ = column;
    return;
  }
  const bool in_order =
      in_order_ && (cells_.empty() || std::tie(row, column) >= std::tie(row_, column_));
  first_row_ = first_row_ ? std::min(*first_row_, row) : row;
  // The first row only moves up, so a cell past the rows asked for stays past them.
  if (past_row_limit(row)) return;
  cell.column = static_cast<std::uint16_t>(column);
  if (in_order) {
    place(row, cell);
    return;
  }
  if (in_order_) unplace();
  unordered_.push_back({row, cell});
}

void SheetBuilder::place(std::uint32_t row, const Sheet::Present& cell) {
  const std::uint32_t column = cell.column;
  if (!cells_.empty() && row == row_ && column == column_) {
    cells_.back() = cell;
    return;
  }
  // The grid only grows as cells come in order: one past the limit is refused at once, before
  // the starts of the rows up to it are stored.
  const std::uint64_t rows = std::uint64_t{row} - *first_row_ + 1;
  const std::uint64_t columns =
      std::uint64_t{std::max(last_column_, column)} - std::min(first_column_, column) + 1;
  if (rows * columns > limits_.max_cells) {
    throw ExcelError(fmt::format("sheet of {} rows and {} columns exceeds the limit of {} cells",
                                 rows, columns, limits_.max_cells));
  }
  while (*first_row_ + row_starts_.size() <= row) row_starts_.push_back(cells_.size());
  cells_.push_back(cell);
  row_ = row;
  column_ = column;
  first_column_ = std::min(first_column_, column);
  last_column_ = std::max(last_column_, column);
}

void SheetBuilder::unplace() {
  in_order_ = false;
  const std::uint32_t first_row = row_ - static_cast<std::uint32_t>(row_starts_.size() - 1);
  unordered_.reserve(cells_.size() + 1);
  for (std::size_t r = 0; r < row_starts_.size(); ++r) {
    const std::size_t end = r + 1 < row_starts_.size() ? row_starts_[r + 1] : cells_.size();
    for (std::size_t i = row_starts_[r]; i < end; ++i)
      unordered_.push_back({first_row + static_cast<std::uint32_t>(r), cells_[i]});
  }
  cells_ = {};
  row_starts_ = {};
  first_column_ = kMaxColumns;
  last_column_ = 0;
}

Sheet::Present SheetBuilder::text_cell(CellKind kind, std::uint32_t text) {
  Sheet::Present cell{};
  cell.text = text;
  cell.kind = kind;
  return cell;
}

void SheetBuilder::add_number(std::uint32_t row, std::uint32_t column, CellKind kind, double number,
                              bool past_a_clock) {
  Sheet::Present cell{};
  cell.number = number;
  cell.kind = kind;
  cell.past_a_clock = past_a_clock;
  add(row, column, cell);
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
  add(row, column, text_cell(kind, static_cast<std::uint32_t>(index)));
  own_texts_.push_back(std::move(text));
}

void SheetBuilder::add_shared_text(std::uint32_t row, std::uint32_t column, std::uint32_t index) {
  if (!shared_texts_ || index >= shared_texts_->size()) {
    throw ExcelError(fmt::format("shared string {} does not exist", index));
  }
  add(row, column, text_cell(CellKind::String, index));
}

void SheetBuilder::restart() { *this = SheetBuilder(limits_, max_rows_, std::move(shared_texts_)); }

Sheet SheetBuilder::build() {
  if (!in_order_) {
    // Row by row and column by column; of two cells at one position the later one read wins.
    std::stable_sort(unordered_.begin(), unordered_.end(), [](const Entry& a, const Entry& b) {
      return std::tie(a.row, a.cell.column) < std::tie(b.row, b.cell.column);
    });
    // The first row may have moved up since a cell was taken: the rows asked for are counted
    // from the first row of all.
    for (const Entry& e : unordered_)
      if (!past_row_limit(e.row)) place(e.row, e.cell);
    unordered_ = {};
  }
  Sheet sheet;
  sheet.shared_texts_ = std::move(shared_texts_);
  sheet.own_texts_ = std::move(own_texts_);
  if (cells_.empty()) return sheet;
  sheet.rows_ = row_starts_.size();
  sheet.columns_ = std::size_t{last_column_} - first_column_ + 1;
  sheet.first_row_ = *first_row_;
  sheet.first_column_ = first_column_;
  sheet.filled_columns_.assign(sheet.columns_, false);
  for (const Sheet::Present& cell : cells_)
    if (cell.kind != CellKind::Empty) sheet.filled_columns_[cell.column - first_column_] = true;
  row_starts_.push_back(cells_.size());
  sheet.row_starts_ = std::move(row_starts_);
  sheet.cells_ = std::move(cells_);
  return sheet;
}

}  // namespace trazzo::formats::excel
