#include "plotting/plot_cell.hpp"

namespace trazzo::plotting {

PlotCell::PlotCell(PlotTab& owner)
    : AnalysisModuleHost(static_cast<plot::Plot&>(*this)), owner_(&owner) {}

void PlotCell::set_time_axis(bool time) {
  axis(plot::AxisSlot::X1).scale = time ? plot::AxisScale::Time : plot::AxisScale::Linear;
  plot_state().use_iso8601 = time;
}

void PlotCell::fit_x() {
  std::vector<plot::PlotItem> items;
  for (const auto& child : children())
    if (auto series = std::dynamic_pointer_cast<plot::PlotSeries>(child))
      items.push_back(series->description(items.size()));
  const auto extents = plot::fit_extents(items, plot_state());
  fit_axis(plot::AxisSlot::X1, extents[static_cast<std::size_t>(plot::AxisSlot::X1)]);
}

std::vector<std::shared_ptr<plot::PlotSeries>> PlotCell::series_items() const {
  std::vector<std::shared_ptr<plot::PlotSeries>> out;
  for (const auto& child : children()) {
    auto series = std::dynamic_pointer_cast<plot::PlotSeries>(child);
    if (!series) continue;
    const auto kind = series->kind();
    if (kind == plot::ItemKind::Line || kind == plot::ItemKind::Scatter ||
        kind == plot::ItemKind::Stairs) {
      out.push_back(std::move(series));
    }
  }
  return out;
}

}  // namespace trazzo::plotting
