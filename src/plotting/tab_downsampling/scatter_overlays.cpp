#include "plotting/tab_downsampling/scatter_overlays.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/logging.hpp"
#include "plotting/downsampling/display_scale.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting::downsampling {
namespace {

bool linear(plot::AxisScale scale) {
  return scale == plot::AxisScale::Linear || scale == plot::AxisScale::Time;
}

std::optional<std::pair<double, double>> usable_range(const plot::AxisState& axis) {
  if (!linear(axis.scale)) return std::nullopt;
  const double lo = axis.min(), hi = axis.max();
  if (!std::isfinite(lo) || !std::isfinite(hi) || lo >= hi) return std::nullopt;
  return std::pair{lo, hi};
}

// The cell's overlays, those gone from it dropped from its list.
std::vector<std::shared_ptr<ScatterOverlay>> overlays_of(PlotCell& cell) {
  std::vector<std::shared_ptr<ScatterOverlay>> out;
  std::erase_if(cell.scatter_overlays, [&](const std::weak_ptr<plot::DrawInPlot>& weak) {
    const auto overlay = weak.lock();
    if (!overlay || overlay->parent() != &cell) return true;
    out.push_back(std::static_pointer_cast<ScatterOverlay>(overlay));  // none but overlays join
    return false;
  });
  return out;
}

std::shared_ptr<plot::PlotSeries> scatter_on(const PlotCell& cell, std::uint64_t id) {
  for (const auto& child : cell.children()) {
    auto series = std::dynamic_pointer_cast<plot::PlotSeries>(child);
    if (series && series->uid() == id && series->kind() == plot::ItemKind::Scatter) return series;
  }
  return nullptr;
}

Rgba to_raster_colour(const plot::Rgba& c) {
  const auto channel = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
  return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

}  // namespace

ScatterOverlay::ScatterOverlay(std::uint64_t id)
    : plot::DrawInPlot("##scatter_raster"), scatter_id(id) {
  image = add<plot::DrawImage>("##scatter_raster_image");
  image->texture = gui::Texture::create();
}

std::optional<ScatterCell> snapshot_scatters(const PlotCell& cell) {
  ScatterCell out;
  out.plot_id = cell.uid();
  bool any = false;
  if (const auto& layout = cell.layout()) {
    out.width_px = layout->plot_area.width();
    out.height_px = layout->plot_area.height();
  }
  const auto& state = cell.plot_state();
  const auto x = usable_range(state.axis(plot::AxisSlot::X1));
  const auto view = [&](plot::AxisSlot y_slot) -> std::optional<Extent> {
    const auto y = usable_range(state.axis(y_slot));
    if (!x || !y) return std::nullopt;
    return Extent{x->first, x->second, y->first, y->second};
  };
  out.view_y1 = view(plot::AxisSlot::Y1);
  out.view_y2 = view(plot::AxisSlot::Y2);
  for (const auto& series : cell.series_items()) {
    if (series->kind() != plot::ItemKind::Scatter) continue;
    any = true;
    auto points = full_resolution_points(*series);
    if (!points) continue;
    const plot::Rgba c =
        series->drawn_style() ? series->drawn_style()->color : series->color.value_or(plot::Rgba{});
    out.scatters.push_back({series->uid(), std::move(points), series->y_axis == plot::AxisSlot::Y2,
                            to_raster_colour(c),
                            marker_radius(series->marker_size.value_or(scatter_marker_size()))});
  }
  if (!any) return std::nullopt;
  return out;
}

std::vector<RenderedOverlay> render_overlays(const ScatterCell& cell) {
  std::vector<RenderedOverlay> out;
  for (const auto& scatter : cell.scatters) {
    const auto& view = scatter.on_y2 ? cell.view_y2 : cell.view_y1;
    if (!view) continue;
    const auto layout = overlay_layout(cell.width_px, cell.height_px, *view);
    if (!layout) continue;
    out.push_back({scatter.id,
                   rasterize(scatter.points->x(), scatter.points->y(), layout->quad, layout->width,
                             layout->height, scatter.radius, scatter.colour),
                   layout->quad, *view, scatter.on_y2});
  }
  return out;
}

void apply_overlays(PlotCell& cell, const std::set<std::uint64_t>& with_data,
                    std::vector<RenderedOverlay> rendered) {
  for (const auto& overlay : overlays_of(cell)) {
    if (!with_data.contains(overlay->scatter_id) || !scatter_on(cell, overlay->scatter_id))
      overlay->remove();
  }
  for (RenderedOverlay& r : rendered) {
    const auto scatter = scatter_on(cell, r.scatter_id);
    if (!scatter) continue;
    std::shared_ptr<ScatterOverlay> overlay;
    for (const auto& o : overlays_of(cell)) {
      if (o->scatter_id == r.scatter_id) overlay = o;
    }
    if (!overlay) overlay = std::make_shared<ScatterOverlay>(r.scatter_id);
    gui::Image image;
    image.width = r.image.width;
    image.height = r.image.height;
    image.rgba = std::move(r.image.pixels);
    overlay->image->texture->set_image(std::move(image));
    overlay->image->pmin = {r.quad.x_min, r.quad.y_min};
    overlay->image->pmax = {r.quad.x_max, r.quad.y_max};
    overlay->y_axis = r.on_y2 ? plot::AxisSlot::Y2 : plot::AxisSlot::Y1;
    overlay->rendered_view = r.view;
    // Directly before its scatter, so that the scatter's markers draw over it.
    if (!overlay->parent()) {
      cell.attach_before(overlay, *scatter);
      cell.scatter_overlays.push_back(overlay);
    } else {
      const auto& children = cell.children();
      const auto at = [&](const gui::Item& item) {
        return static_cast<std::size_t>(
            std::find_if(children.begin(), children.end(),
                         [&](const auto& c) { return c.get() == &item; }) -
            children.begin());
      };
      const std::size_t o = at(*overlay), s = at(*scatter);
      if (o + 1 != s) overlay->move_to(o < s ? s - 1 : s);
    }
  }
  sync_overlays(cell);
}

void sync_overlays(PlotCell& cell) {
  const auto& state = cell.plot_state();
  const auto& x = state.axis(plot::AxisSlot::X1);
  for (const auto& overlay : overlays_of(cell)) {
    const auto scatter = scatter_on(cell, overlay->scatter_id);
    const auto& y = state.axis(overlay->y_axis);
    const bool shown = scatter && scatter->show() && scatter->enabled() &&
                       !too_magnified(overlay->rendered_view, x.max() - x.min(), y.max() - y.min());
    if (overlay->show() != shown) overlay->set_show(shown);
  }
}

ScatterRefresher& ScatterRefresher::instance() {
  static ScatterRefresher refresher;
  return refresher;
}

void ScatterRefresher::refresh(
    const std::vector<ScatterCell>& cells, bool final,
    const std::function<void(const ScatterCell&, std::vector<RenderedOverlay>)>& apply) {
  {
    std::lock_guard lock(throttle_mutex_);
    if (!throttle_.should_run(final, clock_.now())) return;
  }
  std::lock_guard lock(mutex_);
  const double start = clock_.now();
  for (const ScatterCell& cell : cells) {
    try {
      apply(cell, render_overlays(cell));
    } catch (const std::exception& e) {
      core::error_logger().error(std::string("Scatter raster refresh failed: ") + e.what());
    }
  }
  std::lock_guard throttle(throttle_mutex_);
  throttle_.ran(start, clock_.now());
}

}  // namespace trazzo::plotting::downsampling
