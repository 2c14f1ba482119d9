#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace trazzo::plotting::downsampling {

// Largest zoom-in factor on either axis at which a rendered overlay is still shown.
inline constexpr double MAX_STALE_MAGNIFICATION = 1.8;
// Share of the plot size added around the view on each side of an overlay image.
inline constexpr double VIEW_MARGIN = 0.25;
inline constexpr int MAX_TEXTURE_SIDE = 8192;
inline constexpr double MARKER_BASE_SIZE = 2.0;

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
};

// Straight-alpha RGBA pixels, row-major; row 0 is the top edge (y_max), column 0 the left.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  const std::uint8_t* at(int row, int column) const {
    return &pixels[(static_cast<std::size_t>(row) * width + column) * 4];
  }
};

// A rectangle in data units.
struct Extent {
  double x_min = 0.0;
  double x_max = 0.0;
  double y_min = 0.0;
  double y_max = 0.0;
};

struct DiscOffset {
  int dy = 0;
  int dx = 0;
  std::uint8_t coverage = 0;  // 255 within the radius, fading out over the next pixel
};

// The footprint of one marker of `radius` whole pixels, dy outer and dx inner, ascending.
std::vector<DiscOffset> disc_offsets(int radius);

// The point cloud drawn as discs of `radius` pixels in `colour` into a width x height image
// covering `area`; overlapping discs keep the larger coverage. Points with a NaN or infinite
// coordinate are never drawn. Throws std::invalid_argument for unequal lengths, a size below
// 1, a negative radius or an area without a finite positive span.
RgbaImage rasterize(std::span<const double> x, std::span<const float> y, const Extent& area,
                    int width, int height, int radius, Rgba colour);

// Marker radius in framebuffer pixels for the viewport's dpi and scale (a scale that is not a
// finite positive number counts as 1).
double marker_size_px(double dpi, double scale);
// Disc radius for a marker size: at least 1, halves rounded to even.
int marker_radius(double marker_size_px);

// How an overlay image is laid out for a plot area of width x height pixels showing `view`.
struct OverlayLayout {
  int width = 0;  // image size, margins included
  int height = 0;
  Extent quad;  // the view widened by the margins
};

// Absent when the plot area is smaller than 2 pixels on a side or the view is unusable.
std::optional<OverlayLayout> overlay_layout(double plot_width_px, double plot_height_px,
                                            const Extent& view);

// Whether an image rendered for `rendered_view` would show blown up in a view of the given
// spans (more than MAX_STALE_MAGNIFICATION on either axis). False without a rendered view or
// for a span that is not finite and positive.
bool too_magnified(const std::optional<Extent>& rendered_view, double view_x_span,
                   double view_y_span);

// Spaces interactive overlay rebuilds: one starts no sooner than max(0.05 s, 3 x the last
// rebuild's duration) after the last one ended. Final rebuilds always run.
class RefreshThrottle {
 public:
  bool should_run(bool final, double now) const;
  void ran(double start, double end);

 private:
  std::optional<double> last_end_;
  double last_duration_ = 0.0;
};

}  // namespace trazzo::plotting::downsampling
