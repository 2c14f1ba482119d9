#pragma once
// Frames of items drawn without a window: a Dear ImGui context with its default font, in which
// items draw into one full-size window and the frame is rendered to draw lists only (nothing
// reaches a GPU). For tests and fuzz targets that need to see what items draw; UI thread.

#include <cmath>
#include <functional>

#include <imgui.h>

#include "gui/frame_context.hpp"
#include "gui/ui_queue.hpp"

namespace trazzo::test {

class OffscreenFrames {
 public:
  explicit OffscreenFrames(ImVec2 size = {1200, 800}) : size_(size) {
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = size_;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~OffscreenFrames() {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
  }
  OffscreenFrames(const OffscreenFrames&) = delete;
  OffscreenFrames& operator=(const OffscreenFrames&) = delete;

  // One frame: `body` draws items inside a window that fills the display; then the UI queue's
  // entries that are due run, as after a frame of the program.
  void draw(const std::function<void()>& body) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().DisplaySize = size_;
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    auto& frame = gui::detail::frame_context();
    frame.drawing = true;
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(size_);
    ImGui::Begin("offscreen", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    frame.drawing = false;
    ImGui::Render();
    gui::ui::installed()->run_pending();
  }

  // Whether every vertex of the last frame's draw lists is a finite point.
  static bool vertices_finite() {
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return true;
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList& list = *data->CmdLists[l];
      for (const ImDrawVert& v : list.VtxBuffer)
        if (!std::isfinite(v.pos.x) || !std::isfinite(v.pos.y)) return false;
      for (const ImDrawCmd& cmd : list.CmdBuffer)
        if (!std::isfinite(cmd.ClipRect.x) || !std::isfinite(cmd.ClipRect.y) ||
            !std::isfinite(cmd.ClipRect.z) || !std::isfinite(cmd.ClipRect.w))
          return false;
    }
    return true;
  }

 private:
  ImVec2 size_;
  ImGuiContext* previous_ = nullptr;
  ImGuiContext* context_ = nullptr;
};

}  // namespace trazzo::test
