#include "plot/draw_in_plot.hpp"

#include <algorithm>

#include "plot/drawable.hpp"

namespace trazzo::plot {

namespace {

struct DrawingContext {
  PlotSpace space;
  PlotFrameContext* frame = nullptr;
};

thread_local DrawingContext* g_drawing = nullptr;

ImVec2 px(const PlotSpace& space, Point data) { return to_imvec(space.to_px(data)); }

float pixels_thick(const PlotSpace& space, double t) { return drawn_length(space.thickness_px(t)); }

bool all_drawable(const std::vector<ImVec2>& points) {
  return std::all_of(points.begin(), points.end(), [](ImVec2 p) { return drawable(p); });
}

}  // namespace

void DrawInPlot::draw_in_plot(PlotFrameContext& frame) {
  DrawingContext context{
      plot_space(frame.layout, x_axis, y_axis, 1.0, ImGui::GetIO().FontGlobalScale), &frame};
  DrawingContext* previous = g_drawing;
  g_drawing = &context;
  draw_drawings(*this, context.space, frame);
  g_drawing = previous;
}

void draw_drawings(gui::Item& group, const PlotSpace& space, PlotFrameContext& frame) {
  group.for_each_child_held([&](gui::Item& child) {
    if (auto* drawing = dynamic_cast<Drawing*>(&child))
      drawing->draw_in(space, frame);
    else
      child.draw();
  });
}

void Drawing::draw_in(const PlotSpace& space, PlotFrameContext& frame) {
  if (!show() || theme || own_layer || kind_theme()) {
    draw();
    return;
  }
  drawn_this_frame_ = false;
  draw_unscoped(space, frame);
}

void Drawing::draw_unscoped(const PlotSpace& space, PlotFrameContext& frame) {
  draw_in_space(space, frame);
  if (!drawn_this_frame_) {
    const Rect& area = frame.layout.plot_area;
    gui::ItemState next;
    next.visible = true;
    next.rect = {to_imvec({area.x0, area.y0}), to_imvec({area.x1, area.y1})};
    finish_state(next);
  }
}

void Drawing::draw_content() {
  if (g_drawing) draw_unscoped(g_drawing->space, *g_drawing->frame);
}

void draw_segment(const PlotSpace& space, ImDrawList& draw_list, Point p1, Point p2, Rgba color,
                  double thickness) {
  const ImVec2 a = px(space, p1), b = px(space, p2);
  if (!drawable(a) || !drawable(b)) return;
  draw_list.AddLine(a, b, to_imgui_color(color), pixels_thick(space, thickness));
}

void DrawLine::draw_in_space(const PlotSpace& space, PlotFrameContext& frame) {
  draw_segment(space, frame.draw_list, p1, p2, color, thickness);
}

void DrawRect::draw_in_space(const PlotSpace& space, PlotFrameContext& frame) {
  const ImVec2 a = px(space, pmin), b = px(space, pmax);
  if (!drawable(a) || !drawable(b)) return;
  const ImVec2 lo{std::min(a.x, b.x), std::min(a.y, b.y)},
      hi{std::max(a.x, b.x), std::max(a.y, b.y)};
  if (fill.a) frame.draw_list.AddRectFilled(lo, hi, to_imgui_color(fill), drawn_length(rounding));
  if (color.a)
    frame.draw_list.AddRect(lo, hi, to_imgui_color(color), drawn_length(rounding), 0,
                            pixels_thick(space, thickness));
}

void DrawCircle::draw_in_space(const PlotSpace& space, PlotFrameContext& frame) {
  const ImVec2 c = px(space, center);
  if (!drawable(c)) return;
  const float r = drawn_length(space.radius_px(radius));
  if (fill.a) frame.draw_list.AddCircleFilled(c, r, to_imgui_color(fill));
  if (color.a)
    frame.draw_list.AddCircle(c, r, to_imgui_color(color), 0, pixels_thick(space, thickness));
}

void DrawPolyline::draw_in_space(const PlotSpace& space, PlotFrameContext& frame) {
  std::vector<ImVec2> pts;
  pts.reserve(points.size());
  for (const Point& p : points) pts.push_back(px(space, p));
  if (!all_drawable(pts)) return;
  frame.draw_list.AddPolyline(pts.data(), static_cast<int>(pts.size()), to_imgui_color(color),
                              closed ? ImDrawFlags_Closed : 0, pixels_thick(space, thickness));
}

void DrawPolygon::draw_in_space(const PlotSpace& space, PlotFrameContext& frame) {
  std::vector<ImVec2> pts;
  pts.reserve(points.size());
  for (const Point& p : points) pts.push_back(px(space, p));
  if (!all_drawable(pts)) return;
  if (fill.a)
    frame.draw_list.AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()),
                                        to_imgui_color(fill));
  if (color.a) {
    frame.draw_list.AddPolyline(pts.data(), static_cast<int>(pts.size()), to_imgui_color(color),
                                ImDrawFlags_Closed, pixels_thick(space, thickness));
  }
}

void DrawText::draw_in_space(const PlotSpace& space, PlotFrameContext& frame) {
  const float font_size = size == 0.0 ? frame.font.size() : drawn_length(space.radius_px(size));
  const ImVec2 at = px(space, pos);
  if (!drawable(at)) return;
  const std::string text = shown_label();
  frame.draw_list.AddText(frame.font.font(), font_size, at, to_imgui_color(color), text.data(),
                          text.data() + text.size());
}

void DrawImage::draw_in_space(const PlotSpace& space, PlotFrameContext& frame) {
  if (!texture || texture->id() == ImTextureID{}) return;
  // pmin is the bottom-left data corner: the image's first row goes to the top.
  const ImVec2 a = px(space, {pmin.x, pmax.y}), b = px(space, {pmax.x, pmin.y});
  if (!drawable(a) || !drawable(b)) return;
  frame.draw_list.AddImage(texture->id(), a, b, {0, 0}, {1, 1}, to_imgui_color(tint));
}

void DrawInvisibleButton::draw_in_space(const PlotSpace& space, PlotFrameContext& frame) {
  Plot& plot = frame.plot;
  const Rect r = screen_rect(space);
  plot.button_rects_.push_back({uid(), r, passes_view_gestures});
  const Point mouse = to_point(ImGui::GetIO().MousePos);

  gui::ItemState next;
  next.visible = true;
  next.rect = {to_imvec({r.x0, r.y0}), to_imvec({r.x1, r.y1})};
  next.hovered =
      plot.hovered_button_ == uid() && (r.contains(mouse) || plot.tag_handle_under(uid(), mouse));
  next.active = plot.captured_button_ == uid();
  for (gui::MouseButton b : buttons) {
    const int i = static_cast<int>(b);
    if (next.hovered && ImGui::IsMouseClicked(i)) {
      next.clicked[i] = true;
      pressed_button_ = b;
      press_px_ = mouse;
      dragging_ = false;
    }
  }
  if (pressed_button_) {
    const int i = static_cast<int>(*pressed_button_);
    const Point delta = drag_delta(space, press_px_, mouse);
    if (ImGui::IsMouseDragging(i, 0.0f) && (mouse.x != press_px_.x || mouse.y != press_px_.y)) {
      dragging_ = true;
      emit(drag_data, "drag_data", *pressed_button_, delta);
    }
    if (ImGui::IsMouseReleased(i)) {
      if (dragging_) emit(drag_end_data, "drag_end_data", *pressed_button_, delta);
      pressed_button_.reset();
      dragging_ = false;
    }
  }
  finish_state(next);
}

}  // namespace trazzo::plot
