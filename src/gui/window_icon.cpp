#include "gui/window_icon.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <GLFW/glfw3.h>

namespace trazzo::gui {

namespace {

constexpr int supersample = 4;
constexpr std::array<std::uint8_t, 3> background = {0x1f, 0x5f, 0xbf};
constexpr std::array<std::uint8_t, 3> trace = {0xff, 0xff, 0xff};

// The signed distance to a square of half side `half` with corners rounded by `radius`,
// centred on (c, c); negative inside.
double rounded_square(double x, double y, double c, double half, double radius) {
  const double qx = std::abs(x - c) - (half - radius), qy = std::abs(y - c) - (half - radius);
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) -
         radius;
}

// A damped oscillation settling towards the right, in units of the icon's side.
double trace_y(double u) {
  return 0.5 - 0.28 * std::exp(-2.2 * u) * std::cos(3.0 * std::numbers::pi * u);
}

}  // namespace

Image draw_window_icon(int size) {
  Image image{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
  const double s = size;
  const double stroke = std::max(0.75, 0.06 * s);
  for (int row = 0; row < size; ++row)
    for (int col = 0; col < size; ++col) {
      int inside = 0, ink = 0;
      for (int sy = 0; sy < supersample; ++sy)
        for (int sx = 0; sx < supersample; ++sx) {
          const double x = col + (sx + 0.5) / supersample, y = row + (sy + 0.5) / supersample;
          if (rounded_square(x, y, s / 2, s / 2 - 0.25, 0.2 * s) > 0) continue;
          ++inside;
          const double u = (x - 0.15 * s) / (0.7 * s);
          // The vertical distance scaled by the slope approximates the distance to the curve.
          if (u >= 0 && u <= 1) {
            const double du = 1e-3;
            const double slope = (trace_y(u + du) - trace_y(u - du)) / (2 * du) * s / (0.7 * s);
            ink += std::abs(y - trace_y(u) * s) / std::sqrt(1 + slope * slope) <= stroke;
          }
        }
      std::uint8_t* px = &image.rgba[(static_cast<std::size_t>(row) * size + col) * 4];
      for (int k = 0; k < 3; ++k)
        px[k] = static_cast<std::uint8_t>(
            inside ? (background[k] * (inside - ink) + trace[k] * ink) / inside : 0);
      px[3] = static_cast<std::uint8_t>(std::lround(inside * 255.0 / (supersample * supersample)));
    }
  return image;
}

void set_window_icon(GLFWwindow* window) {
  std::vector<Image> images;
  for (int size : {16, 32, 48, 64}) images.push_back(draw_window_icon(size));
  std::vector<GLFWimage> glfw_images;
  for (Image& image : images) glfw_images.push_back({image.width, image.height, image.rgba.data()});
  glfwSetWindowIcon(window, static_cast<int>(glfw_images.size()), glfw_images.data());
}

}  // namespace trazzo::gui
