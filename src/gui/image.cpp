#include "gui/image.hpp"

#include <stb/stb_image_write.h>

namespace trazzo::gui {

Image Image::filled(int width, int height, std::uint32_t rgba) {
  Image image{width, height, {}};
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = static_cast<std::uint8_t>(rgba >> 24);
    image.rgba[i + 1] = static_cast<std::uint8_t>(rgba >> 16);
    image.rgba[i + 2] = static_cast<std::uint8_t>(rgba >> 8);
    image.rgba[i + 3] = static_cast<std::uint8_t>(rgba);
  }
  return image;
}

bool write_png(const Image& image, const std::filesystem::path& path) {
  if (image.empty() ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return false;
  return stbi_write_png(path.string().c_str(), image.width, image.height, 4, image.rgba.data(),
                        image.width * 4) != 0;
}

}  // namespace trazzo::gui
