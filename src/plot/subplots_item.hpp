#pragma once
// A grid of plots on the item layer: up to 5 x 3 cells sized by row and column ratios, with
// dividers the user can drag, cells placed column by column or row by row, and optionally
// linked X axes (a user change of one cell's X1 range moves every cell's).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/item.hpp"
#include "plot/plot_item.hpp"
#include "plot/subplots.hpp"

namespace trazzo::plot {

class Subplots : public gui::Item {
 public:
  Subplots(int rows, int cols, std::string label = {});

  SubplotGrid grid;
  bool col_major = true;
  bool link_x = false;
  ImVec2 size{0, 0};  // 0 or less: fill the available room (less that much)
  // The space between the grid and what follows it; none: the theme's vertical item spacing.
  std::optional<float> gap_below;
  double min_cell_px = 30.0;
  // Runs when the user lets go of a divider they moved: the grid's ratios are the new ones.
  std::function<void()> ratios_dragged;

  // The plot children in placement order.
  std::vector<std::shared_ptr<Plot>> plots() const;

 protected:
  void draw_content() override;

 private:
  void draw_dividers(const Rect& area);
  void link_axes(const std::vector<std::shared_ptr<Plot>>& cells);
  bool divider_moved_ = false;  // by the drag that runs
};

}  // namespace trazzo::plot
