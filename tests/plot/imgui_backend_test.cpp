// The draw-list backend on a Dear ImGui context without a window (the default font only).
#include "plot/imgui_backend.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace trazzo::plot {
namespace {

class ImGuiBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // tests running side by side would share one imgui.ini
    io.DisplaySize = {800, 600};
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::NewFrame();
    list_ = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
    list_->_ResetForNewFrame();
    list_->PushClipRectFullScreen();
    list_->PushTextureID(io.Fonts->TexID);
  }
  void TearDown() override {
    list_.reset();
    ImGui::EndFrame();
    ImGui::DestroyContext(context_);
  }

  // Bounding box of the vertices added since `first`.
  Rect bounds_from(int first) const {
    Rect r{1e9, 1e9, -1e9, -1e9};
    for (int i = first; i < list_->VtxBuffer.Size; ++i) {
      const ImVec2 p = list_->VtxBuffer[i].pos;
      r = {std::min(r.x0, double{p.x}), std::min(r.y0, double{p.y}), std::max(r.x1, double{p.x}),
           std::max(r.y1, double{p.y})};
    }
    return r;
  }

  ImGuiContext* context_ = nullptr;
  std::unique_ptr<ImDrawList> list_;
};

TEST_F(ImGuiBackend, MeasuresWithTheFontsAdvances) {
  const ImGuiTextMeasurer font;
  EXPECT_DOUBLE_EQ(font.line_height(), ImGui::GetFontSize());
  EXPECT_GT(font.width("WWWW"), font.width("W"));
  EXPECT_DOUBLE_EQ(font.width(""), 0.0);
  EXPECT_DOUBLE_EQ(font.size_of("ab\nabcd").w, font.width("abcd"));
  EXPECT_EQ(font.generation(), ImGuiTextMeasurer().generation());
  EXPECT_NE(font.generation(), ImGuiTextMeasurer(nullptr, 20.0f).generation());
}

TEST_F(ImGuiBackend, VerticalTextReadsUpwardsFromItsBottomLeftCorner) {
  const ImGuiTextMeasurer font;
  DrawList prims;
  prims.vertical_text({100, 300}, "Voltage", {255, 255, 255, 255});
  const int first = list_->VtxBuffer.Size;
  draw_to_imgui(prims, *list_, font);
  const Rect box = bounds_from(first);
  // Glyph boxes may stand out of the line box by a pixel.
  EXPECT_GE(box.x0, 100 - 1.0);
  EXPECT_LE(box.x1, 100 + font.line_height() + 1.0);
  EXPECT_LE(box.y1, 300 + 1.0);
  EXPECT_GE(box.y0, 300 - font.width("Voltage") - 1.0);
  EXPECT_GT(box.height(), box.width()) << "turned on its side";
}

TEST_F(ImGuiBackend, LinesAndOutlinesSitOnPixelCentresAndClipsBalance) {
  const ImGuiTextMeasurer font;
  DrawList prims;
  prims.push_clip({10, 10, 50, 50});
  prims.line({20, 20}, {40, 20}, {255, 0, 0, 255}, 1.0);
  prims.pop_clip();
  const int first = list_->VtxBuffer.Size;
  const int clips = list_->_ClipRectStack.Size;
  draw_to_imgui(prims, *list_, font);
  EXPECT_EQ(list_->_ClipRectStack.Size, clips);
  const Rect box = bounds_from(first);
  EXPECT_NEAR((box.y0 + box.y1) / 2, 20.5, 1e-6) << "the line's middle is the pixel row's centre";

  DrawList outline;
  outline.outline_rect({10, 10, 20, 20}, {255, 0, 0, 255}, 1.0);
  const int rect_first = list_->VtxBuffer.Size;
  draw_to_imgui(outline, *list_, font);
  const Rect rect = bounds_from(rect_first);
  // A 1-pixel stroke through the pixel centres 10.5 and 19.5 (inside the rectangle).
  EXPECT_NEAR((rect.x0 + rect.x1) / 2, 15.0, 1e-6);
  EXPECT_NEAR((rect.y0 + rect.y1) / 2, 15.0, 1e-6);
  EXPECT_LT(rect.width(), 10.0 + 3.0);
}

}  // namespace
}  // namespace trazzo::plot
