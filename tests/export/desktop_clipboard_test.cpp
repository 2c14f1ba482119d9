// The X clipboard checked by a real peer: xclip reads what the program offers.
#include <cstdio>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "export/clipboard_export.hpp"
#include "png_check.hpp"

namespace trazzo::exporting {
namespace {

// What `command` writes to its standard output; none when it cannot run.
std::optional<std::string> output_of(const std::string& command) {
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[65536];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
    out.append(buffer, n);
  return out;
}

bool xclip_available() {
  return std::getenv("DISPLAY") && std::system("command -v xclip >/dev/null 2>&1") == 0;
}

std::string paste(std::string_view type) {
  return output_of("xclip -selection clipboard -o -t " + std::string(type)).value_or("");
}

TEST(DesktopClipboard, XclipPastesTheScreenshotAndTheSvg) {
  if (!xclip_available()) GTEST_SKIP() << "needs a display and xclip";
  // Noise does not compress: the PNG goes in increments.
  gui::Image image = testing::plot_like_image(640, 480);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4)
    image.rgba[i] = static_cast<std::uint8_t>(random());
  ASSERT_TRUE(copy_to_clipboard(image));
  const std::string targets = paste("TARGETS");
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
  const std::string png = paste("image/png");
  EXPECT_GT(png.size(), 256u * 1024);
  EXPECT_EQ(testing::decode_png(png).image.rgba, image.rgba);

  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>\xc3\xa4</text></svg>";
  ASSERT_TRUE(copy_svg_to_clipboard(svg));
  EXPECT_EQ(paste("image/svg+xml"), svg);
  EXPECT_EQ(paste("TARGETS").find("image/png"), std::string::npos);
}

}  // namespace
}  // namespace trazzo::exporting
