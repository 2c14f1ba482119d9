// The live document's edits of the rest of a plot's saved view: a cell's legend options, a
// tab's time axis and the ratios of its grid, and what a cell's view and a book's colour show
// when they are stored.

#include <cmath>

#include <fmt/format.h>

#include "document/model.hpp"

namespace trazzo::document {
namespace {

void check_ratios(const std::vector<double>& ratios, int count, const char* what) {
  if (ratios.size() != static_cast<std::size_t>(count))
    throw BadGridRatios(
        fmt::format("A grid of {} {} takes {} ratios, not {}", count, what, count, ratios.size()));
  for (const double r : ratios)
    if (!(r > 0) || !std::isfinite(r))
      throw BadGridRatios(
          fmt::format("A ratio of grid {} must be a positive number, not {}", what, r));
}

}  // namespace

LegendOptions legend_options(const Cell& cell) {
  if (!cell.legend) return {};
  const Legend& l = *cell.legend;
  return {l.location, l.horizontal, l.outside, l.sorted};
}

bool time_axis_on(const Tab& tab) {
  return tab.grid && tab.grid->time_series_enabled.value_or(false);
}

void Model::fit_ratios_to_size(Grid& grid) {
  const auto fit = [](std::vector<double>& ratios, int count) {
    if (!ratios.empty()) ratios.resize(static_cast<std::size_t>(count), 1.0);
  };
  fit(grid.row_ratios, grid.rows);
  fit(grid.col_ratios, grid.cols);
}

void Model::set_legend_options(Id uid, LegendOptions options) {
  const CellPlace& place = cell_place(uid);
  Legend& legend = place.cell->legend ? *place.cell->legend : place.cell->legend.emplace();
  legend.location = options.location;
  legend.horizontal = options.horizontal;
  legend.outside = options.outside;
  legend.sorted = options.sorted;
  tell(LegendOptionsChanged{place.tab, uid});
}

void Model::set_time_axis(Id uid, bool on) {
  tab_place(uid).tab->grid->time_series_enabled = on;
  tell(TimeAxisChanged{uid});
}

void Model::set_grid_ratios(Id uid, std::vector<double> rows, std::vector<double> cols) {
  Grid& grid = *tab_place(uid).tab->grid;
  check_ratios(rows, grid.rows, "rows");
  check_ratios(cols, grid.cols, "columns");
  grid.row_ratios = std::move(rows);
  grid.col_ratios = std::move(cols);
  tell(GridRatiosChanged{uid});
}

void Model::store_cell_view(Id uid, CellView view) {
  const CellPlace& place = cell_place(uid);
  for (const auto* window : {&view.results_table, &view.spectrum})
    if (*window && !(*window)->is_object())
      throw BadModuleSettings("The place of a module's window must be a mapping");
  Cell& cell = *place.cell;
  if (view.axis_limits) cell.axis_limits = view.axis_limits;
  if (cell.module || view.results_table || view.spectrum) {
    const bool shown = results_table_shown(cell);
    Module& module = cell.module ? *cell.module : cell.module.emplace();
    const bool holds_flag = module.results_table && module.results_table->is_object() &&
                            module.results_table->contains("visible");
    if (view.results_table) {
      module.results_table = std::move(view.results_table);
      (*module.results_table)["visible"] = shown;
    } else if (holds_flag) {
      module.results_table = Json{{"visible", shown}};
    } else {
      module.results_table.reset();
    }
    module.spectrum = std::move(view.spectrum);
  }
  tell(CellViewStored{place.tab, uid});
}

void Model::store_book_color(Id uid, std::vector<double> color) {
  book_record(uid).color = std::move(color);
  tell(BookColorStored{uid});
}

}  // namespace trazzo::document
