#include "plotting/commands/cell_views.hpp"

#include <algorithm>
#include <set>

#include "gui/ui_queue.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {
namespace {

constexpr plot::AxisSlot view_axes[] = {plot::AxisSlot::X1, plot::AxisSlot::Y1, plot::AxisSlot::Y2};

}  // namespace

CellViews shown_views(const std::vector<document::Id>& cells) {
  CellViews views;
  for (document::Id uid : cells) {
    if (std::ranges::any_of(views, [&](const CellView& v) { return v.cell == uid; })) continue;
    const PlotCell* cell = bound_cell(uid);
    if (!cell) continue;
    CellView view{uid, {}};
    for (std::size_t a = 0; a < view.axes.size(); ++a) {
      const auto& axis = cell->plot_state().axis(view_axes[a]);
      view.axes[a] = {axis.min(), axis.max()};
    }
    views.push_back(view);
  }
  return views;
}

void show_views(const CellViews& views) {
  std::set<CellGrid*> tabs;
  for (const CellView& view : views) {
    PlotCell* cell = bound_cell(view.cell);
    if (!cell) continue;
    for (std::size_t a = 0; a < view.axes.size(); ++a)
      cell->axis(view_axes[a]).set_range(view.axes[a].first, view.axes[a].second);
    tabs.insert(&cell->grid());
  }
  // Ranges set by code fire no axes-changed event: the data for the new view is asked for here.
  for (CellGrid* tab : tabs) force_downsample(*tab);
  if (!tabs.empty()) gui::ui::wake();
}

}  // namespace trazzo::plotting
