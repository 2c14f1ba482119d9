#include "plot/items.hpp"

#include "plot/plot_space.hpp"
#include "plot/plot_state.hpp"

namespace trazzo::plot {

Rgba legend_color(const PlotItem& item, double fill_alpha) {
  switch (item.kind) {
    case ItemKind::ShadedLine:
      return item.fill.value_or(alpha_mul(item.color, fill_alpha));
    case ItemKind::Scatter:
      return item.fill.value_or(item.color);
    case ItemKind::Line:
    case ItemKind::Stairs:
    case ItemKind::InfLines:
      break;
  }
  return item.color;
}

std::vector<LegendEntry> legend_entries(std::span<const PlotItem> items, double fill_alpha) {
  std::vector<LegendEntry> out;
  for (const PlotItem& item : items) {
    if (!item.show) continue;
    if (auto entry = legend_entry(item.label, item.no_legend, item.enabled,
                                  legend_color(item, fill_alpha))) {
      entry->label += item.legend_note;
      out.push_back(std::move(*entry));
    }
  }
  return out;
}

std::array<DataExtent, kAxisSlots> fit_extents(std::span<const PlotItem> items,
                                               const PlotState& plot) {
  std::array<DataExtent, kAxisSlots> out;
  for (const PlotItem& item : items) {
    if (!item.show || !item.enabled) continue;
    DataExtent& ex = out[static_cast<std::size_t>(item.x_axis)];
    DataExtent& ey = out[static_cast<std::size_t>(item.y_axis)];
    if (item.fit_bounds) {
      ex.add(item.fit_bounds->first);
      ey.add(item.fit_bounds->second);
      continue;
    }
    if (!item.data) continue;
    const SeriesData& d = *item.data;
    const AxisState& xa = plot.axis(item.x_axis);
    const AxisState& ya = plot.axis(item.y_axis);
    if (item.kind == ItemKind::InfLines) {
      (item.horizontal ? ey : ex).add(extent_of(d.x, item.horizontal ? ya.scale : xa.scale));
      continue;
    }
    ex.add(extent_of(d.x, xa.scale));
    for (const auto* ys : {&d.y, &d.y2}) {
      if (ys->empty()) continue;
      ey.add(ya.restrict_fit_to_range ? extent_of(*ys, ya.scale, d.x, xa.min(), xa.max())
                                      : extent_of(*ys, ya.scale));
    }
  }
  return out;
}

void draw_item(const PlotLayout& layout, const PlotItem& item, double fill_alpha, DrawList& out) {
  if (!item.show || !item.enabled || !item.data) return;
  const PlotSpace space = plot_space(layout, item.x_axis, item.y_axis);
  const SeriesData& d = *item.data;
  switch (item.kind) {
    case ItemKind::Line:
    case ItemKind::Stairs: {
      const PolylineRuns runs =
          line_runs(space.x, space.y, d.x, d.y,
                    item.kind == ItemKind::Stairs ? item.stairs : StairsMode::None);
      for (std::size_t i = 0; i < runs.run_count(); ++i) {
        const auto run = runs.run(i);
        out.polyline({run.begin(), run.end()}, item.color, item.line_weight);
      }
      break;
    }
    case ItemKind::Scatter: {
      const Rgba fill = item.fill.value_or(item.color);
      for (const Point& p :
           scatter_markers(space.x, space.y, d.x, d.y, layout.plot_area, item.marker_size)) {
        out.circle(p, item.marker_size, fill, item.color, item.line_weight);
      }
      break;
    }
    case ItemKind::ShadedLine: {
      const Rgba fill = item.fill.value_or(alpha_mul(item.color, fill_alpha));
      for (auto& ring : band_outlines(space.x, space.y, d.x, d.y, d.y2))
        out.polygon(std::move(ring), fill);
      break;
    }
    case ItemKind::InfLines: {
      const AxisMapping& axis = item.horizontal ? space.y : space.x;
      for (const auto& [a, b] : inf_lines(axis, d.x, item.horizontal, layout.plot_area)) {
        out.line(a, b, item.color, item.line_weight);
      }
      break;
    }
  }
}

DrawList draw_cell(const PlotSetup& setup, const PlotLayout& layout,
                   std::span<const PlotItem> items, std::span<const Annotation> annotations,
                   const TextMeasurer& font, double fill_alpha) {
  const std::vector<LegendEntry> legend = legend_entries(items, fill_alpha);
  const PlotDecorations decorations = draw_decorations(setup, layout, legend, font);
  DrawList out = decorations.under_items;
  out.push_clip(layout.plot_area);
  for (const PlotItem& item : items) draw_item(layout, item, fill_alpha, out);
  out.pop_clip();
  out.append(decorations.over_items);
  draw_annotations(annotations, layout.style.annotation_padding, layout.style.inlay_text,
                   layout.plot_area, font, out);
  out.append(decorations.on_top);
  return out;
}

}  // namespace trazzo::plot
