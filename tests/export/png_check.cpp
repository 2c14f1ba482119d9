#include "png_check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <png.h>

namespace trazzo::exporting::testing {

namespace {

struct Reader {
  const std::string* bytes;
  std::size_t at = 8;
};

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->at + n > r->bytes->size()) png_error(png, "read past the end");
  std::memcpy(out, r->bytes->data() + r->at, n);
  r->at += n;
}

void fail(png_structp, png_const_charp message) { throw std::runtime_error(message); }
void ignore(png_structp, png_const_charp) {}

}  // namespace

DecodedPng decode_png(const std::string& bytes) {
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) {
    throw std::runtime_error("not a PNG signature");
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore);
  png_infop info = png_create_info_struct(png);
  DecodedPng out;
  try {
    Reader reader{&bytes};
    png_set_read_fn(png, &reader, read_bytes);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    out.color_type = png_get_color_type(png, info);
    out.bit_depth = png_get_bit_depth(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const auto width = static_cast<int>(png_get_image_width(png, info));
    const auto height = static_cast<int>(png_get_image_height(png, info));
    out.image = gui::Image{width, height,
                           std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
      rows[y] = out.image.rgba.data() + static_cast<std::size_t>(y) * width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
  } catch (...) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

std::vector<std::string> chunk_types(const std::string& bytes) {
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const std::size_t length = (std::size_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    types.emplace_back(bytes.substr(at + 4, 4));
    at += 12 + length;
  }
  return types;
}

gui::Image plot_like_image(int width, int height) {
  gui::Image image = gui::Image::filled(width, height, 0x202124ff);
  const auto blend = [&](int x, int y, std::array<int, 3> c, double a) {
    if (x < 0 || y < 0 || x >= width || y >= height || a <= 0) return;
    std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    for (int i = 0; i < 3; ++i)
      p[i] = static_cast<std::uint8_t>(std::lround(p[i] * (1 - a) + c[i] * a));
  };
  const int x0 = width / 12, y0 = height / 12, x1 = width - width / 24, y1 = height - height / 10;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) blend(x, y, {42, 44, 48}, 1.0);
  for (int x = x0; x < x1; x += std::max(1, (x1 - x0) / 10))
    for (int y = y0; y < y1; ++y) blend(x, y, {80, 80, 84}, 0.6);
  for (int y = y0; y < y1; y += std::max(1, (y1 - y0) / 8))
    for (int x = x0; x < x1; ++x) blend(x, y, {80, 80, 84}, 0.6);
  const std::array<std::array<int, 3>, 3> colours{{{76, 114, 176}, {221, 132, 82}, {85, 168, 104}}};
  for (std::size_t s = 0; s < colours.size(); ++s) {
    for (int x = x0; x < x1; ++x) {
      const double t = static_cast<double>(x - x0) / (x1 - x0);
      const double yc =
          (y0 + y1) / 2.0 + (y1 - y0) * 0.3 * std::sin(t * (6 + 3 * s) + s) * std::exp(-t * s);
      for (int y = static_cast<int>(yc) - 2; y <= static_cast<int>(yc) + 2; ++y) {
        blend(x, y, colours[s], std::clamp(1.5 - std::abs(y - yc), 0.0, 1.0));
      }
    }
  }
  return image;
}

}  // namespace trazzo::exporting::testing
