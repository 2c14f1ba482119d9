#include "plotting/theme_refresh.hpp"

#include <exception>

#include "core/logging.hpp"
#include "gui/containers.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/annotations/text_annotation.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series_reactions.hpp"

namespace trazzo::plotting {
std::vector<std::shared_ptr<PlotTab>> plot_tabs(const gui::Item& book_tab_bar) {
  return bound_plot_tabs(&book_tab_bar);
}

void refresh_all_plot_colors(const gui::Item* book_tab_bar) {
  if (!book_tab_bar) return;
  for (const auto& widget : plot_tabs(*book_tab_bar)) {
    raster::LineRaster::instance().invalidate_subplot(*widget);
    // Cells made later take the colours of the theme they are made in.
    for (const auto& cell : widget->built_cells()) {
      try {
        recolour_series(*cell);
        refresh_plot_markup(*cell);
        analysis_host(*cell).refresh_analysis_overlay_colors();
      } catch (const std::exception& e) {
        core::error_logger().error(std::string("Theme color refresh failed for a plot: ") +
                                   e.what());
      }
    }
  }
}

}  // namespace trazzo::plotting
