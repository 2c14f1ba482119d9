#include "plotting/downsampling/scatter_raster.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/app_context.hpp"
#include "plotting/downsampling/display_scale.hpp"

namespace trazzo::plotting::downsampling {
namespace {

int round_half_even(double v) { return static_cast<int>(std::nearbyint(v)); }

// Calls op(cell) for every cell of a rows x cols grid where `mask`, shifted by (dy, dx),
// is set.
template <class Op>
void shifted(const std::vector<std::uint8_t>& mask, int rows, int cols, int dy, int dx, Op op) {
  const int dst_y0 = std::max(0, dy);
  const int dst_y1 = rows - std::max(0, -dy);
  const int dst_x0 = std::max(0, dx);
  const int dst_x1 = cols - std::max(0, -dx);
  for (int r = dst_y0; r < dst_y1; ++r) {
    const std::uint8_t* src = &mask[static_cast<std::size_t>(r - dy) * cols];
    const std::size_t row = static_cast<std::size_t>(r) * cols;
    for (int c = dst_x0; c < dst_x1; ++c) {
      if (src[c - dx]) op(row + c);
    }
  }
}

}  // namespace

std::vector<DiscOffset> disc_offsets(int radius) {
  std::vector<DiscOffset> offsets;
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      const double raw = radius + 1 - std::sqrt(static_cast<double>(dx * dx + dy * dy));
      if (raw <= 0.0) continue;
      offsets.push_back(
          {dy, dx, static_cast<std::uint8_t>(round_half_even(std::min(raw, 1.0) * 255.0))});
    }
  }
  return offsets;
}

RgbaImage rasterize(std::span<const double> x, std::span<const float> y, const Extent& area,
                    int width, int height, int radius, Rgba colour) {
  if (x.size() != y.size()) throw std::invalid_argument("x and y differ in length");
  if (width < 1 || height < 1) throw std::invalid_argument("the image needs at least one pixel");
  if (radius < 0) throw std::invalid_argument("the disc radius is negative");
  const double x_span = area.x_max - area.x_min;
  const double y_span = area.y_max - area.y_min;
  if (!(std::isfinite(x_span) && x_span > 0 && std::isfinite(y_span) && y_span > 0)) {
    throw std::invalid_argument("the raster area has no finite positive span");
  }

  const double margin_x = x_span * radius / width;
  const double margin_y = y_span * radius / height;
  const int pad = radius;
  const int ch = height + 2 * pad;
  const int cw = width + 2 * pad;
  const double x_factor = width / x_span;
  const double y_factor = height / y_span;

  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(ch) * cw, 0);
  bool any = false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double px = x[i];
    const double py = y[i];
    if (!(px >= area.x_min - margin_x && px <= area.x_max + margin_x &&
          py >= area.y_min - margin_y && py <= area.y_max + margin_y)) {
      continue;  // also drops NaN and infinite coordinates
    }
    const auto ix = static_cast<long long>(std::floor((px - area.x_min) * x_factor)) + pad;
    const auto iy = static_cast<long long>(std::floor((area.y_max - py) * y_factor)) + pad;
    if (ix < 0 || ix >= cw || iy < 0 || iy >= ch) continue;
    canvas[static_cast<std::size_t>(iy) * cw + static_cast<std::size_t>(ix)] = 1;
    any = true;
  }

  std::vector<std::uint8_t> alpha(canvas.size(), 0);
  if (any) {
    std::vector<std::uint8_t> solid(canvas.size(), 0);
    for (const DiscOffset& o : disc_offsets(radius)) {
      if (o.coverage >= 255) {
        shifted(canvas, ch, cw, o.dy, o.dx, [&](std::size_t cell) { solid[cell] = 1; });
      } else {
        shifted(canvas, ch, cw, o.dy, o.dx,
                [&](std::size_t cell) { alpha[cell] = std::max(alpha[cell], o.coverage); });
      }
    }
    for (std::size_t cell = 0; cell < alpha.size(); ++cell) {
      if (solid[cell]) alpha[cell] = 255;
    }
  }

  RgbaImage image{width, height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const unsigned a = alpha[static_cast<std::size_t>(r + pad) * cw + (c + pad)];
      std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(r) * width + c) * 4];
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
      p[3] = static_cast<std::uint8_t>(colour.a >= 255 ? a : a * colour.a / 255);
    }
  }
  return image;
}

double marker_size_px(double dpi, double scale) {
  double s = dpi * scale;
  if (!std::isfinite(s) || s <= 0.0) s = 1.0;
  return MARKER_BASE_SIZE * s;
}

double scatter_marker_size() {
  const auto& display = core::app().services<DisplayScale>();
  return marker_size_px(display.dpi ? display.dpi() : 1.0, display.scale ? display.scale() : 1.0);
}

int marker_radius(double marker_size) { return std::max(1, round_half_even(marker_size)); }

std::optional<OverlayLayout> overlay_layout(double plot_width_px, double plot_height_px,
                                            const Extent& view) {
  if (!(plot_width_px >= 2.0 && plot_height_px >= 2.0)) return std::nullopt;
  const int width = static_cast<int>(std::min(plot_width_px, 1e9));
  const int height = static_cast<int>(std::min(plot_height_px, 1e9));
  const bool x_ok =
      std::isfinite(view.x_min) && std::isfinite(view.x_max) && view.x_min < view.x_max;
  const bool y_ok =
      std::isfinite(view.y_min) && std::isfinite(view.y_max) && view.y_min < view.y_max;
  if (!x_ok || !y_ok) return std::nullopt;
  auto margin = [](int side) {
    return std::max(
        0.0, std::min(VIEW_MARGIN, (static_cast<double>(MAX_TEXTURE_SIDE) / side - 1.0) / 2.0));
  };
  const int mx_px = round_half_even(width * margin(width));
  const int my_px = round_half_even(height * margin(height));
  const double dx = (view.x_max - view.x_min) * mx_px / width;
  const double dy = (view.y_max - view.y_min) * my_px / height;
  return OverlayLayout{width + 2 * mx_px,
                       height + 2 * my_px,
                       {view.x_min - dx, view.x_max + dx, view.y_min - dy, view.y_max + dy}};
}

bool too_magnified(const std::optional<Extent>& rendered_view, double view_x_span,
                   double view_y_span) {
  if (!rendered_view) return false;
  if (!std::isfinite(view_x_span) || !std::isfinite(view_y_span)) return false;
  if (view_x_span <= 0.0 || view_y_span <= 0.0) return false;
  return rendered_view->x_max - rendered_view->x_min > MAX_STALE_MAGNIFICATION * view_x_span ||
         rendered_view->y_max - rendered_view->y_min > MAX_STALE_MAGNIFICATION * view_y_span;
}

bool RefreshThrottle::should_run(bool final, double now) const {
  if (final || !last_end_) return true;
  return now - *last_end_ >= std::max(0.05, 3.0 * last_duration_);
}

void RefreshThrottle::ran(double start, double end) {
  last_end_ = end;
  last_duration_ = end - start;
}

}  // namespace trazzo::plotting::downsampling
