// Writes the program's icon, as the window draws it, into a Windows icon file (one PNG image
// per size) for the resources of trazzo.exe:
//   build/release/bin/trazzo_write_window_icon cmake/windows/trazzo.ico
// tests/gui/window_icon_test.cpp checks that the file holds what the window draws.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include <stb/stb_image_write.h>

#include "gui/window_icon.hpp"

namespace {

void put16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
  out.push_back(static_cast<std::uint8_t>(value >> 8 & 0xff));
}

void put32(std::vector<std::uint8_t>& out, unsigned value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

std::vector<std::uint8_t> png_of(const trazzo::gui::Image& image) {
  std::vector<std::uint8_t> png;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::uint8_t*>(data);
        static_cast<std::vector<std::uint8_t>*>(context)->insert(
            static_cast<std::vector<std::uint8_t>*>(context)->end(), bytes, bytes + size);
      },
      &png, image.width, image.height, 4, image.rgba.data(), image.width * 4);
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.ico\n", argv[0]);
    return 2;
  }
  const std::vector<int> sizes{16, 24, 32, 48, 64, 256};
  std::vector<std::vector<std::uint8_t>> images;
  for (int size : sizes) images.push_back(png_of(trazzo::gui::draw_window_icon(size)));
  // ICONDIR, one ICONDIRENTRY per image (a side of 256 is written as 0), then the images.
  std::vector<std::uint8_t> ico;
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, static_cast<unsigned>(sizes.size()));
  auto offset = static_cast<unsigned>(6 + 16 * sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ico.push_back(static_cast<std::uint8_t>(sizes[i] & 0xff));
    ico.push_back(static_cast<std::uint8_t>(sizes[i] & 0xff));
    ico.push_back(0);  // no palette
    ico.push_back(0);
    put16(ico, 1);   // planes
    put16(ico, 32);  // bits per pixel
    put32(ico, static_cast<unsigned>(images[i].size()));
    put32(ico, offset);
    offset += static_cast<unsigned>(images[i].size());
  }
  for (const auto& image : images) ico.insert(ico.end(), image.begin(), image.end());
  std::ofstream file(argv[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
  return file ? 0 : 1;
}
