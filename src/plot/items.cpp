#include "plot/items.hpp"

#include "plot/plot_state.hpp"

namespace trazzo::plot {

Rgba legend_color(const PlotItem& item, double fill_alpha) {
  switch (item.kind) {
    case ItemKind::ShadedLine: return item.fill.value_or(alpha_mul(item.color, fill_alpha));
    case ItemKind::Scatter: return item.fill.value_or(item.color);
    case ItemKind::Line:
    case ItemKind::Stairs:
    case ItemKind::InfLines: break;
  }
  return item.color;
}

std::vector<LegendEntry> legend_entries(std::span<const PlotItem> items, double fill_alpha) {
  std::vector<LegendEntry> out;
  for (const PlotItem& item : items) {
    if (!item.show) continue;
    if (auto entry = legend_entry(item.label, item.no_legend, item.enabled, legend_color(item, fill_alpha))) {
      out.push_back(std::move(*entry));
    }
  }
  return out;
}

std::array<DataExtent, kAxisSlots> fit_extents(std::span<const PlotItem> items, const PlotState& plot) {
  std::array<DataExtent, kAxisSlots> out;
  for (const PlotItem& item : items) {
    if (!item.show || !item.enabled || !item.data) continue;
    const SeriesData& d = *item.data;
    const AxisState& xa = plot.axis(item.x_axis);
    const AxisState& ya = plot.axis(item.y_axis);
    DataExtent& ex = out[static_cast<std::size_t>(item.x_axis)];
    DataExtent& ey = out[static_cast<std::size_t>(item.y_axis)];
    if (item.kind == ItemKind::InfLines) {
      (item.horizontal ? ey : ex).add(extent_of(d.x, item.horizontal ? ya.scale : xa.scale));
      continue;
    }
    ex.add(extent_of(d.x, xa.scale));
    for (const auto* ys : {&d.y, &d.y2}) {
      if (ys->empty()) continue;
      ey.add(ya.restrict_fit_to_range ? extent_of(*ys, ya.scale, d.x, xa.min(), xa.max()) : extent_of(*ys, ya.scale));
    }
  }
  return out;
}

}  // namespace trazzo::plot
