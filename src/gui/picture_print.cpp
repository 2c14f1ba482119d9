#include "gui/picture_print.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string_view>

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

}  // namespace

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
    mix(print, static_cast<std::uint64_t>(list.CmdBuffer.Size));
    mix_bytes(print, list.VtxBuffer);
    mix_bytes(print, list.IdxBuffer);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback && cmd.UserCallback != ImDrawCallback_ResetRenderState)
        return std::nullopt;
      for (const float value : {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w})
        mix_float(print, value);
      mix(print, reinterpret_cast<std::uintptr_t>(cmd.TextureId));
      mix(print, cmd.VtxOffset);
      mix(print, cmd.IdxOffset);
      mix(print, cmd.ElemCount);
      mix(print, cmd.UserCallback ? 1 : 0);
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
