#include "plotting/annotations/markup.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/preferences.hpp"
#include "gui/theme_engine.hpp"
#include "plot/time_format.hpp"
#include "plotting/line_labels.hpp"
#include "plotting/raster/line_raster.hpp"

namespace trazzo::plotting {
namespace {

// Used before a theme is wired in (tests, early start-up).
const std::vector<plot::Rgba> kFallbackCycle{{255, 99, 71, 255},  {65, 105, 225, 255},
                                             {50, 205, 50, 255},  {255, 165, 0, 255},
                                             {186, 85, 211, 255}, {0, 206, 209, 255}};
constexpr plot::Rgba kFallbackMarkup{255, 255, 255, 255};

plot::Rgba fallback_analysis_color(std::string_view key) {
  if (key == "start_time") return {0, 200, 0, 255};
  if (key == "end_time") return {220, 0, 0, 255};
  return {0, 160, 160, 255};
}

std::vector<plot::Rgba> cycle_or_fallback(const std::function<std::vector<plot::Rgba>()>& getter) {
  if (getter) {
    auto cycle = getter();
    if (!cycle.empty()) return cycle;
  }
  return kFallbackCycle;
}

}  // namespace

std::vector<plot::Rgba> vline_colors() {
  return cycle_or_fallback(core::app().services<MarkupColors>().vline_colors);
}
std::vector<plot::Rgba> hline_colors() {
  return cycle_or_fallback(core::app().services<MarkupColors>().hline_colors);
}
std::vector<plot::Rgba> linked_vline_colors() {
  return cycle_or_fallback(core::app().services<MarkupColors>().linked_vline_colors);
}
std::vector<plot::Rgba> accent_colors() {
  return cycle_or_fallback(core::app().services<MarkupColors>().accent_colors);
}

plot::Rgba markup_default_color() {
  const auto& getter = core::app().services<MarkupColors>().markup_default;
  return getter ? getter() : kFallbackMarkup;
}

plot::Rgba theme_role_color(std::string_view role) {
  if (const auto& lookup = core::app().services<MarkupColors>().role) return lookup(role);
  static const gui::ResolvedTheme fallback =
      gui::resolve_definition(gui::builtin_definition(gui::default_theme_id));
  const auto& c = fallback.role(role);
  return {c[0], c[1], c[2], c[3]};
}

plot::Rgba analysis_line_color(std::string_view key) {
  const auto& getter = core::app().services<MarkupColors>().analysis_line;
  return getter ? getter(key) : plot::alpha_mul(fallback_analysis_color(key), 90.0 / 255.0);
}

plot::Rgba analysis_line_active_color(std::string_view key) {
  const auto& getter = core::app().services<MarkupColors>().analysis_line_active;
  return getter ? getter(key) : fallback_analysis_color(key);
}

plot::Rgba cycle_entry(const std::vector<plot::Rgba>& cycle, long index) {
  if (cycle.empty()) return markup_default_color();
  const long n = static_cast<long>(cycle.size());
  plot::Rgba color = cycle[static_cast<std::size_t>(((index % n) + n) % n)];
  color.a = 255;
  return color;
}

const analysis::SettingReader& label_settings() {
  static const analysis::SettingReader reader = [](std::string_view key,
                                                   const nlohmann::json& fallback) {
    return nlohmann::json(core::preferences().get(key, core::Json(fallback)));
  };
  return reader;
}

std::string vline_tag_text(const plot::Plot* cell, double x) {
  const bool time_axis = is_time_scale(cell);
  std::string_view axis_subseconds = "none";
  if (time_axis && cell->layout()) {
    const auto& axis = cell->plot_state().axis(plot::AxisSlot::X1);
    switch (plot::time_unit_for(axis.max() - axis.min(), cell->layout()->plot_area.width())) {
      case plot::TimeUnit::US:
        axis_subseconds = "us";
        break;
      case plot::TimeUnit::MS:
        axis_subseconds = "ms";
        break;
      default:
        break;
    }
  }
  return analysis::format_vline_x(x, time_axis, label_settings(), axis_subseconds);
}

void DrawingList::draw_in_space(const plot::PlotSpace& space, plot::PlotFrameContext& frame) {
  plot::draw_drawings(*this, space, frame);
}

const plot::PlotElement& clamping_element(const gui::Item& item) {
  const plot::PlotElement* element = nullptr;
  for (gui::Item* p = item.parent(); p && !element; p = p->parent())
    element = dynamic_cast<plot::PlotElement*>(p);
  if (!element) {
    if (item.parent()) throw std::invalid_argument("clamp_inside requires to be in a plot");
    throw std::runtime_error("item not attached to the rendering tree");
  }
  if (!dynamic_cast<const plot::Plot*>(element->parent()))
    throw std::runtime_error("item not attached to the rendering tree");
  return *element;
}

plot::Plot* plot_of(const gui::Item& item) {
  for (gui::Item* p = item.parent(); p; p = p->parent())
    if (auto* plot = dynamic_cast<plot::Plot*>(p)) return plot;
  return nullptr;
}

namespace {

bool button_hovered_below(const gui::Item& item, gui::MouseButton mouse_button) {
  for (const auto& child : item.children()) {
    if (const auto* button = dynamic_cast<const plot::DrawInvisibleButton*>(child.get());
        button && button->state().hovered &&
        std::find(button->buttons.begin(), button->buttons.end(), mouse_button) !=
            button->buttons.end())
      return true;
    if (button_hovered_below(*child, mouse_button)) return true;
  }
  return false;
}

}  // namespace

bool markup_under_mouse(const plot::Plot& plot, gui::MouseButton button) {
  for (const auto& child : plot.children())
    if (dynamic_cast<const plot::DrawInPlot*>(child.get()) && button_hovered_below(*child, button))
      return true;
  return false;
}

std::shared_ptr<plot::DrawInPlot> add_markup_container(plot::Plot& plot) {
  return plot.add<plot::DrawInPlot>("##markup");
}

void thaw(plot::Plot& plot) { raster::LineRaster::instance().invalidate(plot); }

}  // namespace trazzo::plotting
