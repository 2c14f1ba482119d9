#include "export/clipboard_export.hpp"

#include <gtest/gtest.h>

#include "png_check.hpp"
#include "support/log_capture.hpp"

namespace trazzo::exporting {
namespace {

class FakeClipboard : public platform::Clipboard {
 public:
  enum class Mode { works, missing, busy };
  explicit FakeClipboard(Mode mode) : mode_(mode) {}
  void publish(std::vector<platform::ClipboardData> data) override {
    if (mode_ == Mode::missing)
      throw platform::ClipboardUnavailable("no X display to hold the clipboard");
    if (mode_ == Mode::busy) throw std::runtime_error("another program keeps the clipboard");
    published = std::move(data);
  }
  std::vector<platform::ClipboardData> published;

 private:
  Mode mode_;
};

TEST(ClipboardExport, ScreenshotGoesOnTheClipboardAsPngOfTheSamePixels) {
  FakeClipboard clipboard(FakeClipboard::Mode::works);
  const gui::Image image = testing::plot_like_image(64, 48);
  ASSERT_TRUE(copy_to_clipboard(image, clipboard));
  ASSERT_EQ(clipboard.published.size(), 1u);
  EXPECT_EQ(clipboard.published[0].mime_type, "image/png");
  EXPECT_EQ(testing::decode_png(*clipboard.published[0].bytes).image.rgba, image.rgba);

  ASSERT_TRUE(copy_svg_to_clipboard("<svg/>", clipboard));
  ASSERT_EQ(clipboard.published.size(), 1u);
  EXPECT_EQ(clipboard.published[0].mime_type, "image/svg+xml");
  EXPECT_EQ(*clipboard.published[0].bytes, "<svg/>");
}

TEST(ClipboardExport, AMissingClipboardWarnsAndABusyOneIsAnError) {
  const gui::Image image = testing::plot_like_image(8, 8);
  {
    test::LogCapture debug("DEBUG"), errors("ERROR");
    FakeClipboard missing(FakeClipboard::Mode::missing);
    EXPECT_FALSE(copy_to_clipboard(image, missing));
    EXPECT_FALSE(copy_svg_to_clipboard("<svg/>", missing));
    EXPECT_TRUE(errors.lines().empty());
    int warnings = 0;
    for (const auto& line : debug.lines())
      warnings += line.starts_with("warning Clipboard not available, skipping ");
    EXPECT_EQ(warnings, 2);
  }
  {
    test::LogCapture errors("ERROR");
    FakeClipboard busy(FakeClipboard::Mode::busy);
    EXPECT_FALSE(copy_to_clipboard(image, busy));
    EXPECT_FALSE(
        copy_to_clipboard(gui::Image{3, 3, {}}, busy));  // no pixels: the clipboard is not touched
    EXPECT_FALSE(copy_svg_to_clipboard("<svg/>", busy));
    EXPECT_EQ(
        errors.lines(),
        (std::vector<std::string>{
            "error Failed to copy screenshot to clipboard: another program keeps the clipboard",
            "error Failed to copy screenshot to clipboard: image has no pixels or pixels that do "
            "not match its size",
            "error Failed to copy SVG to clipboard: another program keeps the clipboard"}));
  }
}

#ifndef _WIN32
// An X display that is not there; Windows has one clipboard and no display to name.
TEST(ClipboardExport, NoDisplayMeansNoClipboard) {
  const auto clipboard = platform::make_desktop_clipboard(":9999");
  EXPECT_THROW(clipboard->publish({{"image/png", std::make_shared<const std::string>("x")}}),
               platform::ClipboardUnavailable);
}
#endif

}  // namespace
}  // namespace trazzo::exporting
