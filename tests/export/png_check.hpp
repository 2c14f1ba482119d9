#pragma once
// Reading PNG files back in tests: libpng decodes them to RGBA, and the chunk list is read
// straight from the bytes.

#include <string>
#include <vector>

#include "gui/image.hpp"

namespace trazzo::exporting::testing {

struct DecodedPng {
  int color_type = -1;  // as stored in the file
  int bit_depth = 0;
  gui::Image image;  // RGBA, top row first
};

// Throws std::runtime_error when libpng rejects the file (a bad CRC, a broken stream, ...).
DecodedPng decode_png(const std::string& bytes);

// The chunk types in file order.
std::vector<std::string> chunk_types(const std::string& bytes);

// A plot-like picture: a dark background, a lighter plot area with a grid, and several
// anti-aliased curves; opaque.
gui::Image plot_like_image(int width, int height);

}  // namespace trazzo::exporting::testing
