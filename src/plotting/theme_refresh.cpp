#include "plotting/theme_refresh.hpp"

#include <exception>

#include "core/logging.hpp"
#include "gui/containers.hpp"
#include "plotting/annotations/text_annotation.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {
namespace {

// The first item of type T below `container`, depth first, a child before its descendants.
template <class T>
std::shared_ptr<T> find_first(const gui::Item& container) {
  for (const auto& child : container.children()) {
    if (auto match = std::dynamic_pointer_cast<T>(child)) return match;
    if (auto below = find_first<T>(*child)) return below;
  }
  return nullptr;
}

}  // namespace

std::vector<std::shared_ptr<PlotTab>> plot_tabs(const gui::Item& book_tab_bar) {
  std::vector<std::shared_ptr<PlotTab>> out;
  for (const auto& book : book_tab_bar.children()) {
    if (!std::dynamic_pointer_cast<gui::Tab>(book)) continue;
    const auto plot_tabs = find_first<gui::TabBar>(*book);
    if (!plot_tabs) continue;
    for (const auto& tab : plot_tabs->children()) {
      if (!std::dynamic_pointer_cast<gui::Tab>(tab)) continue;
      if (auto widget = subplot_of(*tab)) out.push_back(std::move(widget));
    }
  }
  return out;
}

void refresh_all_plot_colors(const gui::Item* book_tab_bar) {
  if (!book_tab_bar) return;
  for (const auto& widget : plot_tabs(*book_tab_bar)) {
    raster::LineRaster::instance().invalidate_subplot(*widget);
    // Cells made later take the colours of the theme they are made in.
    for (const auto& cell : widget->built_cells()) {
      try {
        maintain_line_colours(*cell);
        refresh_plot_markup(*cell);
        cell->refresh_analysis_overlay_colors();
      } catch (const std::exception& e) {
        core::error_logger().error(std::string("Theme color refresh failed for a plot: ") +
                                   e.what());
      }
    }
  }
}

}  // namespace trazzo::plotting
