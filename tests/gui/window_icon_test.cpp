// The window icon drawn by our own code.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace trazzo::gui
