#include "plotting/gestures/gesture_support.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/preferences.hpp"
#include "gui/theme_engine.hpp"

namespace trazzo::plotting {

DataRect ordered_rect(plot::Point a, plot::Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

DataRect dragged_rect(const DataRect& from, std::string_view type, plot::Point d) {
  DataRect r = from;
  if (type == "move") r = {from.x1 + d.x, from.y1 + d.y, from.x2 + d.x, from.y2 + d.y};
  if (type == "edge_top" || type == "corner_tl" || type == "corner_tr") r.y1 = from.y1 + d.y;
  if (type == "edge_bottom" || type == "corner_bl" || type == "corner_br") r.y2 = from.y2 + d.y;
  if (type == "edge_left" || type == "corner_tl" || type == "corner_bl") r.x1 = from.x1 + d.x;
  if (type == "edge_right" || type == "corner_tr" || type == "corner_br") r.x2 = from.x2 + d.x;
  if (r.x2 < r.x1) std::swap(r.x1, r.x2);
  if (r.y2 < r.y1) std::swap(r.y1, r.y2);
  return r;
}

void place_grab_areas(const GrabAreaButtons& buttons, const DataRect& r, double min_side,
                      double centre_weight, double corner_weight) {
  const auto place = [&](int area, plot::Point p1, plot::Point p2) {
    auto& button = *buttons[static_cast<std::size_t>(area)];
    button.p1 = p1;
    button.p2 = p2;
    button.min_side = min_side;
  };
  place(corner_tl, {r.x1, r.y1}, {r.x1, r.y1});
  place(corner_tr, {r.x2, r.y1}, {r.x2, r.y1});
  place(corner_bl, {r.x1, r.y2}, {r.x1, r.y2});
  place(corner_br, {r.x2, r.y2}, {r.x2, r.y2});
  place(edge_top, {r.x1, r.y1}, {r.x2, r.y1});
  place(edge_bottom, {r.x1, r.y2}, {r.x2, r.y2});
  place(edge_left, {r.x1, r.y1}, {r.x1, r.y2});
  place(edge_right, {r.x2, r.y1}, {r.x2, r.y2});
  const plot::Point c{(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2};
  place(center,
        {centre_weight * c.x + corner_weight * r.x1, centre_weight * c.y + corner_weight * r.y1},
        {centre_weight * c.x + corner_weight * r.x2, centre_weight * c.y + corner_weight * r.y2});
}

DataRect clamp_rect(DataRect r, double x_min, double x_max, double y_min, double y_max) {
  const double width = r.x2 - r.x1, height = r.y2 - r.y1;
  if (r.x1 < x_min) {
    r.x1 = x_min;
    r.x2 = x_min + width;
  }
  if (r.x2 > x_max) {
    r.x2 = x_max;
    r.x1 = x_max - width;
  }
  if (r.y1 < y_min) {
    r.y1 = y_min;
    r.y2 = y_min + height;
  }
  if (r.y2 > y_max) {
    r.y2 = y_max;
    r.y1 = y_max - height;
  }
  return r;
}

std::string describe(const DataRect& rect) {
  return fmt::format("({}, {}, {}, {})", rect.x1, rect.y1, rect.x2, rect.y2);
}

namespace {

double axis_coord(const plot::Plot& cell, plot::AxisSlot slot, bool vertical, float pixel) {
  const auto& layout = cell.layout();
  if (!layout) return 0.0;
  return cell.plot_state().axis(slot).mapping(vertical, layout->plot_area).from_px(pixel);
}

PointerReading read_mouse(const plot::Plot& cell) {
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  return {mouse,
          {axis_coord(cell, plot::AxisSlot::X1, false, mouse.x),
           axis_coord(cell, plot::AxisSlot::Y1, true, mouse.y)}};
}

plot::Rgba role_color(std::string_view role) { return theme_role_color(role); }

plot::Rgba with_alpha(plot::Rgba c, int alpha) {
  c.a = alpha;
  return c;
}

}  // namespace

PointerReading gesture_pointer(const plot::Plot& plot) {
  const auto& pointer = core::app().services<GestureInput>().pointer;
  return pointer ? pointer(plot) : read_mouse(plot);
}

bool gesture_ctrl_down() {
  const auto& ctrl_down = core::app().services<GestureInput>().ctrl_down;
  return ctrl_down ? ctrl_down() : gui::current_modifiers().ctrl();
}

plot::Plot* plot_above(const gui::Item& item) {
  for (gui::Item* current = item.parent(); current; current = current->parent()) {
    if (dynamic_cast<plot::PlotElement*>(current))
      return dynamic_cast<plot::Plot*>(current->parent());
  }
  return nullptr;
}

plot::Rgba get_zoom_accent_color() { return role_color("zoom_accent"); }
plot::Rgba get_zoom_fill_color() {
  return with_alpha(get_zoom_accent_color(), 77);
}  // 0.3 of 255, rounded
plot::Rgba get_zoom_tooltip_bg() { return role_color("zoom_tooltip_bg"); }
plot::Rgba get_query_accent_color() { return role_color("query_accent"); }
plot::Rgba get_query_fill_color() { return with_alpha(get_query_accent_color(), 50); }
plot::Rgba get_query_tooltip_bg() { return role_color("query_tooltip_bg"); }

}  // namespace trazzo::plotting
