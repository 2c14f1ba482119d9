#include "plot/plot_state.hpp"

#include <cmath>
#include <stdexcept>

#include "plot/ticks.hpp"
#include "plot/time_format.hpp"

namespace trazzo::plot {

namespace {

// Date and time fields of the mouse readout on a time axis, by the unit its span shows.
constexpr std::array<LabelFormat, kTimeUnitCount> kMouseTimeFormat{{
    {"", "Us"},
    {"", "SUs"},
    {"", "HrMinSMs"},
    {"", "HrMinS"},
    {"", "HrMin"},
    {"DayMo", "Hr"},
    {"DayMoYr", ""},
    {"MoYr", ""},
}};

std::string axis_value_text(const PlotState& state, const AxisState& axis, bool vertical,
                            const Rect& plot_area, Point mouse) {
  const AxisMapping m = axis.mapping(vertical, plot_area);
  const double pixels = vertical ? plot_area.height() : plot_area.width();
  const double value = m.from_px(vertical ? mouse.y : mouse.x);
  if (axis.scale == AxisScale::Time) {
    const TimeFmt tf(state.use_iso8601, state.use_24hour_clock, state.use_local_time);
    const TimeValue t = TimeFmt::from_double(value);
    const auto unit = time_unit_for(axis.max() - axis.min(), pixels);
    try {
      return tf.fmt(t.s, t.us, kMouseTimeFormat[static_cast<std::size_t>(unit)]);
    } catch (const std::out_of_range&) {
      return fmt_g(value);  // outside the calendar
    }
  }
  // As many decimals as one pixel's worth of the axis needs.
  const double per_pixel = pixels > 0 ? std::abs(axis.max() - axis.min()) / pixels : 0.0;
  if (axis.scale == AxisScale::Linear && per_pixel > 0 && std::isfinite(per_pixel)) {
    const int order = static_cast<int>(std::floor(std::log10(per_pixel)));
    const int decimals = order > 0 ? 0 : 1 - order;
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    if (std::isfinite(rounded)) return fmt_g(rounded);
  }
  return fmt_g(value);
}

}  // namespace

PlotState::PlotState() {
  for (int i = 0; i < kAxisSlots; ++i) {
    const auto slot = static_cast<AxisSlot>(i);
    axis(slot).enabled = slot == AxisSlot::X1 || slot == AxisSlot::Y1;
  }
}

PlotSetup PlotState::setup(const Rect& frame, const Rect& plot_area, bool in_subplots) const {
  PlotSetup s;
  s.frame = frame;
  s.plot_area = plot_area;
  for (int i = 0; i < kAxisSlots; ++i) {
    const AxisState& a = axes_[static_cast<std::size_t>(i)];
    AxisSetup& out = s.axes[static_cast<std::size_t>(i)];
    out.enabled = a.enabled;
    out.min = a.min();
    out.max = a.max();
    out.scale = a.scale;
    out.invert = a.invert;
    out.opposite = a.opposite;
    out.label = a.label;
    out.no_label = a.no_label;
    out.no_tick_labels = a.no_tick_labels;
    out.no_tick_marks = a.no_tick_marks;
    out.no_gridlines = a.no_gridlines;
    out.foreground_grid = a.foreground_grid;
    out.custom_ticks = a.custom_ticks;
    out.tags = a.tags;
  }
  s.title = label;
  s.no_title = no_title;
  s.no_frame = no_frame;
  s.no_legend = no_legend;
  s.legend = legend;
  s.use_iso8601 = use_iso8601;
  s.use_24hour_clock = use_24hour_clock;
  s.use_local_time = use_local_time;
  s.in_subplots = in_subplots;
  s.style = style;
  return s;
}

template <class Op>
ChangedAxes PlotState::for_region(PlotRegion region, Op op) {
  ChangedAxes changed;
  if (no_inputs) return changed;
  for (int i = 0; i < kAxisSlots; ++i) {
    const auto slot = static_cast<AxisSlot>(i);
    AxisState& a = axis(slot);
    const bool targeted = region.axis ? *region.axis == slot : region.plot_area;
    if (a.enabled && targeted && op(slot, a)) changed.set(static_cast<std::size_t>(i));
  }
  return changed;
}

ChangedAxes PlotState::pan(const Rect& r, PlotRegion region, Point delta) {
  return for_region(region, [&](AxisSlot slot, AxisState& a) {
    const bool vertical = is_vertical(slot);
    return a.pan(a.mapping(vertical, r), vertical ? delta.y : delta.x);
  });
}

ChangedAxes PlotState::wheel(const Rect& r, PlotRegion region, Point mouse, bool zoom_in) {
  return for_region(region, [&](AxisSlot slot, AxisState& a) {
    const bool vertical = is_vertical(slot);
    return vertical ? a.wheel_zoom(a.mapping(true, r), r.y0, r.y1, mouse.y, zoom_in, zoom_rate)
                    : a.wheel_zoom(a.mapping(false, r), r.x0, r.x1, mouse.x, zoom_in, zoom_rate);
  });
}

ChangedAxes PlotState::fit(PlotRegion region, const std::array<DataExtent, kAxisSlots>& extents,
                           Point padding) {
  return for_region(region, [&](AxisSlot slot, AxisState& a) {
    return a.fit(extents[static_cast<std::size_t>(slot)],
                 is_vertical(slot) ? padding.y : padding.x);
  });
}

std::string mouse_position_text(const PlotState& state, const Rect& plot_area, Point mouse) {
  std::string text;
  for (const bool vertical : {false, true})
    for (int i = 0; i < kAxisSlots; ++i) {
      const auto slot = static_cast<AxisSlot>(i);
      const AxisState& axis = state.axis(slot);
      if (is_vertical(slot) != vertical || !axis.enabled) continue;
      if (!text.empty()) text += ", ";
      text += axis_value_text(state, axis, vertical, plot_area, mouse);
    }
  return text;
}

PlotRegion region_at(const PlotLayout& layout, Point mouse) {
  if (layout.plot_area.contains(mouse)) return {true, std::nullopt};
  for (const auto& axis : layout.axes) {
    if (axis && axis->region(layout.plot_area).contains(mouse)) return {false, axis->slot};
  }
  return {};
}

AxisView axis_view(const AxisState& axis, bool vertical, const Rect& r) {
  return {axis.min(), axis.max(), axis.units_per_pixel(vertical ? r.height() : r.width())};
}

bool PlotAreaWatcher::resized(const Rect& r) {
  const Size size{r.width(), r.height()};
  const bool changed = !last_ || *last_ != size;
  last_ = size;
  return changed;
}

}  // namespace trazzo::plot
