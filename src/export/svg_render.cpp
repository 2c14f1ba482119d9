#include "export/svg_render.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <type_traits>
#include <variant>

#include "core/logging.hpp"
#include "plot/item_geometry.hpp"
#include "plot/plot_space.hpp"

namespace trazzo::exporting {

namespace {

using plot::AxisSlot;
using plot::ItemKind;

void emit(SvgWriter& svg, const plot::DrawList& list) {
  for (const plot::Primitive& prim : list.items()) {
    std::visit(
        [&svg](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, plot::LinePrim>) {
            svg.line(p.a.x, p.a.y, p.b.x, p.b.y, p.color, p.thickness);
          } else if constexpr (std::is_same_v<T, plot::PolylinePrim>) {
            std::string d;
            for (std::size_t i = 0; i < p.points.size(); ++i) {
              d += i == 0 ? "M" : (i == 1 ? "L" : " ");
              append_vertex(d, p.points[i].x - svg.ox(), p.points[i].y - svg.oy());
            }
            if (p.points.size() == 1) d += "h0.01";
            svg.path(d, p.color, p.thickness);
          } else if constexpr (std::is_same_v<T, plot::CirclePrim>) {
            if (p.fill.a == 0 && (p.outline.a == 0 || p.thickness <= 0)) return;
            std::string e = "<circle cx=\"";
            append_number(e, p.center.x - svg.ox());
            e += "\" cy=\"";
            append_number(e, p.center.y - svg.oy());
            e += "\" r=\"";
            append_number(e, p.radius);
            e += "\" ";
            e += p.fill.a ? paint(p.fill) : std::string("fill=\"none\"");
            if (p.outline.a && p.thickness > 0) {
              e += ' ' + paint(p.outline, "stroke") + " stroke-width=\"";
              append_number(e, p.thickness);
              e += '"';
            }
            e += "/>";
            svg.add(std::move(e));
          } else if constexpr (std::is_same_v<T, plot::FilledRectPrim>) {
            svg.rect_filled(p.rect.x0, p.rect.y0, p.rect.x1, p.rect.y1, p.color, p.rounding);
          } else if constexpr (std::is_same_v<T, plot::OutlineRectPrim>) {
            svg.rect_outline(p.rect.x0, p.rect.y0, p.rect.x1, p.rect.y1, p.color, p.thickness,
                             p.rounding);
          } else if constexpr (std::is_same_v<T, plot::PolygonPrim>) {
            svg.polygon(p.points, p.color);
          } else if constexpr (std::is_same_v<T, plot::TextPrim>) {
            if (p.vertical) {
              svg.text_vertical(p.pos.x, p.pos.y, p.text, p.color);
            } else {
              svg.text(p.pos.x, p.pos.y, p.text, p.color);
            }
          } else if constexpr (std::is_same_v<T, plot::ClipPushPrim>) {
            svg.clip(p.rect.x0, p.rect.y0, p.rect.x1, p.rect.y1);
          } else if constexpr (std::is_same_v<T, plot::ClipPopPrim>) {
            svg.end();
          }
        },
        prim);
  }
}

const char* type_name(ItemKind kind) {
  switch (kind) {
    case ItemKind::Line:
      return "PlotLine";
    case ItemKind::Stairs:
      return "PlotStairs";
    case ItemKind::Scatter:
      return "PlotScatter";
    case ItemKind::ShadedLine:
      return "PlotShadedLine";
    case ItemKind::InfLines:
      return "PlotInfLines";
  }
  return "PlotItem";
}

// One path for the whole series, one subpath per run of finite points; a lone point gets a
// tiny segment so that it still shows.
void draw_line(SvgWriter& svg, const plot::PlotSpace& space, const plot::PlotItem& item) {
  const plot::SeriesData& d = *item.data;
  const plot::PolylineRuns runs =
      plot::line_runs(space.x, space.y, d.x, d.y,
                      item.kind == ItemKind::Stairs ? item.stairs : plot::StairsMode::None);
  std::string path;
  path.reserve(runs.points.size() * 16);
  for (std::size_t r = 0; r < runs.run_count(); ++r) {
    const auto run = runs.run(r);
    for (std::size_t i = 0; i < run.size(); ++i) {
      path += i == 0 ? "M" : (i == 1 ? "L" : " ");
      append_vertex(path, run[i].x - svg.ox(), run[i].y - svg.oy());
    }
    if (run.size() == 1) path += "h0.01";
  }
  svg.path(path, item.color, item.line_weight);
}

// Closed outlines of the band, filled, one path.
void draw_band(SvgWriter& svg, const plot::PlotSpace& space, const plot::PlotItem& item,
               double fill_alpha) {
  const plot::SeriesData& d = *item.data;
  const Rgba fill = item.fill.value_or(plot::alpha_mul(item.color, fill_alpha));
  std::string path;
  for (const auto& ring : plot::band_outlines(space.x, space.y, d.x, d.y, d.y2)) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
      path += i == 0 ? "M" : (i == 1 ? "L" : " ");
      append_vertex(path, ring[i].x - svg.ox(), ring[i].y - svg.oy());
    }
    path += 'Z';
  }
  // A transparent fill is still written as a colour; crossing edges fill both lobes.
  if (!path.empty())
    svg.add("<path d=\"" + path + "\" " + paint(fill) + " fill-rule=\"nonzero\" stroke=\"none\"/>");
}

// One marker shape among the definitions, referenced once per distinct marker position of
// `full` (every point of the series), or of the item's data where there is none.
void draw_scatter(SvgWriter& svg, const plot::PlotSpace& space, const plot::PlotItem& item,
                  const data::downsample::XYData* full, const plot::Rect& area) {
  const plot::SeriesData& d = *item.data;
  const std::vector<Point> centres =
      full ? plot::scatter_markers(space.x, space.y, full->x(), full->y(), area, item.marker_size)
           : plot::scatter_markers(space.x, space.y, d.x, d.y, area, item.marker_size);
  if (centres.empty()) return;
  std::string id = "m";
  id += std::to_string(svg.next_marker_id());
  const Rgba fill = item.fill.value_or(item.color);
  std::string def = "<circle id=\"" + id + "\" r=\"";
  append_number(def, item.marker_size);
  def += "\" " + (fill.a ? paint(fill) : std::string("fill=\"none\"")) + ' ' +
         (item.color.a ? paint(item.color, "stroke") : std::string("stroke=\"none\"")) +
         " stroke-width=\"";
  append_number(def, item.line_weight);
  def += "\"/>";
  svg.add_def(std::move(def));
  std::string group = "<g>";
  for (const Point& c : centres) {
    group += "<use href=\"#" + id + "\" x=\"";
    append_fixed(group, c.x - svg.ox(), 2);
    group += "\" y=\"";
    append_fixed(group, c.y - svg.oy(), 2);
    group += "\"/>";
  }
  group += "</g>";
  svg.add(std::move(group));
}

void draw_item(SvgWriter& svg, const plot::PlotLayout& layout, const plot::PlotItem& item,
               const data::downsample::XYData* full_points, double fill_alpha) {
  if (!item.show || !item.enabled || !item.data) return;
  const plot::PlotSpace space = plot::plot_space(layout, item.x_axis, item.y_axis);
  switch (item.kind) {
    case ItemKind::Line:
    case ItemKind::Stairs:
      draw_line(svg, space, item);
      break;
    case ItemKind::ShadedLine:
      draw_band(svg, space, item, fill_alpha);
      break;
    case ItemKind::Scatter:
      draw_scatter(svg, space, item, full_points, layout.plot_area);
      break;
    case ItemKind::InfLines: {
      const plot::AxisMapping& axis = item.horizontal ? space.y : space.x;
      for (const auto& [a, b] :
           plot::inf_lines(axis, item.data->x, item.horizontal, layout.plot_area)) {
        svg.line(a.x, a.y, b.x, b.y, item.color, item.line_weight, 0.0);
      }
      break;
    }
  }
}

void point_text(std::string& d, const SvgWriter& svg, Point p) {
  append_number(d, p.x - svg.ox());
  d += ',';
  append_number(d, p.y - svg.oy());
}

void draw_group(SvgWriter& svg, const plot::PlotLayout& layout, const DrawingGroup& group) {
  const plot::PlotSpace space =
      plot::plot_space(layout, group.x_axis, group.y_axis, group.line_weight, group.global_scale);
  for (const Drawing& drawing : group.drawings) {
    try {
      draw_drawing(svg, space, drawing);
    } catch (const std::exception& e) {
      core::get_logger("ERROR").error("[svg] {}: {}", drawing.type_name, e.what());
    }
  }
}

}  // namespace

void draw_drawing(SvgWriter& svg, const plot::PlotSpace& space, const Drawing& d) {
  using Kind = Drawing::Kind;
  const auto pt = [&](std::size_t i) { return space.to_px(d.points.at(i)); };
  switch (d.kind) {
    case Kind::line: {
      const Point a = pt(0), b = pt(1);
      svg.line(a.x, a.y, b.x, b.y, d.color, space.thickness_px(d.thickness), 0.0);
      break;
    }
    case Kind::rect: {
      const Point a = pt(0), b = pt(1);
      const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y),
                   y1 = std::max(a.y, b.y);
      if (d.fill.a) svg.rect_filled(x0, y0, x1, y1, d.fill, d.rounding);
      if (d.color.a)
        svg.rect_outline(x0, y0, x1, y1, d.color, space.thickness_px(d.thickness), d.rounding);
      break;
    }
    case Kind::circle: {
      const Point c = pt(0);
      std::string e = "<circle cx=\"";
      append_number(e, c.x - svg.ox());
      e += "\" cy=\"";
      append_number(e, c.y - svg.oy());
      e += "\" r=\"";
      append_number(e, space.radius_px(d.radius));
      e += "\" ";
      e += d.fill.a ? paint(d.fill) : std::string("fill=\"none\"");
      if (d.color.a) {
        e += ' ' + paint(d.color, "stroke") + " stroke-width=\"";
        append_number(e, space.thickness_px(d.thickness));
        e += '"';
      }
      e += "/>";
      svg.add(std::move(e));
      break;
    }
    case Kind::polyline:
    case Kind::polygon: {
      if (d.points.size() < 2) break;
      std::string path = "M";
      for (std::size_t i = 0; i < d.points.size(); ++i) {
        if (i) path += 'L';
        point_text(path, svg, pt(i));
      }
      const bool polygon = d.kind == Kind::polygon;
      if (d.closed || polygon) path += 'Z';
      svg.path(path, d.color, space.thickness_px(d.thickness), polygon ? &d.fill : nullptr);
      break;
    }
    case Kind::text: {
      const Point p = pt(0);
      svg.text(p.x, p.y, d.text, d.color);
      break;
    }
  }
}

void draw_cell(SvgWriter& svg, const CellSnapshot& cell) {
  const plot::PlotLayout layout = plot::layout_plot(cell.setup, svg.font());
  const std::vector<plot::LegendEntry> legend = plot::legend_entries(cell.items, cell.fill_alpha);
  const plot::PlotDecorations decorations =
      plot::draw_decorations(cell.setup, layout, legend, svg.font());
  emit(svg, decorations.under_items);
  const plot::Rect& area = layout.plot_area;
  svg.clip(area.x0, area.y0, area.x1, area.y1);
  // Series and drawing groups in the plot's child order; one that fails costs only itself.
  auto group = cell.drawings.begin();
  const auto draw_groups_up_to = [&](std::size_t items_drawn) {
    for (; group != cell.drawings.end() && group->after_items <= items_drawn; ++group) {
      try {
        draw_group(svg, layout, *group);
      } catch (const std::exception& e) {
        core::get_logger("ERROR").error("[svg] DrawInPlot: {}", e.what());
      }
    }
  };
  for (std::size_t i = 0; i < cell.items.size(); ++i) {
    draw_groups_up_to(i);
    try {
      const auto* full = i < cell.full_points.size() ? cell.full_points[i].get() : nullptr;
      draw_item(svg, layout, cell.items[i], full, cell.fill_alpha);
    } catch (const std::exception& e) {
      core::get_logger("ERROR").error("[svg] {}: {}", type_name(cell.items[i].kind), e.what());
    }
  }
  draw_groups_up_to(cell.items.size());
  svg.end();
  emit(svg, decorations.over_items);
  plot::DrawList annotations;
  plot::draw_annotations(cell.annotations, layout.style.annotation_padding, layout.style.inlay_text,
                         area, svg.font(), annotations);
  emit(svg, annotations);
  emit(svg, decorations.on_top);
}

void draw_table(SvgWriter& svg, const TableSnapshot& t) {
  if (t.headers.empty() && t.rows.empty()) return;
  std::size_t ncols = t.headers.size();
  for (const auto& row : t.rows) ncols = std::max(ncols, row.size());
  const auto cell_text = [](const std::vector<std::string>& row,
                            std::size_t c) -> std::string_view {
    return c < row.size() ? std::string_view(row[c]) : std::string_view();
  };
  const double pad_x = t.cell_padding.x, pad_y = t.cell_padding.y;
  std::vector<double> col_x;
  double x = t.pos.x;
  for (std::size_t c = 0; c < ncols; ++c) {
    double widest = svg.font().width(cell_text(t.headers, c));
    for (const auto& row : t.rows) widest = std::max(widest, svg.font().width(cell_text(row, c)));
    col_x.push_back(x);
    x += widest + 2 * pad_x + 1;  // one pixel of border between columns
  }
  const bool header = !t.headers.empty();
  const double row_h = svg.font().line_height() + 2 * pad_y;
  const std::size_t n_rows = t.rows.size() + (header ? 1 : 0);
  const double right = t.pos.x + t.width;
  const double bottom = t.pos.y + static_cast<double>(n_rows) * row_h;
  const auto row_top = [&](std::size_t i) {
    return t.pos.y + static_cast<double>(i + (header ? 1 : 0)) * row_h;
  };

  if (header) svg.rect_filled(t.pos.x, t.pos.y, right, t.pos.y + row_h, t.header_bg);
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    svg.rect_filled(t.pos.x, row_top(i), right, row_top(i) + row_h,
                    i % 2 == 0 ? t.row_bg : t.row_bg_alt);
  }
  for (std::size_t c = 0; c < ncols; ++c) {
    if (header) svg.text(col_x[c] + pad_x, t.pos.y + pad_y, cell_text(t.headers, c), t.text);
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
      svg.text(col_x[c] + pad_x, row_top(i) + pad_y, cell_text(t.rows[i], c), t.text);
    }
  }
  for (std::size_t i = 1; i < n_rows; ++i) {
    const double y = t.pos.y + static_cast<double>(i) * row_h - 1;
    svg.line(t.pos.x, y, right - 1, y, header && i == 1 ? t.border_strong : t.border_light);
  }
  for (std::size_t c = 1; c < ncols; ++c)
    svg.line(col_x[c] - 1, t.pos.y, col_x[c] - 1, bottom - 1, t.border_light);
  svg.rect_outline(t.pos.x, t.pos.y, right, bottom, t.border_strong);
}

std::string render_document(const SubplotSnapshot& s, bool embed_font) {
  SvgWriter svg(s.crop.x0, s.crop.y0, s.font);
  const auto start = std::chrono::steady_clock::now();
  svg.rect_filled(s.crop.x0, s.crop.y0, s.crop.x1, s.crop.y1, s.background);
  svg.rect_filled(s.grid_origin.x, s.grid_origin.y, s.crop.x1, s.crop.y1, s.grid_frame_bg,
                  s.frame_rounding);
  for (const CellSnapshot& cell : s.cells) draw_cell(svg, cell);
  // Floating windows above every cell; one that fails costs only itself.
  const auto guarded = [](const char* kind, const auto& draw) {
    try {
      draw();
    } catch (const std::exception& e) {
      core::get_logger("ERROR").error("[svg] overlay {}: {}", kind, e.what());
    }
  };
  for (const CellSnapshot& plot : s.overlay_plots) guarded("plot", [&] { draw_cell(svg, plot); });
  for (const TableSnapshot& table : s.overlay_tables)
    guarded("table", [&] { draw_table(svg, table); });
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  core::get_logger("DEBUG").info("[svg] rendered {} plot(s) in {:.0f} ms", s.cells.size(), ms);
  return svg.document(s.crop.width(), s.crop.height(), s.global_scale, embed_font);
}

}  // namespace trazzo::exporting
