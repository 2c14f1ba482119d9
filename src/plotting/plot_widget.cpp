#include "plotting/plot_widget.hpp"

namespace trazzo::plotting {

PlotWidget::PlotWidget(SubplotWidget& owner) : StatsOverlayMixin(static_cast<plot::Plot&>(*this)), owner_(&owner) {}

void PlotWidget::set_time_axis(bool time) {
  axis(plot::AxisSlot::X1).scale = time ? plot::AxisScale::Time : plot::AxisScale::Linear;
  plot_state().use_iso8601 = time;
}

std::vector<std::shared_ptr<plot::PlotSeries>> PlotWidget::series_items() const {
  std::vector<std::shared_ptr<plot::PlotSeries>> out;
  for (const auto& child : children()) {
    auto series = std::dynamic_pointer_cast<plot::PlotSeries>(child);
    if (!series) continue;
    const auto kind = series->kind();
    if (kind == plot::ItemKind::Line || kind == plot::ItemKind::Scatter || kind == plot::ItemKind::Stairs) {
      out.push_back(std::move(series));
    }
  }
  return out;
}

}  // namespace trazzo::plotting
