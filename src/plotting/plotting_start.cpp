#include "plotting/plotting_start.hpp"

#include "core/app_context.hpp"
#include "gui/gl.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/downsampling/display_scale.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_events.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/query/query_rect.hpp"
#include "plotting/raster/bake_thread.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {
namespace {

// The points a line or stairs series will draw once its data is all there: its full data (the
// rows of its table while a drop still builds it), not the preview it may draw first; none for
// other kinds, which are never baked.
std::size_t points_coming(const plot::PlotSeries& item) {
  if (item.kind() != plot::ItemKind::Line && item.kind() != plot::ItemKind::Stairs) return 0;
  if (const auto draw_data = draw_data_of(item)) {
    if (const auto normal = draw_data->normal_series()) return normal->size();
    if (const auto table = draw_data->df()) return table->row_count();
  }
  return item.data() ? item.data()->x.size() : 0;
}

// The series items tell the tab's downsampling, the raster at rest and the content observers
// about their changes.
void wire_series_services() {
  auto& services = core::app().services<SeriesServices>();
  services.force_downsample = [](CellGrid& grid) { grid.force_downsample(); };
  // A content change thaws the cell; its own observers hear of it next, then its query
  // windows, which read the series anew.
  core::app().services<PlotEventServices>().thaw = [](plot::Plot& cell) {
    raster::LineRaster::instance().invalidate(cell);
  };
  plot_event_manager();
  static const core::Subscription query_refresh =
      core::app().events().subscribe<PlotContentChanged>(
          [](const PlotContentChanged& e) { request_query_refresh(e.cell); });
  services.decorate_item.push_back([](PlotCell& cell, plot::PlotSeries& item, document::Series&) {
    // Markers as large as the discs of the scatter's overlay, both at the display's scale.
    if (item.kind() == plot::ItemKind::Scatter)
      item.marker_size = downsampling::scatter_marker_size();
    raster::LineRaster::instance().hook_legend(cell.plot_tab(), item);
    raster::LineRaster::instance().series_added(cell, points_coming(item));
  });
}

// Whoever needs a tab's record whole (complete_tab_record) has its cells made and its restore
// finished.
void wire_tab_completion() {
  core::app().services<TabCompletion>().complete_tab = [](PlotTab& tab) {
    tab.plot_list();
    tab.finish_restoring();
  };
}

}  // namespace

void start_plotting() {
  static const bool started = [] {
    // Line bakes draw on a thread of their own whose context shares the window's objects.
    gui::on_context_close(raster::BakeThread::context_closing);
    start_binders();
    install_module_hosts();
    wire_series_services();
    wire_tab_completion();
    return true;
  }();
  (void)started;
}

}  // namespace trazzo::plotting
