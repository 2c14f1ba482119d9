#pragma once
// What the plot gestures and the draggable rectangles share: a rectangle in data units, the
// pointer as a gesture reads it, a container of in-plot drawings, the theme colours of the
// zoom and query boxes, and the walk from a drawing up to its plot.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <imgui.h>

#include "analysis/line_format.hpp"
#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "gui/item.hpp"
#include "plot/draw_in_plot.hpp"
#include "plot/plot_item.hpp"
#include "plotting/annotations/markup.hpp"

namespace trazzo::plotting {

// A rectangle in the data units of a plot's X1 and Y1 axes. Its corners are kept as given:
// nothing orders x1 before x2 or y1 before y2.
struct DataRect {
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;

  double w() const { return x2 - x1; }
  double h() const { return y2 - y1; }
  friend bool operator==(const DataRect&, const DataRect&) = default;
};

// The grab areas of a draggable rectangle, in the fixed order described below.
enum GrabArea {
  center,
  edge_top,
  edge_bottom,
  edge_left,
  edge_right,
  corner_tl,
  corner_tr,
  corner_bl,
  corner_br
};

// The nine grab areas of the draggable rectangles, in their fixed order (the inside, the edges
// at y1, y2, x1 and x2, the corners (x1, y1), (x2, y1), (x1, y2), (x2, y2)): their drag types
// and their cursors. Edges and corners are named by coordinate: "top" is the y1 side, which
// is the lower side on screen of a plot whose y axis points up.
inline constexpr int grab_area_count = 9;
inline constexpr std::array<const char*, grab_area_count> grab_area_drag_types{
    "move",      "edge_top",  "edge_bottom", "edge_left", "edge_right",
    "corner_tl", "corner_tr", "corner_bl",   "corner_br"};
inline constexpr std::array<ImGuiMouseCursor, grab_area_count> grab_area_cursors{
    ImGuiMouseCursor_ResizeAll,  ImGuiMouseCursor_ResizeNS,   ImGuiMouseCursor_ResizeNS,
    ImGuiMouseCursor_ResizeEW,   ImGuiMouseCursor_ResizeEW,   ImGuiMouseCursor_ResizeNESW,
    ImGuiMouseCursor_ResizeNWSE, ImGuiMouseCursor_ResizeNWSE, ImGuiMouseCursor_ResizeNESW};

// The rectangle a drag of `drag_type` by `deltas` makes of `from`: each grab area moves the
// coordinates it sits on, "move" all four, "unknown" none; the corners are then put back in
// order (equal values stay).
DataRect dragged_rect(const DataRect& from, std::string_view drag_type, plot::Point deltas);

// The grab areas of a draggable rectangle, in the order of grab_area_drag_types.
using GrabAreaButtons = std::array<std::shared_ptr<plot::DrawInvisibleButton>, grab_area_count>;

// Places the grab areas on `rect`: each corner area a point on its corner, each edge area the
// whole edge, and the inside area from centre_weight * centre + corner_weight * (x1, y1) to
// the same with (x2, y2); every area at least `min_side` pixels across.
void place_grab_areas(const GrabAreaButtons& buttons, const DataRect& rect, double min_side,
                      double centre_weight, double corner_weight);

// Moves `rect` by whole steps into [x_min, x_max] x [y_min, y_max] keeping its size; a side
// longer than the view ends on the view's maximum.
DataRect clamp_rect(DataRect rect, double x_min, double x_max, double y_min, double y_max);

// The rectangle spanned by two points, smaller coordinates first.
DataRect ordered_rect(plot::Point a, plot::Point b);

// "(x1, y1, x2, y2)" with each number in its shortest form, for log lines.
std::string describe(const DataRect& rect);

// Where the pointer is: in viewport pixels, and in data units of the plot's X1 and Y1 axes.
struct PointerReading {
  ImVec2 screen{0, 0};
  plot::Point coords;
};

// How gestures read the pointer and the keyboard, reached as
// core::app().services<GestureInput>(); tests substitute their own. Unset members read the
// real input: the mouse of the last frame mapped through the plot's last layout, and the Ctrl
// keys.
struct GestureInput {
  std::function<PointerReading(const plot::Plot&)> pointer{};
  std::function<bool()> ctrl_down{};  // either Ctrl key
};
// Every hook above, for the wiring test; a hook added to GestureInput goes here too.
constexpr auto hooks_of(std::type_identity<GestureInput>) {
  return std::tuple{core::hook("pointer", &GestureInput::pointer),
                    core::hook("ctrl_down", &GestureInput::ctrl_down)};
}
// What a gesture reads, through GestureInput.
PointerReading gesture_pointer(const plot::Plot& plot);
bool gesture_ctrl_down();

// The plot that holds `item`: the parent of the first plot element above it; null when the
// chain of parents ends or reaches a non-plot root first.
plot::Plot* plot_above(const gui::Item& item);

// Colours of the zoom and query boxes, read from the active theme at the moment of the call.
plot::Rgba get_zoom_accent_color();
plot::Rgba get_zoom_fill_color();  // the zoom accent at 30 % opacity
plot::Rgba get_zoom_tooltip_bg();
plot::Rgba get_query_accent_color();
plot::Rgba get_query_fill_color();  // the query accent with alpha 50
plot::Rgba get_query_tooltip_bg();

// Removes `item` from the tree when it still exists.
template <class T>
void delete_item(std::weak_ptr<T>& item) {
  if (auto live = item.lock()) live->remove();
  item.reset();
}

}  // namespace trazzo::plotting
