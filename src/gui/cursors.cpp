#include "gui/cursors.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <GLFW/glfw3.h>

namespace trazzo::gui {

namespace {

constexpr int cursor_side = 32;

struct Segment {
  ImVec2 a, b;
  float half_width;
};
struct Triangle {
  ImVec2 a, b, c;
};
struct Ring {
  ImVec2 center;
  float radius, half_width;
};

struct Shape {
  std::vector<Segment> segments;
  std::vector<Triangle> triangles;
  std::vector<Ring> rings;

  void mirror_x() {
    auto flip = [](ImVec2& p) { p.x = cursor_side - p.x; };
    for (auto& s : segments) flip(s.a), flip(s.b);
    for (auto& t : triangles) flip(t.a), flip(t.b), flip(t.c);
    for (auto& r : rings) flip(r.center);
  }
};

float distance_to_segment(ImVec2 p, ImVec2 a, ImVec2 b) {
  ImVec2 ab{b.x - a.x, b.y - a.y}, ap{p.x - a.x, p.y - a.y};
  float t = std::clamp((ap.x * ab.x + ap.y * ab.y) / (ab.x * ab.x + ab.y * ab.y), 0.0f, 1.0f);
  return std::hypot(ap.x - t * ab.x, ap.y - t * ab.y);
}

float distance_to_triangle(ImVec2 p, const Triangle& t) {
  auto side = [&](ImVec2 a, ImVec2 b) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  };
  float s1 = side(t.a, t.b), s2 = side(t.b, t.c), s3 = side(t.c, t.a);
  bool inside = (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
  if (inside) return 0.0f;
  return std::min({distance_to_segment(p, t.a, t.b), distance_to_segment(p, t.b, t.c),
                   distance_to_segment(p, t.c, t.a)});
}

// A black shape with a white outline, as the system cursors look.
Image rasterize(const Shape& shape) {
  Image image = Image::filled(cursor_side, cursor_side, 0x00000000);
  for (int y = 0; y < cursor_side; ++y) {
    for (int x = 0; x < cursor_side; ++x) {
      ImVec2 p{x + 0.5f, y + 0.5f};
      float d = 1e9f;
      for (const auto& s : shape.segments)
        d = std::min(d, distance_to_segment(p, s.a, s.b) - s.half_width);
      for (const auto& t : shape.triangles) d = std::min(d, distance_to_triangle(p, t));
      for (const auto& r : shape.rings)
        d = std::min(
            d, std::abs(std::hypot(p.x - r.center.x, p.y - r.center.y) - r.radius) - r.half_width);
      std::uint8_t* px = &image.rgba[(static_cast<std::size_t>(y) * cursor_side + x) * 4];
      if (d <= 0.5f) {
        px[0] = px[1] = px[2] = 0;
        px[3] = 255;
      } else if (d <= 2.0f) {
        px[0] = px[1] = px[2] = px[3] = 255;
      }
    }
  }
  return image;
}

Shape diagonal_arrow() {  // from top left to bottom right
  Shape shape;
  shape.segments.push_back({{8, 8}, {24, 24}, 1.0f});
  shape.triangles.push_back({{4, 4}, {14, 4}, {4, 14}});
  shape.triangles.push_back({{28, 28}, {18, 28}, {28, 18}});
  return shape;
}

Shape four_way_arrow() {
  Shape shape;
  shape.segments.push_back({{16, 7}, {16, 25}, 1.0f});
  shape.segments.push_back({{7, 16}, {25, 16}, 1.0f});
  shape.triangles.push_back({{16, 3}, {11, 9}, {21, 9}});
  shape.triangles.push_back({{16, 29}, {11, 23}, {21, 23}});
  shape.triangles.push_back({{3, 16}, {9, 11}, {9, 21}});
  shape.triangles.push_back({{29, 16}, {23, 11}, {23, 21}});
  return shape;
}

Shape not_allowed() {
  Shape shape;
  shape.rings.push_back({{16, 16}, 10.0f, 1.5f});
  shape.segments.push_back({{9, 9}, {23, 23}, 1.5f});
  return shape;
}

}  // namespace

Image cursor_image(ImGuiMouseCursor cursor) {
  switch (cursor) {
    case ImGuiMouseCursor_ResizeAll:
      return rasterize(four_way_arrow());
    case ImGuiMouseCursor_ResizeNWSE:
      return rasterize(diagonal_arrow());
    case ImGuiMouseCursor_ResizeNESW: {
      Shape shape = diagonal_arrow();
      shape.mirror_x();
      return rasterize(shape);
    }
    case ImGuiMouseCursor_NotAllowed:
      return rasterize(not_allowed());
    default:
      return {};
  }
}

Cursors::Cursors() {
  cursors_[ImGuiMouseCursor_Arrow] = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
  cursors_[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
  cursors_[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
  cursors_[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
  cursors_[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
  for (ImGuiMouseCursor c : {ImGuiMouseCursor_ResizeAll, ImGuiMouseCursor_ResizeNESW,
                             ImGuiMouseCursor_ResizeNWSE, ImGuiMouseCursor_NotAllowed}) {
    Image image = cursor_image(c);
    GLFWimage glfw_image{image.width, image.height, image.rgba.data()};
    cursors_[c] = glfwCreateCursor(&glfw_image, cursor_side / 2, cursor_side / 2);
  }
}

Cursors::~Cursors() {
  for (GLFWcursor* cursor : cursors_)
    if (cursor) glfwDestroyCursor(cursor);
}

void Cursors::apply(GLFWwindow* window, ImGuiMouseCursor cursor) {
  if (cursor == shown_) return;
  shown_ = cursor;
  if (cursor == ImGuiMouseCursor_None) {
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    return;
  }
  glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
  GLFWcursor* shape = cursor >= 0 && cursor < ImGuiMouseCursor_COUNT ? cursors_[cursor] : nullptr;
  glfwSetCursor(window, shape ? shape : cursors_[ImGuiMouseCursor_Arrow]);
}

}  // namespace trazzo::gui
