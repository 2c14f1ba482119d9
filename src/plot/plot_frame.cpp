#include "plot/plot_frame.hpp"

#include <algorithm>
#include <numeric>

namespace trazzo::plot {

namespace {

// Tag boxes: text plus the annotation padding on each side.
Size tag_box(const AxisTagMark& tag, const TextMeasurer& font, Point pad) {
  const Size text = font.size_of(tag.text);
  return {text.w + 2 * pad.x, text.h + 2 * pad.y};
}

// Whether a tick label spanning lo..hi along its axis runs into one of the axis's tags, which
// it gives way to: the tag names the line the user put there.
bool under_a_tag(const LaidOutAxis& axis, double lo, double hi, const TextMeasurer& font,
                 Point pad) {
  for (const AxisTagMark& tag : axis.tags) {
    if (!axis.mapping.contains(tag.coord)) continue;
    const Size box = tag_box(tag, font, pad);
    const double pix = round_half_even(axis.mapping.to_px(tag.coord));
    const double half = 0.5 * (axis.vertical ? box.h : box.w);
    if (lo < pix + half && pix - half < hi) return true;
  }
  return false;
}

LaidOutAxis make_axis(AxisSlot slot, const AxisSetup& setup, const Rect& plot_area) {
  LaidOutAxis axis;
  axis.slot = slot;
  axis.vertical = is_vertical(slot);
  axis.opposite = setup.opposite;
  axis.mapping =
      make_axis_mapping(setup.min, setup.max, setup.scale, axis.vertical, setup.invert, plot_area);
  axis.label = visible_label(setup.label);
  axis.has_label = !axis.label.empty() && !setup.no_label;
  axis.has_tick_labels = !setup.no_tick_labels;
  axis.has_tick_marks = !setup.no_tick_marks;
  axis.has_grid = !setup.no_gridlines;
  axis.foreground_grid = setup.foreground_grid;
  for (const AxisTagMark& tag : setup.tags) {
    if (tag.show) axis.tags.push_back(tag);
  }
  return axis;
}

// Stacks the axes of one direction outward from the plot area, each side on its own.
void place_datums(std::vector<LaidOutAxis*> axes, bool vertical, const Rect& r,
                  const PlotStyle& style, double line_height) {
  const double pad = vertical ? style.label_padding.x : style.label_padding.y;
  const double tick = vertical ? style.minor_tick_len.y : style.minor_tick_len.x;
  std::array<double, 2> next =
      vertical ? std::array<double, 2>{r.x0, r.x1} : std::array<double, 2>{r.y1, r.y0};
  for (LaidOutAxis* axis : axes) {
    double& side = next[axis->opposite ? 1 : 0];
    axis->datum = side;
    double ext = 0.0;
    if (axis->has_tick_labels) {
      if (vertical) {
        ext += axis->ticks.max_size.w + pad;
      } else {
        const double time_extra = axis->mapping.scale == AxisScale::Time ? line_height + pad : 0.0;
        ext += std::max(line_height, axis->ticks.max_size.h) + pad + time_extra;
      }
    }
    if (axis->has_label) ext += line_height + pad;
    ext += tick + pad;
    axis->extent = ext;
    // Near side: X axes go down, Y axes go left; the opposite side the other way.
    const bool grows_positive = vertical == axis->opposite;
    side = grows_positive ? axis->datum + ext : axis->datum - ext;
  }
}

std::vector<LaidOutAxis*> axes_of(PlotLayout& layout, bool vertical) {
  std::vector<LaidOutAxis*> out;
  for (auto& axis : layout.axes) {
    if (axis && axis->vertical == vertical) out.push_back(&*axis);
  }
  return out;
}

}  // namespace

Rect LaidOutAxis::region(const Rect& r) const {
  if (vertical)
    return opposite ? Rect{datum, r.y0, datum + extent, r.y1}
                    : Rect{datum - extent, r.y0, datum, r.y1};
  return opposite ? Rect{r.x0, datum - extent, r.x1, datum}
                  : Rect{r.x0, datum, r.x1, datum + extent};
}

std::optional<LegendEntry> legend_entry(std::string_view item_label, bool no_legend, bool enabled,
                                        Rgba color) {
  if (no_legend) return std::nullopt;
  std::string label = visible_label(item_label);
  if (label.empty()) return std::nullopt;
  return LegendEntry{std::move(label), color, enabled};
}

std::vector<const LaidOutAxis*> PlotLayout::x_axes() const {
  std::vector<const LaidOutAxis*> out;
  for (const auto& axis : axes) {
    if (axis && !axis->vertical) out.push_back(&*axis);
  }
  return out;
}

std::vector<const LaidOutAxis*> PlotLayout::y_axes() const {
  std::vector<const LaidOutAxis*> out;
  for (const auto& axis : axes) {
    if (axis && axis->vertical) out.push_back(&*axis);
  }
  return out;
}

PlotLayout layout_plot(const PlotSetup& setup, const TextMeasurer& font) {
  PlotLayout layout;
  layout.frame = setup.frame;
  layout.plot_area = setup.plot_area;
  layout.style = setup.style;
  if (!layout.style.plot_padding) {
    layout.style.plot_padding = setup.in_subplots ? Point{5, 5} : Point{10, 10};
  }
  const Point pad = *layout.style.plot_padding;
  layout.canvas = {setup.frame.x0 + pad.x, setup.frame.y0 + pad.y, setup.frame.x1 - pad.x,
                   setup.frame.y1 - pad.y};

  const TimeFmt tf(setup.use_iso8601, setup.use_24hour_clock, setup.use_local_time);
  const Rect& r = setup.plot_area;
  const Point ap = layout.style.annotation_padding;
  for (int i = 0; i < kAxisSlots; ++i) {
    const AxisSetup& axis_setup = setup.axes[static_cast<std::size_t>(i)];
    if (!axis_setup.enabled) continue;
    LaidOutAxis axis = make_axis(static_cast<AxisSlot>(i), axis_setup, r);
    Size reserve;
    for (const AxisTagMark& tag : axis.tags) {
      if (!axis.mapping.contains(tag.coord)) continue;
      const Size box = tag_box(tag, font, ap);
      reserve = {std::max(reserve.w, box.w), std::max(reserve.h, box.h)};
    }
    const double pixels = axis.vertical ? r.height() : r.width();
    if (pixels > 0) {
      axis.ticks = compute_ticks(axis.mapping, axis.vertical, axis_setup.custom_ticks, pixels, font,
                                 tf, reserve);
    }
    layout.axes[static_cast<std::size_t>(i)] = std::move(axis);
  }
  place_datums(axes_of(layout, false), false, r, layout.style, font.line_height());
  place_datums(axes_of(layout, true), true, r, layout.style, font.line_height());
  return layout;
}

void draw_background(const PlotLayout& layout, bool no_frame, DrawList& out) {
  const PlotStyle& s = layout.style;
  if (!no_frame) {
    out.filled_rect(layout.frame, s.frame_bg, s.frame_rounding);
    if (s.frame_border_size > 0)
      out.outline_rect(layout.frame, s.frame_border, s.frame_border_size, s.frame_rounding);
  }
  out.filled_rect(layout.plot_area, s.plot_bg);
}

void draw_border(const PlotLayout& layout, DrawList& out) {
  const PlotStyle& s = layout.style;
  if (s.plot_border_size > 0 && s.plot_border.a > 0)
    out.outline_rect(layout.plot_area, s.plot_border, s.plot_border_size);
}

void draw_grid(const PlotLayout& layout, bool foreground, DrawList& out) {
  const PlotStyle& s = layout.style;
  const Rect& r = layout.plot_area;
  const Rgba major_col = s.grid_color();
  const Rgba minor_col = alpha_mul(major_col, s.minor_alpha);
  for (const bool vertical : {false, true}) {
    for (const LaidOutAxis* axis : vertical ? layout.y_axes() : layout.x_axes()) {
      if (!axis->has_grid || axis->foreground_grid != foreground) continue;
      const auto& ticks = axis->ticks.ticks;
      const double extent = vertical ? r.height() : r.width();
      // Minor lines fade out as ticks crowd: full up to 0.1 ticks per pixel, gone at 0.2.
      const double density = static_cast<double>(ticks.size()) / std::max(1.0, extent);
      const Rgba faded = alpha_mul(minor_col, std::min(1.0, std::max(0.0, (0.2 - density) / 0.1)));
      const double major_w = vertical ? s.major_grid_size.y : s.major_grid_size.x;
      const double minor_w = vertical ? s.minor_grid_size.y : s.minor_grid_size.x;
      for (const Tick& tick : ticks) {
        const double lo = vertical ? r.y0 : r.x0;
        const double hi = vertical ? r.y1 : r.x1;
        // Vertical lines come from first-row ticks only; horizontal ones from every row.
        if (tick.pix < lo || tick.pix > hi || (!vertical && tick.level != 0)) continue;
        if (!tick.major && !(density < 0.2)) continue;
        const Point a = vertical ? Point{r.x0, tick.pix} : Point{tick.pix, r.y0};
        const Point b = vertical ? Point{r.x1, tick.pix} : Point{tick.pix, r.y1};
        if (tick.major) {
          out.line(a, b, major_col, major_w);
        } else {
          out.line(a, b, faded, minor_w);
        }
      }
    }
  }
}

void draw_tick_marks(const PlotLayout& layout, DrawList& out) {
  const PlotStyle& s = layout.style;
  const Rect& r = layout.plot_area;
  const Rgba col = s.tick_color();
  const bool render_border = s.plot_border_size > 0 && s.plot_border.a > 0;
  for (const bool vertical : {false, true}) {
    std::array<int, 2> counts{0, 0};  // axes met so far on the near and the opposite side
    for (const LaidOutAxis* axis : vertical ? layout.y_axes() : layout.x_axes()) {
      int& count = counts[axis->opposite ? 1 : 0];
      const bool aux = count > 0;
      ++count;
      if (!axis->has_tick_marks) continue;
      // Marks point into the plot area.
      const double direction = (vertical != axis->opposite) ? 1.0 : -1.0;
      const double lo = vertical ? r.y0 : r.x0;
      const double hi = vertical ? r.y1 : r.x1;
      const auto pick = [vertical](Point p) { return vertical ? p.y : p.x; };
      for (const Tick& tick : axis->ticks.ticks) {
        if (tick.level != 0 || tick.pix < lo || tick.pix > hi) continue;
        const bool big = tick.major && !aux;
        const double len = pick(big ? s.major_tick_len : s.minor_tick_len);
        const double width = pick(big ? s.major_tick_size : s.minor_tick_size);
        const double end = axis->datum + direction * len;
        if (vertical) {
          out.line({axis->datum, tick.pix}, {end, tick.pix}, col, width);
        } else {
          out.line({tick.pix, axis->datum}, {tick.pix, end}, col, width);
        }
      }
      if (aux || !render_border) {
        const double width = pick(s.minor_tick_size);
        if (vertical) {
          out.line({axis->datum, r.y0}, {axis->datum, r.y1}, col, width);
        } else {
          out.line({r.x0, axis->datum}, {r.x1, axis->datum}, col, width);
        }
      }
    }
  }
}

void draw_axis_labels(const PlotLayout& layout, const TextMeasurer& font, DrawList& out) {
  const Rect& r = layout.plot_area;
  const double line = font.line_height();
  const Point lp = layout.style.label_padding;
  const Point ap = layout.style.annotation_padding;
  const Rgba col = layout.style.axis_text;
  for (const LaidOutAxis* axis : layout.x_axes()) {
    if (axis->has_label) {
      const Size size = font.size_of(axis->label);
      const double tick_room = axis->has_tick_labels ? axis->ticks.max_size.h + lp.y : 0.0;
      const double offset = tick_room + (axis->ticks.levels - 1) * (line + lp.y) + lp.y;
      const double y = axis->opposite ? axis->datum - offset - size.h : axis->datum + offset;
      out.text({(r.x0 + r.x1) / 2 - size.w * 0.5, y}, axis->label, col);
    }
    if (!axis->has_tick_labels) continue;
    for (const Tick& tick : axis->ticks.ticks) {
      if (!tick.show_label || tick.pix < r.x0 - 1 || tick.pix > r.x1 + 1) continue;
      const double y = axis->opposite ? axis->datum - lp.y - line - tick.level * (line + lp.y)
                                      : axis->datum + lp.y + tick.level * (line + lp.y);
      double x = tick.pix - 0.5 * tick.size.w;
      // A date row's label is wider than its tick's room: one under the first or last tick
      // stays whole inside the cell rather than being cut at its edge.
      if (tick.level > 0)
        x = std::max(layout.canvas.x0, std::min(x, layout.canvas.x1 - tick.size.w));
      else if (under_a_tag(*axis, x, x + tick.size.w, font, ap))
        continue;
      out.text({x, y}, tick.label, col);
    }
  }
  for (const LaidOutAxis* axis : layout.y_axes()) {
    if (axis->has_label) {
      const Size size = font.size_of(axis->label);
      const double tick_room = axis->has_tick_labels ? axis->ticks.max_size.w + lp.x : 0.0;
      const double offset = tick_room + lp.x;
      const double x = axis->opposite ? axis->datum + offset : axis->datum - offset - size.h;
      out.vertical_text({x, (r.y0 + r.y1) / 2 + size.w * 0.5}, axis->label, col);
    }
    if (!axis->has_tick_labels) continue;
    for (const Tick& tick : axis->ticks.ticks) {
      if (!tick.show_label || tick.pix < r.y0 - 1 || tick.pix > r.y1 + 1) continue;
      const double y = tick.pix - 0.5 * tick.size.h;
      if (under_a_tag(*axis, y, y + tick.size.h, font, ap)) continue;
      const double x = axis->opposite ? axis->datum + lp.x : axis->datum - lp.x - tick.size.w;
      out.text({x, y}, tick.label, col);
    }
  }
}

void draw_title(const PlotLayout& layout, std::string_view title, const TextMeasurer& font,
                DrawList& out) {
  const std::string shown = visible_label(title);
  std::string_view rest = shown;
  if (rest.empty()) return;
  const Rect& r = layout.plot_area;
  double y = layout.canvas.y0;
  for (;;) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    out.text({(r.x0 + r.x1) / 2 - 0.5 * font.width(line), y}, std::string(line),
             layout.style.title_text);
    y += font.line_height();
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

LegendGeometry legend_geometry(const PlotLayout& layout, const LegendConfig& config,
                               std::span<const LegendEntry> entries, const TextMeasurer& font) {
  LegendGeometry g;
  if (entries.empty()) return g;
  g.order.resize(entries.size());
  std::iota(g.order.begin(), g.order.end(), std::size_t{0});
  if (config.sorted) {
    // Byte order of UTF-8 is code point order.
    std::stable_sort(g.order.begin(), g.order.end(), [&](std::size_t a, std::size_t b) {
      return entries[a].label < entries[b].label;
    });
  }
  const PlotStyle& s = layout.style;
  const Point inner = s.legend_inner_padding;
  const Point spacing = s.legend_spacing;
  g.icon = font.line_height();
  const double icon = g.icon;
  const auto n = static_cast<double>(entries.size());
  std::vector<double> widths;
  for (std::size_t i : g.order) widths.push_back(font.width(entries[i].label));

  Size box;
  if (config.horizontal) {
    double sum = 0.0;
    for (double w : widths) sum += w;
    box = {inner.x * 2 + icon * n + sum + (n - 1) * spacing.x, inner.y * 2 + icon};
  } else {
    box = {inner.x * 2 + icon + *std::max_element(widths.begin(), widths.end()),
           inner.y * 2 + n * icon + (n - 1) * spacing.y};
  }

  const Rect& outer = config.outside ? layout.frame : layout.plot_area;
  const Point pad = config.outside ? *s.plot_padding : s.legend_padding;
  const bool north = (config.location & kNorth) != 0;
  const bool south = (config.location & kSouth) != 0;
  const bool west = (config.location & kWest) != 0;
  const bool east = (config.location & kEast) != 0;
  double lx = (west && !east)   ? outer.x0 + pad.x
              : (east && !west) ? outer.x1 - pad.x - box.w
                                : (outer.x0 + outer.x1) / 2 - box.w * 0.5;
  double ly = (north && !south)   ? outer.y0 + pad.y
              : (south && !north) ? outer.y1 - pad.y - box.h
                                  : (outer.y0 + outer.y1) / 2 - box.h * 0.5;
  lx = round_half_even(lx);
  ly = round_half_even(ly);
  g.box = {std::max(lx, outer.x0 + pad.x), std::max(ly, outer.y0 + pad.y),
           std::min(lx + box.w, outer.x1 - pad.x), std::min(ly + box.h, outer.y1 - pad.y)};

  double acc = 0.0;
  for (std::size_t k = 0; k < g.order.size(); ++k) {
    const auto i = static_cast<double>(k);
    // Entries are placed from the unclamped corner: clamping cuts them, never moves them.
    const Point tl = config.horizontal
                         ? Point{lx + inner.x + i * (icon + spacing.x) + acc, ly + inner.y}
                         : Point{lx + inner.x, ly + inner.y + i * (icon + spacing.y)};
    acc += widths[k];
    g.entries.push_back({tl.x, tl.y, tl.x + icon + widths[k], tl.y + icon});
  }
  return g;
}

std::optional<std::size_t> legend_entry_at(const LegendGeometry& g, Point mouse) {
  if (!g.box.contains(mouse)) return std::nullopt;
  for (std::size_t k = 0; k < g.entries.size(); ++k) {
    if (g.entries[k].contains(mouse)) return g.order[k];
  }
  return std::nullopt;
}

void draw_legend(const PlotLayout& layout, const LegendConfig& config,
                 std::span<const LegendEntry> entries, const TextMeasurer& font, DrawList& out) {
  if (entries.empty()) return;
  const LegendGeometry g = legend_geometry(layout, config, entries, font);
  const PlotStyle& s = layout.style;
  out.push_clip(g.box);
  out.filled_rect(g.box, s.legend_bg);
  const Rgba dimmed = alpha_mul(s.legend_text, 0.25);
  constexpr double kShrink = 2.0;
  for (std::size_t k = 0; k < g.entries.size(); ++k) {
    const LegendEntry& e = entries[g.order[k]];
    const Point tl{g.entries[k].x0, g.entries[k].y0};
    out.filled_rect(
        {tl.x + kShrink, tl.y + kShrink, tl.x + g.icon - kShrink, tl.y + g.icon - kShrink},
        e.shown ? e.color : dimmed);
    out.text({tl.x + g.icon, tl.y}, e.label, e.shown ? s.legend_text : dimmed);
  }
  out.outline_rect(g.box, s.legend_border_color(), 1.0);
  out.pop_clip();
}

std::vector<PlacedAxisTag> place_axis_tags(const PlotLayout& layout, const TextMeasurer& font) {
  std::vector<PlacedAxisTag> placed;
  const Point pad = layout.style.annotation_padding;
  const Point lp = layout.style.label_padding;
  for (const auto& axis : layout.axes) {
    if (!axis) continue;
    for (const AxisTagMark& tag : axis->tags) {
      if (!axis->mapping.contains(tag.coord)) continue;
      const Size box = tag_box(tag, font, pad);
      const double pix = round_half_even(axis->mapping.to_px(tag.coord));
      const double d = axis->datum;
      Point tl;
      std::vector<Point> pointer;
      if (axis->vertical && !axis->opposite) {
        tl = {d - lp.x - box.w, pix - 0.5 * box.h};
        pointer = {{tl.x + box.w, tl.y}, {d, pix}, {tl.x + box.w, tl.y + box.h}};
      } else if (axis->vertical) {
        tl = {d + lp.x, pix - 0.5 * box.h};
        pointer = {{d, pix}, {tl.x, tl.y}, {tl.x, tl.y + box.h}};
      } else if (!axis->opposite) {
        tl = {pix - 0.5 * box.w, d + lp.y};
        pointer = {{tl.x, tl.y}, {pix, d}, {tl.x + box.w, tl.y}};
      } else {
        tl = {pix - 0.5 * box.w, d - box.h - lp.y};
        pointer = {{tl.x, tl.y + box.h}, {tl.x + box.w, tl.y + box.h}, {pix, d}};
      }
      placed.push_back({&tag, {tl.x, tl.y, tl.x + box.w, tl.y + box.h}, std::move(pointer)});
    }
  }
  return placed;
}

void draw_axis_tags(const PlotLayout& layout, const TextMeasurer& font, DrawList& out) {
  const Point pad = layout.style.annotation_padding;
  for (PlacedAxisTag& placed : place_axis_tags(layout, font)) {
    const AxisTagMark& tag = *placed.tag;
    const Rgba fg = tag.bg.a == 0 ? layout.style.axis_text : contrast_text_color(tag.bg);
    out.polygon(std::move(placed.pointer), tag.bg);
    out.filled_rect(placed.box, tag.bg);
    out.text({placed.box.x0 + pad.x, placed.box.y0 + pad.y}, tag.text, fg);
  }
}

PlotDecorations draw_decorations(const PlotSetup& setup, const PlotLayout& layout,
                                 std::span<const LegendEntry> legend, const TextMeasurer& font) {
  PlotDecorations d;
  draw_background(layout, setup.no_frame, d.under_items);
  draw_grid(layout, false, d.under_items);
  d.under_items.push_clip(layout.frame);
  draw_axis_labels(layout, font, d.under_items);
  d.under_items.pop_clip();

  d.over_items.push_clip(layout.frame);
  draw_grid(layout, true, d.over_items);
  if (!setup.no_title) draw_title(layout, setup.title, font, d.over_items);
  draw_tick_marks(layout, d.over_items);
  d.over_items.pop_clip();

  if (!setup.no_legend) draw_legend(layout, setup.legend, legend, font, d.on_top);
  draw_border(layout, d.on_top);
  draw_axis_tags(layout, font, d.on_top);
  return d;
}

const CellFrameCache::Frame& CellFrameCache::get(const PlotSetup& setup,
                                                 std::span<const LegendEntry> legend,
                                                 const TextMeasurer& font,
                                                 std::uint64_t font_generation) {
  const bool same = frame_ && font_generation == font_generation_ && setup == setup_ &&
                    std::equal(legend.begin(), legend.end(), legend_.begin(), legend_.end());
  if (!same) {
    PlotLayout layout = layout_plot(setup, font);
    PlotDecorations decorations = draw_decorations(setup, layout, legend, font);
    frame_ = Frame{std::move(layout), std::move(decorations)};
    setup_ = setup;
    legend_.assign(legend.begin(), legend.end());
    font_generation_ = font_generation;
  }
  return *frame_;
}

}  // namespace trazzo::plot
