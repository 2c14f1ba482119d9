#include "plot/subplots.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace trazzo::plot {

namespace {

std::vector<double> sanitise(std::vector<double> ratios, int n) {
  ratios.resize(static_cast<std::size_t>(n), 1.0);
  for (double& r : ratios) {
    if (!(r >= kSmallestSubplotRatio && r <= kLargestSubplotRatio)) r = 1.0;
  }
  return ratios;
}

// Start and end of span i when `total` pixels are shared by the ratios.
std::pair<double, double> span_of(const std::vector<double>& ratios, int i, double start,
                                  double total) {
  const double sum = std::accumulate(ratios.begin(), ratios.end(), 0.0);
  const double before = std::accumulate(ratios.begin(), ratios.begin() + i, 0.0);
  const auto at = [&](double r) { return start + total * r / sum; };
  return {at(before), at(before + ratios[static_cast<std::size_t>(i)])};
}

bool drag(std::vector<double>& ratios, int i, double delta_px, double total_px, double min_px) {
  if (i < 0 || i + 1 >= static_cast<int>(ratios.size()) || !(total_px > 0) || delta_px == 0)
    return false;
  const double sum = std::accumulate(ratios.begin(), ratios.end(), 0.0);
  const double per_px = sum / total_px;
  double& a = ratios[static_cast<std::size_t>(i)];
  double& b = ratios[static_cast<std::size_t>(i + 1)];
  const double min_ratio = std::min(min_px * per_px, (a + b) / 2);
  const double moved = std::clamp(delta_px * per_px, min_ratio - a, b - min_ratio);
  if (moved == 0) return false;
  a += moved;
  b -= moved;
  return true;
}

}  // namespace

CellPosition cell_position(int index, int rows, int cols, bool col_major) {
  rows = std::max(1, rows);
  cols = std::max(1, cols);
  return col_major ? CellPosition{index % rows, index / rows}
                   : CellPosition{index / cols, index % cols};
}

SubplotGrid::SubplotGrid(int rows, int cols, std::vector<double> row_ratios,
                         std::vector<double> col_ratios)
    : rows_(std::clamp(rows, 1, kMaxSubplotRows)),
      cols_(std::clamp(cols, 1, kMaxSubplotCols)),
      row_ratios_(sanitise(std::move(row_ratios), rows_)),
      col_ratios_(sanitise(std::move(col_ratios), cols_)) {}

Rect SubplotGrid::cell_rect(const Rect& grid, CellPosition pos) const {
  const auto [x0, x1] =
      span_of(col_ratios_, std::clamp(pos.col, 0, cols_ - 1), grid.x0, grid.width());
  const auto [y0, y1] =
      span_of(row_ratios_, std::clamp(pos.row, 0, rows_ - 1), grid.y0, grid.height());
  return {x0, y0, x1, y1};
}

bool SubplotGrid::drag_row_divider(const Rect& grid, int row, double delta_px, double min_px) {
  return drag(row_ratios_, row, delta_px, grid.height(), min_px);
}

bool SubplotGrid::drag_col_divider(const Rect& grid, int col, double delta_px, double min_px) {
  return drag(col_ratios_, col, delta_px, grid.width(), min_px);
}

void link_x_axes(std::span<PlotState*> cells, std::size_t source) {
  if (source >= cells.size()) return;
  const AxisState& x = cells[source]->axis(AxisSlot::X1);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i != source) cells[i]->axis(AxisSlot::X1).set_range(x.min(), x.max());
  }
}

}  // namespace trazzo::plot
