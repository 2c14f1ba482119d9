#pragma once
// A plot tab as the cells it holds and the features on them see it: the window of the tab's
// grid of cells, with what those features use of the tab. The plot tab (plot_tab.hpp) is the
// one grid there is; the cells, their features and the items found by their records' uids
// (bound_items.hpp) hold it as this, so that they stand below the tab, which builds them.

#include <memory>
#include <span>
#include <vector>

#include "document/id.hpp"
#include "gui/window.hpp"

namespace trazzo::plotting {

class PlotCell;
class PlotTab;

namespace transforms {
class TransformManager;
}

class CellGrid : public gui::ChildWindow {
 public:
  // The whole tab, for the rooms above the features.
  virtual PlotTab& plot_tab() = 0;
  // The uid of the tab's record in the live document.
  virtual document::Id record_uid() const = 0;
  // The tab's cells, made first if they are not there, and the first of them that the grid
  // shows; see PlotTab.
  virtual const std::vector<std::shared_ptr<PlotCell>>& plot_list() const = 0;
  virtual std::span<const std::shared_ptr<PlotCell>> shown_cells() const = 0;
  virtual int rows() const = 0;
  // The cells as they are now: none while the tab never made them.
  virtual const std::vector<std::shared_ptr<PlotCell>>& built_cells() const = 0;
  bool cells_built() const { return !built_cells().empty(); }
  // Whether the cells' X axes show date and time.
  virtual bool time_series_enabled() const = 0;
  virtual transforms::TransformManager& transform_manager() = 0;
  // A fresh downsampling pass of the shown cells.
  virtual void force_downsample() = 0;
  // Whether what the series of the shown cells draw has settled: no series is still being
  // restored, no level is being derived for them, and the detail of the newest downsampling
  // pass asked for has been offered. Until then it is about to be replaced, and a bake of it
  // would be thrown away.
  virtual bool detail_settled() const = 0;
  // Copies the X range of `source` to every other cell.
  virtual void sync_x_axes(const PlotCell& source) = 0;
};

}  // namespace trazzo::plotting
