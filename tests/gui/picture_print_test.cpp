// Frames whose draw data would draw the picture already shown are told apart from those that
// would not.

#include "gui/picture_print.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace trazzo::gui {
namespace {

// One list of one textured quad, as Dear ImGui hands a frame over.
struct Frame {
  ImDrawListSharedData shared;
  ImDrawList list{&shared};
  ImDrawList* lists[1] = {&list};
  ImDrawData data;
  ImVec4 clear{0.1f, 0.1f, 0.1f, 1.0f};
  ImVec2 framebuffer{640, 480};
  std::uint64_t content = 7;

  Frame() {
    for (const ImVec2 pos : {ImVec2{10, 10}, ImVec2{50, 10}, ImVec2{50, 30}, ImVec2{10, 30}})
      list.VtxBuffer.push_back(ImDrawVert{pos, {0, 0}, 0xffffffff});
    for (const ImDrawIdx index : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(index);
    ImDrawCmd cmd;
    cmd.ClipRect = {0, 0, 640, 480};
    cmd.TextureId = reinterpret_cast<ImTextureID>(std::uintptr_t{3});
    cmd.ElemCount = 6;
    list.CmdBuffer.push_back(cmd);
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.DisplaySize = {640, 480};
    data.FramebufferScale = {1, 1};
  }
  std::optional<std::uint64_t> print() const {
    return picture_print(data, clear, framebuffer, content);
  }
};

void custom_drawing(const ImDrawList*, const ImDrawCmd*) {}

TEST(PicturePrint, EqualFramesMatchAndAnyChangeOfWhatIsDrawnTellsThemApart) {
  const Frame shown;
  EXPECT_EQ(Frame().print(), shown.print());
  const std::pair<std::string, std::function<void(Frame&)>> changes[] = {
      {"a vertex moved", [](Frame& f) { f.list.VtxBuffer[2].pos.x += 1; }},
      {"a vertex's colour", [](Frame& f) { f.list.VtxBuffer[0].col = 0xff0000ff; }},
      {"another triangle", [](Frame& f) { std::swap(f.list.IdxBuffer[1], f.list.IdxBuffer[2]); }},
      {"another texture",
       [](Frame& f) {
         f.list.CmdBuffer[0].TextureId = reinterpret_cast<ImTextureID>(std::uintptr_t{4});
       }},
      {"a clip", [](Frame& f) { f.list.CmdBuffer[0].ClipRect.z = 320; }},
      {"fewer indices drawn", [](Frame& f) { f.list.CmdBuffer[0].ElemCount = 3; }},
      {"the backdrop colour", [](Frame& f) { f.clear.y = 0.2f; }},
      {"a resized window", [](Frame& f) { f.framebuffer.x = 800; }},
      {"a display scale",
       [](Frame& f) {
         f.data.FramebufferScale = {2, 2};
       }},
      {"a texture uploaded", [](Frame& f) { ++f.content; }},
  };
  for (const auto& [what, change] : changes) {
    Frame frame;
    change(frame);
    ASSERT_TRUE(frame.print()) << what;
    EXPECT_NE(frame.print(), shown.print()) << what;
  }
}

TEST(PicturePrint, AFrameThatCallsIntoDrawingCodeHasNone) {
  Frame frame;
  ImDrawCmd call;
  call.UserCallback = &custom_drawing;
  frame.list.CmdBuffer.push_back(call);
  EXPECT_FALSE(frame.print());

  Frame reset;
  ImDrawCmd again;
  again.UserCallback = ImDrawCallback_ResetRenderState;
  reset.list.CmdBuffer.push_back(again);
  EXPECT_TRUE(reset.print()) << "a reset of the render state draws nothing";
}

// A step that only copies the pixels drawn before it splits the quad's command in two, as Dear
// ImGui does around a callback, and is followed by a reset of the render state.
void read_within_quad(Frame& frame, const std::function<void()>& copy) {
  ImDrawCmd& quad = frame.list.CmdBuffer[0];
  quad.ElemCount = 3;
  ImDrawCmd call, reset, rest = quad;
  call.UserCallback = &read_pixels_call;
  call.UserCallbackData = const_cast<std::function<void()>*>(&copy);
  reset.UserCallback = ImDrawCallback_ResetRenderState;
  rest.IdxOffset = 3;
  frame.list.CmdBuffer.push_back(call);
  frame.list.CmdBuffer.push_back(reset);
  frame.list.CmdBuffer.push_back(rest);
}

TEST(PicturePrint, AFrameThatOnlyReadsItsPixelsPrintsAsWithoutTheRead) {
  const std::function<void()> copy = [] {};
  const Frame plain;
  Frame read;
  read_within_quad(read, copy);
  ASSERT_TRUE(read.print());
  EXPECT_EQ(read.print(), plain.print());
  EXPECT_TRUE(reads_pixels(read.data));
  EXPECT_FALSE(reads_pixels(plain.data));

  // A reset of the frame's own after the read's still counts.
  Frame reset_too;
  read_within_quad(reset_too, copy);
  ImDrawCmd reset;
  reset.UserCallback = ImDrawCallback_ResetRenderState;
  reset_too.list.CmdBuffer.push_back(reset);
  EXPECT_NE(reset_too.print(), read.print());
}

// Three windows' lists, the last two of windows kept on top, as a frame with toasts hands them
// over.
TEST(PicturePrint, TheListsOfWindowsOnTopSplitOffOnlyWhenTheyCloseTheFrame) {
  Frame a, b, c;
  ImDrawList* all[3] = {&a.list, &b.list, &c.list};
  ImDrawData data = a.data;
  data.CmdLists = all;
  data.CmdListsCount = 3;
  struct Case {
    std::string what;
    std::vector<const ImDrawList*> over_lists;
    int under;
  };
  const Case cases[] = {
      {"nothing on top", {}, 3},
      {"the last two on top", {&b.list, &c.list}, 1},
      {"a window drawn above the one on top", {&b.list}, 3},
      {"everything on top", {&a.list, &b.list, &c.list}, 0},
  };
  for (const auto& [what, over_lists, under] : cases) {
    const DrawLayers layers = split_draw_layers(data, over_lists);
    EXPECT_EQ(layers.under.CmdListsCount, under) << what;
    EXPECT_EQ(layers.over.CmdListsCount, 3 - under) << what;
    EXPECT_EQ(layers.under.TotalVtxCount, 4 * under) << what;
    EXPECT_EQ(layers.over.TotalIdxCount, 6 * (3 - under)) << what;
    if (under < 3) {
      EXPECT_EQ(layers.over.CmdLists[0], all[under]) << what;
    }
  }
}

TEST(PicturePrint, AChangeOnTopChangesTheFramesPrintAndNotTheOneUnderIt) {
  Frame under, over;
  const std::uint64_t shown = layered_print(*under.print(), *over.print());
  over.list.VtxBuffer[0].pos.y += 3;  // a toast slides in
  EXPECT_EQ(under.print(), Frame().print());
  EXPECT_NE(layered_print(*under.print(), *over.print()), shown);
  EXPECT_NE(layered_print(*over.print(), *under.print()),
            layered_print(*under.print(), *over.print()))
      << "the order of the layers counts";
}

TEST(PicturePrint, AnOwnLayerPrintsApartWithTheRectItDrawsIn) {
  Frame window, counter;
  ImDrawList* all[2] = {&window.list, &counter.list};
  const ImDrawData data = drawing_lists(window.data, all);
  const OwnLayer layers[] = {{42, &window.list, &counter.list}};
  const auto print = [&] {
    return under_print(data, layers, window.clear, window.framebuffer, window.content);
  };
  const auto shown = print();
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->patches.size(), 1u);
  EXPECT_EQ(shown->patches[0].key, 42u);
  EXPECT_EQ(shown->patches[0].rect, (PixelRect{9, 9, 51, 31})) << "the quad, a pixel around";

  counter.list.VtxBuffer[1].pos.x += 20;  // a wider value
  const auto wider = print();
  EXPECT_EQ(wider->rest, shown->rest) << "the rest is still the kept picture";
  EXPECT_NE(wider->patches[0].print, shown->patches[0].print);
  EXPECT_NE(wider->whole(), shown->whole());
  EXPECT_EQ(wider->patches[0].rect, (PixelRect{9, 9, 71, 31}));

  window.list.VtxBuffer[0].col = 0xff0000ff;
  EXPECT_NE(print()->rest, shown->rest);

  ImDrawData scaled = data;
  scaled.FramebufferScale = {2, 2};
  const auto at_scale = under_print(scaled, layers, window.clear, window.framebuffer, 0);
  EXPECT_TRUE(at_scale->patches.empty()) << "not drawn pixel for pixel: no patches";
}

TEST(PicturePrint, DrawDataCutToARectScissorsExactlyThePixelsBothShare) {
  // The pixels the renderer scissors for a clip, as columns and rows from the top.
  const auto scissored = [](const ImVec4& clip, float fb_height) {
    const int x = static_cast<int>(clip.x), w = static_cast<int>(clip.z - clip.x);
    const int y = static_cast<int>(fb_height - clip.w), h = static_cast<int>(clip.w - clip.y);
    const int rows = static_cast<int>(fb_height);
    return PixelRect{x, rows - (y + h), x + w, rows - y};
  };
  const auto shared = [](const PixelRect& a, const PixelRect& b) {
    const PixelRect both{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                         std::min(a.y1, b.y1)};
    return both.empty() ? PixelRect{} : both;
  };
  struct Case {
    std::string what;
    ImVec4 clip;
  };
  const PixelRect rect{100, 40, 180, 70};
  const Case cases[] = {
      {"the whole framebuffer", {0, 0, 640, 480}},
      {"fractional edges", {120.5f, 30.25f, 150.75f, 55.5f}},
      {"edges just past the rect's", {99.9f, 39.6f, 180.4f, 70.7f}},
      {"off the framebuffer's corner", {-3.5f, -2.25f, 130.5f, 60.5f}},
      {"beside the rect", {200, 0, 300, 480}},
      {"an empty clip", {150, 50, 150, 60}},
  };
  for (const auto& [what, clip] : cases) {
    Frame frame;
    frame.list.CmdBuffer[0].ClipRect = clip;
    const float fb_height = frame.data.DisplaySize.y;
    const PixelRect whole =
        clip.z > clip.x && clip.w > clip.y ? scissored(clip, fb_height) : PixelRect{};
    const PixelRect wanted = shared(whole, rect);
    {
      ClippedDrawData cut(frame.data, rect);
      ASSERT_EQ(cut.data().CmdListsCount, wanted.empty() ? 0 : 1) << what;
      if (!wanted.empty()) {
        const ImVec4 narrowed = frame.list.CmdBuffer[0].ClipRect;
        EXPECT_EQ(scissored(narrowed, fb_height), wanted) << what;
      }
    }
    const ImVec4 back = frame.list.CmdBuffer[0].ClipRect;
    EXPECT_TRUE(back.x == clip.x && back.y == clip.y && back.z == clip.z && back.w == clip.w)
        << what << ": the clip is put back";
  }
}

TEST(PicturePrint, OnlyAnOpaqueFillOfTheWholeFramebufferStartingTheFrameIsLeftOut) {
  const auto white = reinterpret_cast<ImTextureID>(std::uintptr_t{3});
  const ImVec2 white_uv{0.25f, 0.5f};
  const ImU32 grey = IM_COL32(40, 50, 60, 255);
  // The frame's quad made a fill of the whole window, with a second quad after it.
  const auto filled = [&](Frame& f) {
    const ImVec2 corners[] = {{0, 0}, {640, 0}, {640, 480}, {0, 480}};
    for (int i = 0; i < 4; ++i) f.list.VtxBuffer[i] = ImDrawVert{corners[i], white_uv, grey};
    for (const ImVec2 pos : {ImVec2{10, 10}, ImVec2{50, 10}, ImVec2{50, 30}, ImVec2{10, 30}})
      f.list.VtxBuffer.push_back(ImDrawVert{pos, white_uv, 0x80ffffff});
    for (const ImDrawIdx index : {4, 5, 6, 4, 6, 7}) f.list.IdxBuffer.push_back(index);
    f.list.CmdBuffer[0].ElemCount = 12;
  };
  struct Case {
    std::string what;
    std::function<void(Frame&)> change;
    bool left_out;
  };
  const Case cases[] = {
      {"a fill of the framebuffer", [](Frame&) {}, true},
      {"a fill past its edges",
       [](Frame& f) {
         for (int i = 0; i < 4; ++i) {
           ImVec2& p = f.list.VtxBuffer[i].pos;
           p = {p.x == 0 ? -1.0f : 641.0f, p.y == 0 ? -1.0f : 481.0f};
         }
       },
       true},
      {"its corners in another order",
       [](Frame& f) {
         f.list.IdxBuffer[0] = f.list.IdxBuffer[3] = 1, f.list.IdxBuffer[1] = 2;
         f.list.IdxBuffer[2] = f.list.IdxBuffer[4] = 3, f.list.IdxBuffer[5] = 0;
       },
       true},
      {"a fill one pixel short", [](Frame& f) { f.list.VtxBuffer[1].pos.x = 639; }, false},
      {"a fill short of the top",
       [](Frame& f) { f.list.VtxBuffer[0].pos.y = f.list.VtxBuffer[1].pos.y = 1; }, false},
      {"a translucent fill",
       [](Frame& f) {
         for (int i = 0; i < 4; ++i) f.list.VtxBuffer[i].col = IM_COL32(40, 50, 60, 254);
       },
       false},
      {"a gradient", [](Frame& f) { f.list.VtxBuffer[2].col = IM_COL32(41, 50, 60, 255); }, false},
      {"a textured fill",
       [](Frame& f) {
         f.list.VtxBuffer[3].uv = {0.0f, 0.5f};
       },
       false},
      {"another texture",
       [](Frame& f) {
         f.list.CmdBuffer[0].TextureId = reinterpret_cast<ImTextureID>(std::uintptr_t{4});
       },
       false},
      {"a clip short of the framebuffer", [](Frame& f) { f.list.CmdBuffer[0].ClipRect.w = 479; },
       false},
      {"half the fill: a triangle twice",
       [](Frame& f) { f.list.IdxBuffer[5] = f.list.IdxBuffer[1]; }, false},
      {"a fold: one diagonal twice",
       [](Frame& f) {
         f.list.VtxBuffer[1].pos = f.list.VtxBuffer[0].pos;
         f.list.VtxBuffer[3].pos = f.list.VtxBuffer[2].pos;
       },
       false},
      {"a corner inside the framebuffer",
       [](Frame& f) {
         f.list.VtxBuffer[3].pos = {320, 240};
       },
       false},
      {"a call into drawing code first",
       [](Frame& f) { f.list.CmdBuffer[0].UserCallback = &custom_drawing; }, false},
      {"fewer than a rectangle's indices", [](Frame& f) { f.list.CmdBuffer[0].ElemCount = 3; },
       false},
      {"a display at twice the scale",
       [](Frame& f) {
         f.data.DisplaySize = {320, 240};
         f.data.FramebufferScale = {2, 2};
         for (int i = 0; i < 4; ++i) {
           ImVec2& p = f.list.VtxBuffer[i].pos;
           p = {p.x / 2, p.y / 2};
         }
         f.list.CmdBuffer[0].ClipRect = {0, 0, 320, 240};
       },
       true},
  };
  for (const auto& [what, change, left_out] : cases) {
    Frame frame;
    filled(frame);
    change(frame);
    const ImDrawCmd before = frame.list.CmdBuffer[0];
    {
      const WithoutLeadingFill unfilled(frame.data, frame.framebuffer, white, white_uv);
      ASSERT_EQ(unfilled.colour().has_value(), left_out) << what;
      const ImDrawCmd& cmd = frame.list.CmdBuffer[0];
      if (left_out) {
        const ImVec4 colour = *unfilled.colour();
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(colour), grey) << what;
        EXPECT_EQ(cmd.IdxOffset, before.IdxOffset + 6) << what << ": the second quad is drawn";
        EXPECT_EQ(cmd.ElemCount, before.ElemCount - 6) << what;
      } else {
        EXPECT_EQ(cmd.IdxOffset, before.IdxOffset) << what;
        EXPECT_EQ(cmd.ElemCount, before.ElemCount) << what;
      }
    }
    EXPECT_EQ(frame.list.CmdBuffer[0].IdxOffset, before.IdxOffset) << what << ": put back";
    EXPECT_EQ(frame.list.CmdBuffer[0].ElemCount, before.ElemCount) << what << ": put back";
  }
  // A fill that is not what the frame starts with is drawn.
  Frame later;
  filled(later);
  std::rotate(later.list.IdxBuffer.begin(), later.list.IdxBuffer.begin() + 6,
              later.list.IdxBuffer.end());
  const WithoutLeadingFill unfilled(later.data, later.framebuffer, white, white_uv);
  EXPECT_FALSE(unfilled.colour().has_value());
}

}  // namespace
}  // namespace trazzo::gui
