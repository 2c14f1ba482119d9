#include "plot/subplots.hpp"

#include <gtest/gtest.h>

namespace trazzo::plot {
namespace {

TEST(SubplotGrid, CellsFillColumnByColumnOrRowByRow) {
  EXPECT_EQ(cell_position(0, 2, 3, true), (CellPosition{0, 0}));
  EXPECT_EQ(cell_position(1, 2, 3, true), (CellPosition{1, 0}));
  EXPECT_EQ(cell_position(2, 2, 3, true), (CellPosition{0, 1}));
  EXPECT_EQ(cell_position(5, 2, 3, true), (CellPosition{1, 2}));
  EXPECT_EQ(cell_position(1, 2, 3, false), (CellPosition{0, 1}));
  EXPECT_EQ(cell_position(3, 2, 3, false), (CellPosition{1, 0}));
}

TEST(SubplotGrid, RatiosShareTheGridAndClampToFiveByThree) {
  const SubplotGrid g(2, 2, {1, 3}, {1, 1, 7});
  const Rect grid{0, 0, 400, 400};
  EXPECT_EQ(g.cell_rect(grid, {0, 0}), (Rect{0, 0, 200, 100}));
  EXPECT_EQ(g.cell_rect(grid, {1, 1}), (Rect{200, 100, 400, 400}));
  const SubplotGrid big(9, 9, {}, {0, -1});
  EXPECT_EQ(big.rows(), 5);
  EXPECT_EQ(big.cols(), 3);
  EXPECT_EQ(big.col_ratios(), (std::vector<double>{1, 1, 1}));
}

TEST(SubplotGrid, DraggingADividerTradesSizeBetweenNeighbours) {
  SubplotGrid g(3, 1);
  const Rect grid{0, 0, 100, 300};
  EXPECT_TRUE(g.drag_row_divider(grid, 0, 50, 20));
  EXPECT_DOUBLE_EQ(g.cell_rect(grid, {0, 0}).y1, 150);
  EXPECT_DOUBLE_EQ(g.cell_rect(grid, {1, 0}).y1, 200) << "the third row keeps its place";
  g.drag_row_divider(grid, 0, 500, 20);
  EXPECT_DOUBLE_EQ(g.cell_rect(grid, {1, 0}).height(), 20) << "neighbour keeps its minimum";
  EXPECT_FALSE(g.drag_row_divider(grid, 2, 10, 20)) << "no divider below the last row";
  EXPECT_FALSE(g.drag_col_divider(grid, 0, 10, 20));
}

TEST(SubplotGrid, LinkedXAxesFollowTheChangedCell) {
  PlotState a, b, c;
  b.axis(AxisSlot::X1).set_range(5, 9);
  std::vector<PlotState*> cells{&a, &b, &c};
  link_x_axes(cells, 1);
  EXPECT_EQ(a.axis(AxisSlot::X1).min(), 5);
  EXPECT_EQ(c.axis(AxisSlot::X1).max(), 9);
  link_x_axes(cells, 7);  // no such cell: nothing happens
  EXPECT_EQ(a.axis(AxisSlot::X1).min(), 5);
}

}  // namespace
}  // namespace trazzo::plot
