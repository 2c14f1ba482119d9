#include "export/snapshot.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <span>
#include <utility>

#include <imgui.h>

#include "document/model.hpp"
#include "gui/containers.hpp"
#include "gui/viewport.hpp"
#include "gui/window.hpp"
#include "plot/draw_in_plot.hpp"
#include "plot/plot_space.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/annotations/drag_lines.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/tab_downsampling/scatter_overlays.hpp"

namespace trazzo::exporting {

namespace {

// The themes in effect for an item, applied as its drawing applies them: the viewport's,
// then each ancestor's from the outermost down, then the item's own.
class EffectiveTheme {
 public:
  EffectiveTheme(const gui::Item& item, const gui::Viewport& viewport) {
    std::vector<const gui::Item*> chain;
    for (const gui::Item* node = &item; node; node = node->parent()) chain.push_back(node);
    scopes_.emplace_back(viewport.theme.get());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      scopes_.emplace_back((*it)->theme.get());
  }

 private:
  std::deque<gui::ThemeScope> scopes_;
};

Rgba style_colour(ImGuiCol role) {
  const ImVec4& c = ImGui::GetStyleColorVec4(role);
  const auto byte = [](float v) { return static_cast<int>(std::nearbyint(v * 255.0)); };
  return {byte(c.x), byte(c.y), byte(c.z), byte(c.w)};
}

double fill_alpha_in_effect() {
  if (auto v = gui::current_plot_style(plot::kStyleFillAlpha)) {
    if (const float* f = std::get_if<float>(&*v)) return *f;
  }
  return 0.25;
}

void for_each_descendant(const gui::Item& item,
                         const std::function<void(const gui::Item&)>& visit) {
  for (const auto& child : item.children()) {
    visit(*child);
    for_each_descendant(*child, visit);
  }
}

TableSnapshot snapshot_table(const gui::Table& table, const gui::Viewport& viewport) {
  EffectiveTheme theme(table, viewport);
  TableSnapshot t;
  const gui::Rect& r = table.state().rect;
  t.pos = {r.min.x, r.min.y};
  t.width = r.max.x - r.min.x;
  if (table.header) {
    for (const auto& column : table.columns)
      t.headers.emplace_back(plot::visible_label(column.label));
  }
  for (const auto& child : table.children()) {
    if (!dynamic_cast<const gui::TableRow*>(child.get()) || !child->show()) continue;
    auto& row = t.rows.emplace_back();
    for (const auto& cell : child->children()) row.push_back(table_cell_text(*cell));
  }
  const ImVec2 pad = ImGui::GetStyle().CellPadding;
  t.cell_padding = {pad.x, pad.y};
  t.header_bg = style_colour(ImGuiCol_TableHeaderBg);
  t.row_bg = style_colour(ImGuiCol_TableRowBg);
  t.row_bg_alt = style_colour(ImGuiCol_TableRowBgAlt);
  t.text = style_colour(ImGuiCol_Text);
  t.border_strong = style_colour(ImGuiCol_TableBorderStrong);
  t.border_light = style_colour(ImGuiCol_TableBorderLight);
  return t;
}

// A drawing as the export draws it; none for the kinds it leaves out (images, buttons).
std::optional<Drawing> drawing_of(const gui::Item& item) {
  using Kind = Drawing::Kind;
  Drawing d;
  const auto shape = [&d](Kind kind, const char* type_name, std::vector<Point> points, Rgba color,
                          double thickness) {
    d.kind = kind;
    d.type_name = type_name;
    d.points = std::move(points);
    d.color = color;
    d.thickness = thickness;
  };
  if (const auto* line = dynamic_cast<const plot::DrawLine*>(&item)) {
    shape(Kind::line, "DrawLine", {line->p1, line->p2}, line->color, line->thickness);
  } else if (const auto* drag = dynamic_cast<const plotting::DragLine*>(&item)) {
    const plotting::LineSegment& line = drag->drawn_line();
    shape(Kind::line, "DrawLine", {line.p1, line.p2}, line.color, line.thickness);
  } else if (const auto* rect = dynamic_cast<const plot::DrawRect*>(&item)) {
    shape(Kind::rect, "DrawRect", {rect->pmin, rect->pmax}, rect->color, rect->thickness);
    d.fill = rect->fill;
    d.rounding = rect->rounding;
  } else if (const auto* circle = dynamic_cast<const plot::DrawCircle*>(&item)) {
    shape(Kind::circle, "DrawCircle", {circle->center}, circle->color, circle->thickness);
    d.fill = circle->fill;
    d.radius = circle->radius;
  } else if (const auto* polyline = dynamic_cast<const plot::DrawPolyline*>(&item)) {
    shape(Kind::polyline, "DrawPolyline", polyline->points, polyline->color, polyline->thickness);
    d.closed = polyline->closed;
  } else if (const auto* polygon = dynamic_cast<const plot::DrawPolygon*>(&item)) {
    shape(Kind::polygon, "DrawPolygon", polygon->points, polygon->color, polygon->thickness);
    d.fill = polygon->fill;
  } else if (const auto* text = dynamic_cast<const plot::DrawText*>(&item)) {
    shape(Kind::text, "DrawText", {text->pos}, text->color, 0.0);
    d.text = text->display_label();
  } else {
    return std::nullopt;
  }
  return d;
}

// The shown drawings under `item` in drawing order, containers walked whole (markup items draw
// their lines and labels through drawings of their own).
void add_drawings(const gui::Item& item, std::vector<Drawing>& out) {
  for (const auto& child : item.children()) {
    if (!child->show()) continue;
    if (auto d = drawing_of(*child)) out.push_back(std::move(*d));
    add_drawings(*child, out);
  }
}

// An in-plot drawing group; none for the raster a dense scatter shows on screen, which the
// export draws from the scatter's data instead.
std::optional<DrawingGroup> drawing_group(const plot::DrawInPlot& group, std::size_t items_before) {
  if (dynamic_cast<const plotting::downsampling::ScatterOverlay*>(&group)) return std::nullopt;
  DrawingGroup g;
  g.after_items = items_before;
  g.x_axis = group.x_axis;
  g.y_axis = group.y_axis;
  if (auto v = gui::current_plot_style(plot::kStyleLineWeight)) {
    if (const float* f = std::get_if<float>(&*v)) g.line_weight = *f;
  }
  g.global_scale = ImGui::GetIO().FontGlobalScale;
  add_drawings(group, g.drawings);
  return g;
}

bool window_visible(const gui::Item* window) {
  return window && window->show() && window->state().visible;
}

using document::live_document;

// The cells of the tab that its record's grid shows: the first rows x columns of its cells.
std::span<const std::shared_ptr<plotting::PlotCell>> shown_cells_of(
    const plotting::PlotTab& subplot) {
  // Asking for the cells makes those of a tab not drawn yet, each with its record.
  const std::span<const std::shared_ptr<plotting::PlotCell>> cells = subplot.plot_list();
  const document::Grid& grid = *live_document().tab(subplot.record_uid()).grid;
  return cells.first(std::min(static_cast<std::size_t>(grid.rows) * grid.cols, cells.size()));
}

// What a cell's record owns of its drawing: its title, its axis labels and its legend.
void take_record_view(const document::Cell& record, plot::PlotSetup& setup) {
  setup.title = document::title_of(record);
  constexpr std::pair<document::Axis, plot::AxisSlot> labelled[] = {
      {document::Axis::x, plot::AxisSlot::X1},
      {document::Axis::y1, plot::AxisSlot::Y1},
      {document::Axis::y2, plot::AxisSlot::Y2}};
  for (const auto& [axis, slot] : labelled)
    setup.axes[static_cast<std::size_t>(slot)].label = document::axis_label(record, axis);
  setup.no_legend = !document::legend_visible(record);
  const document::LegendOptions legend = document::legend_options(record);
  setup.legend = {legend.location, legend.outside, legend.horizontal, legend.sorted};
}

}  // namespace

std::string table_cell_text(const gui::Item& cell) {
  if (!cell.children().empty()) return {};
  return std::string(cell.display_label());
}

std::optional<CellSnapshot> snapshot_plot(const plot::Plot& plot, const gui::Viewport& viewport) {
  const auto& layout = plot.layout();
  if (!layout) return std::nullopt;
  EffectiveTheme theme(plot, viewport);
  CellSnapshot cell;
  cell.setup = plot.plot_state().setup(layout->frame, layout->plot_area, false);
  cell.setup.style = layout->style;  // the themed style with the padding in effect
  cell.fill_alpha = fill_alpha_in_effect();
  const auto& raster = plotting::raster::LineRaster::instance();
  std::size_t palette_index = 0;
  for (const auto& child : plot.children()) {
    if (const auto* series = dynamic_cast<const plot::PlotSeries*>(child.get())) {
      plot::PlotItem item = series->description(palette_index++);
      // A series frozen into the cell's image keeps its data aside; draw what it shows.
      if (auto data = raster.series_xy(*series)) item.data = std::move(data);
      cell.full_points.push_back(item.kind == plot::ItemKind::Scatter
                                     ? plotting::full_resolution_points(*series)
                                     : nullptr);
      cell.items.push_back(std::move(item));
    } else if (const auto* group = dynamic_cast<const plot::DrawInPlot*>(child.get());
               group && group->show()) {
      if (auto g = drawing_group(*group, cell.items.size())) cell.drawings.push_back(std::move(*g));
    } else if (const auto* note = dynamic_cast<const plot::PlotAnnotation*>(child.get());
               note && note->show()) {
      cell.annotations.push_back(note->annotation(*layout));
    }
  }
  return cell;
}

SubplotSnapshot take_snapshot(const plotting::PlotTab& subplot, const gui::Viewport& viewport) {
  SubplotSnapshot s;
  s.global_scale = static_cast<double>(viewport.dpi()) * viewport.scale();
  s.font = interface_font_metrics();
  auto& grid = const_cast<plotting::PlotTab&>(subplot).subplots();
  const gui::Rect& r = grid.state().rect;
  s.crop = {std::trunc(r.min.x), std::trunc(r.min.y),
            std::trunc(r.min.x) + std::trunc(r.max.x - r.min.x),
            std::trunc(r.min.y) + std::trunc(r.max.y - r.min.y)};
  s.grid_origin = {r.min.x, r.min.y};
  {
    EffectiveTheme theme(grid, viewport);
    // A child window is see-through unless its theme fills it: the window behind shows.
    const Rgba child = style_colour(ImGuiCol_ChildBg);
    s.background = child.a ? child : style_colour(ImGuiCol_WindowBg);
    s.grid_frame_bg = plot::PlotStyle{}.frame_bg;
    if (auto c = gui::current_plot_color(plot::kColorFrameBg)) {
      s.grid_frame_bg = {static_cast<int>(std::nearbyint(c->x * 255.0)),
                         static_cast<int>(std::nearbyint(c->y * 255.0)),
                         static_cast<int>(std::nearbyint(c->z * 255.0)),
                         static_cast<int>(std::nearbyint(c->w * 255.0))};
    }
    s.frame_rounding = ImGui::GetStyle().FrameRounding;
  }
  // The drawn content comes from the items; what the live document owns, from the records.
  const auto cells = shown_cells_of(subplot);
  for (const auto& cell : cells) {
    if (!cell->show()) continue;
    if (auto snap = snapshot_plot(*cell, viewport)) {
      take_record_view(live_document().cell(cell->record_uid()), snap->setup);
      s.cells.push_back(std::move(*snap));
    }
  }
  for (const auto& cell : cells) {
    if (!cell->show()) continue;
    // The module's windows (the FFT spectrum) first, then the results table window, as the
    // screen stacks them.
    const auto& host = plotting::analysis_host(*cell);
    auto windows = host.module_windows();
    windows.push_back(host.stats_overlay());
    for (const auto& window : windows) {
      if (!window_visible(window.get())) continue;
      for_each_descendant(*window, [&](const gui::Item& item) {
        if (const auto* plot = dynamic_cast<const plot::Plot*>(&item)) {
          if (auto snap = snapshot_plot(*plot, viewport))
            s.overlay_plots.push_back(std::move(*snap));
        } else if (const auto* table = dynamic_cast<const gui::Table*>(&item);
                   table && table->show()) {
          s.overlay_tables.push_back(snapshot_table(*table, viewport));
        }
      });
    }
  }
  return s;
}

}  // namespace trazzo::exporting
