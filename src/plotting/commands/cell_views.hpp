#pragma once
// The axis ranges that cells show, kept by a command to show them again: a drop keeps its
// cells' views from before it, for the undo that empties them, and the views it led to, for
// the redo.

#include <array>
#include <utility>
#include <vector>

#include "document/fwd.hpp"

namespace trazzo::plotting {

struct CellView {
  document::Id cell = 0;
  std::array<std::pair<double, double>, 3> axes{};  // X1, Y1, Y2: (min, max)
};
using CellViews = std::vector<CellView>;

// The views of the shown cells among `cells` (each once, in the order given); cells without an
// item are left out.
CellViews shown_views(const std::vector<document::Id>& cells);
// Shows each kept view on its cell, where the cell still has an item, and has the cells'
// tabs downsample for them.
void show_views(const CellViews& views);

}  // namespace trazzo::plotting
