#include "export/png.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include "gui/toasts.hpp"
#include "png_check.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace trazzo::exporting {
namespace {

using testing::chunk_types;
using testing::decode_png;

gui::Image gradient(int width, int height, std::uint8_t alpha = 255) {
  gui::Image image = gui::Image::filled(width, height, alpha);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 7);
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = static_cast<std::uint8_t>((x + y) * 3);
    }
  return image;
}

// The IDAT data of a file, inflated.
std::string inflated_idat(const std::string& png) {
  const std::size_t at = png.find("IDAT");
  const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at - 4);
  const std::size_t length = (std::size_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  std::string out(1 << 20, '\0');
  uLongf size = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(png.data() + at + 4), length),
            Z_OK);
  out.resize(size);
  return out;
}

TEST(FastPng, OpaqueImagesAreRgbOthersKeepTheirAlphaAndDecodeToTheSamePixels) {
  const struct {
    gui::Image image;
    int color_type;
    int bytes_per_pixel;
  } cases[] = {{gradient(5, 4), 2, 3},
               {gradient(5, 4, 128), 6, 4},
               {[] {
                  gui::Image one = gradient(5, 4);
                  one.rgba[4 * 7 + 3] = 254;
                  return one;
                }(),
                6, 4}};
  for (const auto& c : cases) {
    const std::string png = encode_png_fast(c.image);
    const auto decoded = decode_png(png);
    EXPECT_EQ(decoded.color_type, c.color_type);
    EXPECT_EQ(decoded.bit_depth, 8);
    EXPECT_EQ(decoded.image.width, 5);
    EXPECT_EQ(decoded.image.height, 4);
    EXPECT_EQ(decoded.image.rgba, c.image.rgba);
    EXPECT_EQ(chunk_types(png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // Every row unfiltered.
    const std::string data = inflated_idat(png);
    const std::size_t line = 1 + 5 * static_cast<std::size_t>(c.bytes_per_pixel);
    ASSERT_EQ(data.size(), 4 * line);
    for (std::size_t y = 0; y < 4; ++y) EXPECT_EQ(data[y * line], '\0');
  }
}

TEST(FastPng, HeaderAndEndAreThoseOfTheFormat) {
  const std::string png = encode_png_fast(gradient(3, 2));
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(8, 8), std::string("\0\0\0\x0dIHDR", 8));
  EXPECT_EQ(png.substr(16, 13), std::string("\0\0\0\x03\0\0\0\x02\x08\x02\0\0\0", 13));
  EXPECT_EQ(png.substr(png.size() - 12), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
}

TEST(FastPng, TheImagesTopRowIsThePicturesTopRow) {
  gui::Image image = gui::Image::filled(4, 3, 0x0000ffff);
  for (int x = 0; x < 4; ++x) image.rgba[x * 4] = 255, image.rgba[x * 4 + 2] = 0;  // row 0 red
  const auto decoded = decode_png(encode_png_fast(image));
  EXPECT_EQ(decoded.image.rgba[0], 255);
  EXPECT_EQ(decoded.image.rgba[2], 0);
  EXPECT_EQ(decoded.image.rgba[4 * 4 * 2 + 2], 255);  // bottom row blue
}

TEST(FastPng, RefusesAnImageWithoutMatchingPixels) {
  EXPECT_THROW(encode_png_fast(gui::Image{}), std::invalid_argument);
  EXPECT_THROW(encode_png_fast(gui::Image{2, 2, std::vector<std::uint8_t>(3)}),
               std::invalid_argument);
}

TEST(OptimizedPng, DecodesToTheSamePixelsInFewerBytes) {
  for (const gui::Image& image :
       {testing::plot_like_image(160, 100), gradient(40, 30, 100), gradient(1, 1)}) {
    const std::string fast = encode_png_fast(image);
    const std::string small = encode_png_optimized(image);
    const auto decoded = decode_png(small);
    EXPECT_EQ(decoded.image.rgba, image.rgba);
    EXPECT_EQ(decoded.color_type, decode_png(fast).color_type);
    EXPECT_EQ(chunk_types(small), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    if (image.width > 1) {
      EXPECT_LT(small.size(), fast.size());
    }
  }
}

TEST(PngFiles, AFolderThatDoesNotExistLeavesNoFile) {
  test::TempFolder folder;
  const auto target = folder.path() / "missing" / "shot.png";
  EXPECT_THROW(write_png_file(target, "bytes"), std::system_error);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

bool toast_shown(std::string_view message) {
  for (const auto& toast : gui::toasts().toasts())
    if (toast->message == message) return true;
  return false;
}

TEST(SavePng, WritesAtOnceToastsThenRewritesTheFileSmallerWithTheSamePixels) {
  test::TempFolder folder;
  const auto image = std::make_shared<const gui::Image>(testing::plot_like_image(200, 120));
  for (const bool copied : {false, true}) {
    const auto target = folder.path() / (copied ? "copied.png" : "saved.png");
    auto done = save_png_threaded(image, target, copied);
    ASSERT_TRUE(done.has_value());
    const std::string first = test::read_file(target);
    EXPECT_EQ(decode_png(first).image.rgba, image->rgba);
    EXPECT_TRUE(toast_shown("Screenshot saved to " + std::filesystem::absolute(target).string() +
                            (copied ? " and copied to clipboard" : "")));
    EXPECT_TRUE(done->get());
    const std::string rewritten = test::read_file(target);
    EXPECT_LT(rewritten.size(), first.size());
    EXPECT_EQ(decode_png(rewritten).image.rgba, image->rgba);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(SavePng, AnUnwritablePathIsReportedAndQueuesNothing) {
  test::LogCapture errors("ERROR");
  test::TempFolder folder;
  const auto target = folder.path() / "missing" / "shot.png";
  EXPECT_FALSE(
      save_png_threaded(std::make_shared<const gui::Image>(gradient(4, 4)), target).has_value());
  const auto lines = errors.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("error Error saving PNG: cannot open ")) << lines[0];
  EXPECT_TRUE(toast_shown("Failed to save screenshot: " +
                          lines[0].substr(std::string("error Error saving PNG: ").size())));
}

TEST(SavePng, ReoptimisationsRunInTheOrderOfTheSavesAndAFailureKeepsNoFile) {
  test::TempFolder folder;
  const auto target = folder.path() / "same.png";
  const auto first = std::make_shared<const gui::Image>(gradient(30, 20));
  const auto second = std::make_shared<const gui::Image>(testing::plot_like_image(60, 40));
  auto a = save_png_threaded(first, target);
  auto b = save_png_threaded(second, target);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->get());
  EXPECT_TRUE(b->get());
  EXPECT_EQ(decode_png(test::read_file(target)).image.rgba, second->rgba);

  // The folder goes away before the worker writes: the worker is kept busy meanwhile.
  test::LogCapture errors("ERROR");
  auto busy =
      save_png_threaded(std::make_shared<const gui::Image>(testing::plot_like_image(600, 400)),
                        folder.path() / "busy.png");
  const auto sub = folder.path() / "gone";
  std::filesystem::create_directory(sub);
  auto c = save_png_threaded(std::make_shared<const gui::Image>(testing::plot_like_image(400, 300)),
                             sub / "x.png");
  ASSERT_TRUE(c);
  std::filesystem::remove_all(sub);
  EXPECT_FALSE(c->get());
  const auto lines = errors.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("error Error in background PNG optimization: ")) << lines[0];
}

}  // namespace
}  // namespace trazzo::exporting
