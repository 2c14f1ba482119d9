// The window icon drawn by our own code.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include "gui/window_icon.hpp"

namespace trazzo::gui {
namespace {

TEST(WindowIcon, IsARoundedOpaqueSquareWithAWhiteTrace) {
  for (int size : {16, 32, 48, 64}) {
    const Image icon = draw_window_icon(size);
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.rgba.size(), static_cast<std::size_t>(size * size * 4));
    const auto pixel = [&](int x, int y) {
      return &icon.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
    };
    EXPECT_EQ(pixel(0, 0)[3], 0) << "rounded corner at " << size;
    EXPECT_EQ(pixel(size / 2, size - 2)[3], 255) << "inside at " << size;
    int white = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        white += pixel(x, y)[0] == 255 && pixel(x, y)[2] == 255 && pixel(x, y)[3] == 255;
    EXPECT_GT(white, size / 2) << "trace at " << size;
  }
}

// The icon file of trazzo.exe's resources (written by tools/write_window_icon.cpp) holds the
// icon the window draws, at each size it lists.
TEST(WindowIcon, TheProgramFileIconIsTheWindowIcon) {
  std::ifstream file(TRAZZO_SOURCE_DIR "/cmake/windows/trazzo.ico", std::ios::binary);
  const std::vector<std::uint8_t> ico{std::istreambuf_iterator<char>(file), {}};
  ASSERT_GE(ico.size(), 6u);
  const auto u16 = [&](std::size_t at) { return ico[at] | ico[at + 1] << 8; };
  const auto u32 = [&](std::size_t at) {
    return u16(at) | static_cast<std::size_t>(u16(at + 2)) << 16;
  };
  ASSERT_EQ(u16(2), 1) << "an icon file";
  std::vector<int> sizes;
  for (int i = 0; i < u16(4); ++i) {
    const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
    const int side = ico[entry] == 0 ? 256 : ico[entry];
    sizes.push_back(side);
    const std::size_t bytes = u32(entry + 8), offset = u32(entry + 12);
    ASSERT_LE(offset + bytes, ico.size());
    int width = 0, height = 0, channels = 0;
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(&ico[offset], static_cast<int>(bytes), &width, &height, &channels, 4),
        stbi_image_free);
    ASSERT_TRUE(pixels) << "a PNG image at " << side;
    ASSERT_EQ(width, side);
    ASSERT_EQ(height, side);
    const Image drawn = draw_window_icon(side);
    EXPECT_EQ(std::memcmp(pixels.get(), drawn.rgba.data(), drawn.rgba.size()), 0)
        << "the image at " << side << " is not the window's icon";
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

}  // namespace
}  // namespace trazzo::gui
