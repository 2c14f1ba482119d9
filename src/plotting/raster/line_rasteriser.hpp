#pragma once
// Anti-aliased polylines rasterised on the CPU into an RGBA image, pixel for pixel as the plot's
// line shader draws them on a software renderer's screen (Mesa's llvmpipe): each segment a quad
// reaching half the thickness plus half a pixel to either side (its ends pushed out by half the
// thickness less half a pixel), its coverage falling linearly to zero at its long sides, made of
// two triangles whose corners are snapped to 1/256 of a pixel and filled by pixel centres with
// the usual edge rule, and blended over what lies there in 8 bits per channel with the line's
// alpha times its coverage. Each step rounds as that renderer's: the window's coordinates as its
// viewport makes them (rows counted from the top), the coverage's plane as it sets it up and
// interpolates it, and the blend's products. Segments overlap at the joints and blend twice
// there, as on screen.

#include <span>

#include "gui/image.hpp"
#include "plot/geometry.hpp"

namespace trazzo::plotting::raster {

// Pixels [x0, x1) x [y0, y1) of an image, rows counted from the top.
struct PixelRect {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
};

// Whether the screen's rasteriser rounds a multiply-add once: llvmpipe fuses them where the
// processor has the instructions for it.
bool screen_fuses_multiply_add();

// Where an image lies in the window it stands for: its top-left pixel in the window's
// framebuffer and the framebuffer's size, which the screen's vertex snapping depends on; and
// how the screen rounds a multiply-add, in its viewport and as it interpolates.
struct RasterFrame {
  int left = 0;
  int top = 0;
  int window_width = 0;
  int window_height = 0;
  bool fused = screen_fuses_multiply_add();
};

// One polyline: x, y pairs in the window's framebuffer pixels, rows counted from the top (a NaN
// coordinate breaks the line, as a gap), its colour, and half its thickness in pixels.
struct RasterLine {
  std::span<const float> points;
  plot::Rgba color;
  float half = 0.5f;
};

// How far from the points of a line of half thickness `half` the centres of the pixels it covers
// can lie, in framebuffer pixels: its reach, its end caps, and a sixteenth to spare for the
// rounding of the window's coordinates.
float line_reach(float half);

// Draws `line` into `image`, touching only the pixels of `clip` (the image's own coordinates;
// clipped again to the image).
void rasterise_line(gui::Image& image, const RasterFrame& frame, const RasterLine& line,
                    PixelRect clip);

// The pixels of `part` of that drawing alone: a line drawn part by part, over parts that tile
// the clip, equals its drawing over the whole clip.
void rasterise_line(gui::Image& image, const RasterFrame& frame, const RasterLine& line,
                    PixelRect clip, PixelRect part);

// Tests: the same drawing with every segment's quad filled as two triangles, the general fill
// that the one-pass fill of a narrow quad must equal pixel for pixel.
void rasterise_line_by_triangles(gui::Image& image, const RasterFrame& frame,
                                 const RasterLine& line, PixelRect clip);

}  // namespace trazzo::plotting::raster
