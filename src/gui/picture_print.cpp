#include "gui/picture_print.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>

#include "core/logging.hpp"

namespace trazzo::gui {
namespace {

std::atomic<std::uint64_t> content_version{0};

void mix(std::uint64_t& print, std::uint64_t value) {
  print ^= value + 0x9e3779b97f4a7c15ULL + (print << 6) + (print >> 2);
}

template <typename T>
void mix_bytes(std::uint64_t& print, const ImVector<T>& values) {
  mix(print, std::hash<std::string_view>{}(std::string_view(
                 reinterpret_cast<const char*>(values.Data), values.size_in_bytes())));
}

void mix_float(std::uint64_t& print, float value) { mix(print, std::hash<float>{}(value)); }

// Runs of indices drawn with one clip, texture and vertex offset, however Dear ImGui split them
// into commands (a callback between them splits one).
class DrawRuns {
 public:
  explicit DrawRuns(std::uint64_t& print) : print_(print) {}
  ~DrawRuns() { flush(); }
  DrawRuns(const DrawRuns&) = delete;
  DrawRuns& operator=(const DrawRuns&) = delete;

  void add(const ImDrawCmd& cmd) {
    if (cmd.ElemCount == 0) return;
    if (run_ && same_state(*run_, cmd) && run_->IdxOffset + run_->ElemCount == cmd.IdxOffset) {
      run_->ElemCount += cmd.ElemCount;
      return;
    }
    flush();
    run_ = cmd;
  }
  void reset_render_state() {
    flush();
    mix(print_, 1);
  }

 private:
  static bool same_state(const ImDrawCmd& a, const ImDrawCmd& b) {
    return a.ClipRect.x == b.ClipRect.x && a.ClipRect.y == b.ClipRect.y &&
           a.ClipRect.z == b.ClipRect.z && a.ClipRect.w == b.ClipRect.w &&
           a.TextureId == b.TextureId && a.VtxOffset == b.VtxOffset;
  }
  void flush() {
    if (!run_) return;
    for (const float value :
         {run_->ClipRect.x, run_->ClipRect.y, run_->ClipRect.z, run_->ClipRect.w})
      mix_float(print_, value);
    mix(print_, reinterpret_cast<std::uintptr_t>(run_->TextureId));
    mix(print_, run_->VtxOffset);
    mix(print_, run_->IdxOffset);
    mix(print_, run_->ElemCount);
    run_.reset();
  }

  std::uint64_t& print_;
  std::optional<ImDrawCmd> run_;
};

}  // namespace

void read_pixels_call(const ImDrawList*, const ImDrawCmd* cmd) {
  try {
    (*static_cast<const std::function<void()>*>(cmd->UserCallbackData))();
  } catch (const std::exception& e) {
    core::error_logger().error("Draw-list pixel read failed: {}", e.what());
  }
}

bool reads_pixels(const ImDrawData& draw_data) {
  for (int n = 0; n < draw_data.CmdListsCount; ++n) {
    for (const ImDrawCmd& cmd : draw_data.CmdLists[n]->CmdBuffer)
      if (cmd.UserCallback == &read_pixels_call) return true;
  }
  return false;
}

std::optional<std::uint64_t> picture_print(const ImDrawData& draw_data, const ImVec4& clear,
                                           ImVec2 framebuffer, std::uint64_t content) {
  std::uint64_t print = content;
  for (const float value :
       {clear.x, clear.y, clear.z, framebuffer.x, framebuffer.y, draw_data.DisplayPos.x,
        draw_data.DisplayPos.y, draw_data.DisplaySize.x, draw_data.DisplaySize.y,
        draw_data.FramebufferScale.x, draw_data.FramebufferScale.y})
    mix_float(print, value);
  mix(print, static_cast<std::uint64_t>(draw_data.CmdListsCount));
  for (int n = 0; n < draw_data.CmdListsCount; ++n) {
    const ImDrawList& list = *draw_data.CmdLists[n];
    mix(print, static_cast<std::uint64_t>(list.VtxBuffer.Size));
    mix(print, static_cast<std::uint64_t>(list.IdxBuffer.Size));
    mix_bytes(print, list.VtxBuffer);
    mix_bytes(print, list.IdxBuffer);
    DrawRuns runs(print);
    bool after_read = false;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      const bool reset = cmd.UserCallback == ImDrawCallback_ResetRenderState;
      if (cmd.UserCallback == &read_pixels_call || (reset && after_read)) {
        after_read = !reset;  // the reset that follows a read is the read's own
        continue;
      }
      after_read = false;
      if (reset) {
        runs.reset_render_state();
      } else if (cmd.UserCallback) {
        return std::nullopt;
      } else {
        runs.add(cmd);
      }
    }
  }
  return print;
}

namespace {

ImDrawData part_of(const ImDrawData& draw_data, int from, int to) {
  ImDrawData part = draw_data;
  part.CmdLists = draw_data.CmdLists + from;
  part.CmdListsCount = to - from;
  part.TotalVtxCount = part.TotalIdxCount = 0;
  for (int n = from; n < to; ++n) {
    part.TotalVtxCount += draw_data.CmdLists[n]->VtxBuffer.Size;
    part.TotalIdxCount += draw_data.CmdLists[n]->IdxBuffer.Size;
  }
  return part;
}

}  // namespace

DrawLayers split_draw_layers(const ImDrawData& draw_data,
                             std::span<const ImDrawList* const> over_lists) {
  int start = draw_data.CmdListsCount;
  while (start > 0 && std::find(over_lists.begin(), over_lists.end(),
                                draw_data.CmdLists[start - 1]) != over_lists.end())
    --start;
  return {part_of(draw_data, 0, start), part_of(draw_data, start, draw_data.CmdListsCount)};
}

std::uint64_t layered_print(std::uint64_t under, std::uint64_t over) {
  mix(under, over);
  return under;
}

void gpu_content_changed() { content_version.fetch_add(1, std::memory_order_acq_rel); }

std::uint64_t gpu_content_version() { return content_version.load(std::memory_order_acquire); }

}  // namespace trazzo::gui
