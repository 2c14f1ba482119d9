#pragma once

#include <span>
#include <vector>

#include "plot/geometry.hpp"
#include "plot/plot_state.hpp"

namespace trazzo::plot {

inline constexpr int kMaxSubplotRows = 5;
inline constexpr int kMaxSubplotCols = 3;
// The ratios a grid takes: a million to one either way of the default 1, so that sums of them
// stay finite and a cell's share stays a number of pixels.
inline constexpr double kSmallestSubplotRatio = 1e-6;
inline constexpr double kLargestSubplotRatio = 1e6;

struct CellPosition {
  int row = 0;
  int col = 0;
  friend bool operator==(const CellPosition&, const CellPosition&) = default;
};

// Where cell `index` of a rows x cols grid goes: column by column (index mod rows, index div
// rows) or row by row.
CellPosition cell_position(int index, int rows, int cols, bool col_major);

// A grid of plot cells sized by relative row heights and column widths.
class SubplotGrid {
 public:
  // rows and cols are clamped to 1..5 and 1..3; missing ratios, and those outside the bounds
  // above (non-positive ones, infinities), count as 1.
  SubplotGrid(int rows, int cols, std::vector<double> row_ratios = {},
              std::vector<double> col_ratios = {});

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  const std::vector<double>& row_ratios() const { return row_ratios_; }
  const std::vector<double>& col_ratios() const { return col_ratios_; }

  // Frame of the cell at (row, col) within the grid's rectangle; cells touch each other (the
  // halved plot padding of each cell makes the gap).
  Rect cell_rect(const Rect& grid, CellPosition pos) const;

  // Drags the divider below row `row` (or right of column `col`) by `delta_px`; the two
  // neighbours trade size, neither falling below `min_px`. Returns whether anything changed.
  bool drag_row_divider(const Rect& grid, int row, double delta_px, double min_px);
  bool drag_col_divider(const Rect& grid, int col, double delta_px, double min_px);

 private:
  int rows_;
  int cols_;
  std::vector<double> row_ratios_;
  std::vector<double> col_ratios_;
};

// Linked X axes: the X1 range of cell `source` is copied to every other cell.
void link_x_axes(std::span<PlotState*> cells, std::size_t source);

}  // namespace trazzo::plot
