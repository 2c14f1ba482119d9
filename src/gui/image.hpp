#pragma once
// A plain RGBA image in memory, top row first.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace trazzo::gui {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

  bool empty() const { return width <= 0 || height <= 0; }
  static Image filled(int width, int height, std::uint32_t rgba);
};

// Writes the image as a PNG file; false when the file cannot be written.
bool write_png(const Image& image, const std::filesystem::path& path);

}  // namespace trazzo::gui
