#pragma once
// One plot cell of a plot tab: a plot that knows the grid holding it. Its record in the live
// document (document_binder.hpp) holds its layout: the title, the axis labels, whether the
// legend shows and its options. The setters below edit that record; the cell shows it once the
// edit is made.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/hooks.hpp"
#include "document/fwd.hpp"
#include "plot/plot_item.hpp"
#include "plotting/cell_grid.hpp"

namespace trazzo::plot {
class DrawInPlot;
}

namespace trazzo::plotting {

class ModuleHost;
class PlotCell;

// The host that runs a cell's analysis module, as the analysis floor makes it for each cell.
using OwnedModuleHost = std::unique_ptr<ModuleHost, void (*)(ModuleHost*)>;

// How a cell binds itself to its record and lets it go: the binder's (document_binder.hpp), which
// it sets as it starts (start_binders), before the program makes its first tab.
struct CellBinding {
  // Shows `record` on `cell` and binds them; the record's uid. document::UnknownRecord for a
  // record the live document does not hold.
  std::function<document::Id(PlotCell& cell, document::Id record)> adopt;
  // A cell that goes is forgotten; its record stays with its tab's.
  std::function<void(document::Id record)> unbind;
};
// Every hook above, for the wiring test; a hook added to CellBinding goes here too.
constexpr auto hooks_of(std::type_identity<CellBinding>) {
  return std::tuple{core::hook("adopt", &CellBinding::adopt),
                    core::hook("unbind", &CellBinding::unbind)};
}

class PlotCell : public plot::Plot {
 public:
  // `record` is the cell's record in the live document, which the tab's record holds.
  PlotCell(CellGrid& owner, document::Id record);
  ~PlotCell() override;

  // The cell that `item` is (each cell marks its own item so); null for any other item.
  static PlotCell* of(gui::Item* item);
  static const PlotCell* of(const gui::Item* item);

  // The tab that holds the cell: as its features see it, and whole.
  CellGrid& grid() const { return *owner_; }
  PlotTab& plot_tab() const { return owner_->plot_tab(); }
  // Whether the cell stands in the bottom row of its tab's grid.
  bool in_bottom_row() const;
  // The host of the cell's analysis module, as the features see it; the whole host is
  // analysis_host(cell) (analysis_module_host.hpp).
  ModuleHost& module_host() const { return *module_host_; }
  // The uid of the cell's record in the live document.
  document::Id record_uid() const { return uid_; }
  // The uid of its tab's record, whose history records the undo steps made in the cell.
  document::Id tab_record_uid() const;

  // The title is the item's label.
  const std::string& title() const { return label(); }
  void set_title(std::string title);
  bool legend_visible() const { return !plot_state().no_legend; }
  void set_legend_visible(bool visible);
  // Where the legend sits and how it lists its entries; the legend menu sets them here.
  void set_legend_options(const plot::LegendConfig& options);
  void set_axis_label(document::Axis axis, std::string text);

  // The X axis shows date and time, or seconds.
  void set_time_axis(bool time);
  // Fits the X axis to the data of the cell's series; a cell without data keeps its range.
  void fit_x();

  // The X1 locks (min end, max end) at the grid's last lock check.
  std::pair<bool, bool> prev_x_lock_state{false, false};
  // The pointer was over the Y1 axis, or the X1 axis, in the last frame.
  bool y1_hovered = false;
  bool x1_hovered = false;

  // The cell's query window: the in-plot container holding it, and the "Query Results"
  // annotation it shows; empty when there is none.
  std::weak_ptr<plot::DrawInPlot> current_query_rect;
  std::weak_ptr<plot::PlotAnnotation> query_annotation;
  // The images its scatters are drawn from at full resolution, as they were added; those no
  // longer the cell's children are gone. Kept here so that a frame finds them without a walk
  // of the cell's children, which a cell of many labelled lines counts in the hundred thousand.
  std::vector<std::weak_ptr<plot::DrawInPlot>> scatter_overlays;

  // The series items (lines, scatters, stairs) in drawing order.
  std::vector<std::shared_ptr<plot::PlotSeries>> series_items() const;

  // What every cell about to draw does first, once set: what waits to follow a change of its
  // series (series_reactions.hpp sets it as it starts hearing those changes; before, none waits).
  static std::function<void(PlotCell&)>& before_drawing();
  // How every cell binds to its record.
  static CellBinding& binding();
  // How every cell makes the host of its analysis module (install_module_hosts sets it).
  static std::function<OwnedModuleHost(PlotCell&)>& module_host_maker();

 protected:
  // before_drawing comes first.
  void draw_content() override;

 private:
  CellGrid* owner_;  // the grid owns its cells, so it outlives them
  // Before the record: binding the cell shows the record's module settings on it.
  OwnedModuleHost module_host_;
  document::Id uid_;  // last: the record is made of what the cell shows
};

}  // namespace trazzo::plotting
