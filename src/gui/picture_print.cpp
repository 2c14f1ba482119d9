#include "gui/picture_print.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <span>

#include "core/byte_hash.hpp"
#include "core/logging.hpp"
#include "core/span_trace.hpp"

namespace trazzo::gui {
namespace {

std::atomic<std::uint64_t> content_version{0};

struct PrintedCall {
  ImDrawCallback callback;
  std::uint64_t (*print)(const ImDrawCmd&);
};

std::vector<PrintedCall>& printed_calls() {
  static std::vector<PrintedCall> calls;
  return calls;
}

// The print of the callback `cmd` calls, where it has one.
std::optional<std::uint64_t> call_print(const ImDrawCmd& cmd) {
  for (const PrintedCall& call : printed_calls())
    if (call.callback == cmd.UserCallback) return call.print(cmd);
  return std::nullopt;
}

void mix(std::uint64_t& print, std::uint64_t value) {
  print ^= value + 0x9e3779b97f4a7c15ULL + (print << 6) + (print >> 2);
}

template <typename T>
void mix_bytes(std::uint64_t& print, const ImVector<T>& values) {
  mix(print, core::byte_hash(
                 std::as_bytes(std::span(values.Data, static_cast<std::size_t>(values.Size)))));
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

void print_calls_with(ImDrawCallback callback, std::uint64_t (*print)(const ImDrawCmd&)) {
  auto& calls = printed_calls();
  if (std::none_of(calls.begin(), calls.end(),
                   [callback](const PrintedCall& call) { return call.callback == callback; }))
    calls.push_back({callback, print});
}

void read_pixels_call(const ImDrawList*, const ImDrawCmd* cmd) {
  // Waits for the renderer to draw what lies before it.
  const core::span_trace::Scope span("read pixels");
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
        const auto call = call_print(cmd);
        if (!call) return std::nullopt;
        runs.reset_render_state();
        for (const float value : {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w})
          mix_float(print, value);
        mix(print, *call);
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

DrawDataUntilRead::DrawDataUntilRead(const ImDrawData& draw_data) {
  for (int n = draw_data.CmdListsCount - 1; n >= 0 && !cut_; --n) {
    ImDrawList* list = draw_data.CmdLists[n];
    for (int i = list->CmdBuffer.Size - 1; i >= 0; --i) {
      if (list->CmdBuffer[i].UserCallback != &read_pixels_call) continue;
      cut_ = list;
      commands_ = list->CmdBuffer.Size;
      list->CmdBuffer.Size = i + 1;
      data_ = part_of(draw_data, 0, n + 1);
      break;
    }
  }
  if (!cut_) data_ = part_of(draw_data, 0, 0);
}

DrawDataUntilRead::~DrawDataUntilRead() {
  if (cut_) cut_->CmdBuffer.Size = commands_;
}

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

namespace {

bool draws_nothing(const ImDrawList& list) {
  return std::none_of(list.CmdBuffer.begin(), list.CmdBuffer.end(),
                      [](const ImDrawCmd& cmd) { return cmd.ElemCount > 0 || cmd.UserCallback; });
}

// Every pixel the triangles of `list` may touch, a pixel of margin around the vertices for the
// renderer's rounding.
PixelRect pixels_of(const ImDrawList& list, ImVec2 framebuffer) {
  if (list.VtxBuffer.empty()) return {};
  ImVec2 min = list.VtxBuffer[0].pos, max = min;
  for (const ImDrawVert& vertex : list.VtxBuffer) {
    min = ImVec2(std::min(min.x, vertex.pos.x), std::min(min.y, vertex.pos.y));
    max = ImVec2(std::max(max.x, vertex.pos.x), std::max(max.y, vertex.pos.y));
  }
  const auto clamp = [](float value, float limit) {
    return static_cast<int>(std::clamp(value, 0.0f, limit));
  };
  return {clamp(std::floor(min.x) - 1, framebuffer.x), clamp(std::floor(min.y) - 1, framebuffer.y),
          clamp(std::ceil(max.x) + 1, framebuffer.x), clamp(std::ceil(max.y) + 1, framebuffer.y)};
}

// `clip` narrowed to the pixels of `rect`, given as the renderer reads it: the scissor it makes
// of the result is exactly the intersection of the one it makes of `clip` with `rect`. Empty
// clips (the renderer skips them) where they do not meet. Draw data at (0, 0) and scale 1.
ImVec4 clip_to(const ImVec4& clip, const PixelRect& rect, float fb_height) {
  if (clip.z <= clip.x || clip.w <= clip.y) return {0, 0, 0, 0};
  // The renderer's scissor, rows counted from the bottom as OpenGL does.
  const int x0 = static_cast<int>(clip.x);
  const int y0 = static_cast<int>(fb_height - clip.w);
  const int x1 = x0 + static_cast<int>(clip.z - clip.x);
  const int y1 = y0 + static_cast<int>(clip.w - clip.y);
  const int rows = static_cast<int>(fb_height);
  const int cx0 = std::max(x0, rect.x0), cx1 = std::min(x1, rect.x1);
  const int cy0 = std::max(y0, rows - rect.y1), cy1 = std::min(y1, rows - rect.y0);
  if (cx1 <= cx0 || cy1 <= cy0) return {0, 0, 0, 0};
  return {static_cast<float>(cx0), fb_height - static_cast<float>(cy1), static_cast<float>(cx1),
          fb_height - static_cast<float>(cy0)};
}

}  // namespace

std::vector<ImDrawList*> lists_with_own_layers(const ImDrawData& draw_data,
                                               std::span<const OwnLayer> layers) {
  std::vector<ImDrawList*> lists;
  lists.reserve(static_cast<std::size_t>(draw_data.CmdListsCount) + layers.size());
  for (int n = 0; n < draw_data.CmdListsCount; ++n) {
    lists.push_back(draw_data.CmdLists[n]);
    for (const OwnLayer& layer : layers)
      if (layer.window_list == draw_data.CmdLists[n] && !draws_nothing(*layer.list))
        lists.push_back(layer.list);
  }
  return lists;
}

void add_pointer_layers(std::vector<ImDrawList*>& lists, std::vector<const ImDrawList*>& over_lists,
                        std::span<ImDrawList* const> pointer_layers) {
  auto at = lists.end();
  while (at != lists.begin() &&
         std::find(over_lists.begin(), over_lists.end(), *(at - 1)) != over_lists.end())
    --at;
  for (ImDrawList* layer : pointer_layers) {
    layer->_PopUnusedDrawCmd();
    if (draws_nothing(*layer)) continue;
    at = lists.insert(at, layer) + 1;
    over_lists.push_back(layer);
  }
}

ImDrawData drawing_lists(const ImDrawData& draw_data, std::span<ImDrawList* const> lists) {
  ImDrawData data = draw_data;
  data.CmdLists = const_cast<ImDrawList**>(lists.data());
  data.CmdListsCount = static_cast<int>(lists.size());
  data.TotalVtxCount = data.TotalIdxCount = 0;
  for (const ImDrawList* list : lists) {
    data.TotalVtxCount += list->VtxBuffer.Size;
    data.TotalIdxCount += list->IdxBuffer.Size;
  }
  return data;
}

PixelRect united(const PixelRect& a, const PixelRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

std::uint64_t UnderPrint::whole() const {
  std::uint64_t print = rest;
  for (const LayerPatch& patch : patches) mix(print, patch.print);
  return print;
}

std::optional<UnderPrint> under_print(const ImDrawData& under, std::span<const OwnLayer> layers,
                                      const ImVec4& clear, ImVec2 framebuffer,
                                      std::uint64_t content) {
  const bool pixel_for_pixel = under.DisplayPos.x == 0 && under.DisplayPos.y == 0 &&
                               under.FramebufferScale.x == 1 && under.FramebufferScale.y == 1;
  UnderPrint print;
  std::vector<ImDrawList*> rest;
  std::uint64_t places = 0;
  for (int n = 0; n < under.CmdListsCount; ++n) {
    ImDrawList* list = under.CmdLists[n];
    const auto layer = std::find_if(layers.begin(), layers.end(),
                                    [list](const OwnLayer& own) { return own.list == list; });
    if (layer == layers.end() || !pixel_for_pixel) {
      rest.push_back(list);
      continue;
    }
    const auto own =
        picture_print(drawing_lists(under, std::span(&list, 1)), clear, framebuffer, content);
    if (!own) return std::nullopt;
    print.patches.push_back({layer->key, *own, pixels_of(*list, framebuffer)});
    mix(places, layer->key);
    mix(places, static_cast<std::uint64_t>(n));
  }
  const auto rest_print = picture_print(drawing_lists(under, rest), clear, framebuffer, content);
  if (!rest_print) return std::nullopt;
  print.rest = layered_print(*rest_print, places);
  return print;
}

ClippedDrawData::ClippedDrawData(const ImDrawData& draw_data, const PixelRect& rect) {
  // As the renderer counts the framebuffer's rows.
  const auto fb_height =
      static_cast<float>(static_cast<int>(draw_data.DisplaySize.y * draw_data.FramebufferScale.y));
  for (int n = 0; n < draw_data.CmdListsCount; ++n) {
    ImDrawList* list = draw_data.CmdLists[n];
    bool draws_there = false;
    for (ImDrawCmd& cmd : list->CmdBuffer) {
      const bool printed = cmd.UserCallback && call_print(cmd);
      if (cmd.UserCallback && !printed) continue;
      clips_.emplace_back(&cmd, cmd.ClipRect);
      cmd.ClipRect = clip_to(cmd.ClipRect, rect, fb_height);
      draws_there =
          draws_there || ((cmd.ElemCount > 0 || printed) && cmd.ClipRect.z > cmd.ClipRect.x);
    }
    if (draws_there) lists_.push_back(list);
  }
  data_ = drawing_lists(draw_data, lists_);
}

ClippedDrawData::~ClippedDrawData() {
  for (auto& [cmd, clip] : clips_) cmd->ClipRect = clip;
}

namespace {

constexpr unsigned fill_indices = 6;  // a rectangle's two triangles

// Whether the first triangles of `list`'s command `cmd` are one opaque rectangle of a single
// colour sampling white over every pixel of the framebuffer: its colour then.
std::optional<ImU32> leading_fill(const ImDrawData& draw_data, const ImDrawList& list,
                                  const ImDrawCmd& cmd, ImVec2 framebuffer,
                                  ImTextureID white_texture, ImVec2 white_uv) {
  if (cmd.UserCallback || cmd.TextureId != white_texture || cmd.ElemCount < fill_indices)
    return std::nullopt;
  const auto to_pixels = [&draw_data](ImVec2 p) {
    return ImVec2((p.x - draw_data.DisplayPos.x) * draw_data.FramebufferScale.x,
                  (p.y - draw_data.DisplayPos.y) * draw_data.FramebufferScale.y);
  };
  const ImVec2 clip_min = to_pixels({cmd.ClipRect.x, cmd.ClipRect.y});
  const ImVec2 clip_max = to_pixels({cmd.ClipRect.z, cmd.ClipRect.w});
  if (clip_min.x > 0 || clip_min.y > 0 || clip_max.x < framebuffer.x || clip_max.y < framebuffer.y)
    return std::nullopt;
  if (cmd.IdxOffset + fill_indices > static_cast<unsigned>(list.IdxBuffer.Size))
    return std::nullopt;
  // Two triangles (a, b, c) and (a, c, d) sharing the diagonal a-c, as a rectangle is drawn.
  std::array<unsigned, fill_indices> at{};
  for (unsigned i = 0; i < fill_indices; ++i) {
    at[i] = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
    if (at[i] >= static_cast<unsigned>(list.VtxBuffer.Size)) return std::nullopt;
  }
  if (at[3] != at[0] || at[4] != at[2]) return std::nullopt;
  const std::array<unsigned, 4> corners{at[0], at[1], at[2], at[5]};
  const ImDrawVert& first = list.VtxBuffer[static_cast<int>(corners[0])];
  if ((first.col & IM_COL32_A_MASK) != IM_COL32_A_MASK) return std::nullopt;
  std::array<ImVec2, 4> p{};
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const ImDrawVert& v = list.VtxBuffer[static_cast<int>(corners[i])];
    if (v.col != first.col || v.uv.x != white_uv.x || v.uv.y != white_uv.y) return std::nullopt;
    p[i] = to_pixels(v.pos);
  }
  const auto opposite = [](ImVec2 u, ImVec2 v) { return u.x != v.x && u.y != v.y; };
  const auto same = [](ImVec2 u, ImVec2 v) { return u.x == v.x && u.y == v.y; };
  // a, c and b, d are the two diagonals: b is neither end of a-c, and d lies opposite b.
  if (!opposite(p[0], p[2]) || !opposite(p[1], p[3]) || same(p[1], p[0]) || same(p[1], p[2]))
    return std::nullopt;
  const ImVec2 min(std::min(p[0].x, p[2].x), std::min(p[0].y, p[2].y));
  const ImVec2 max(std::max(p[0].x, p[2].x), std::max(p[0].y, p[2].y));
  for (const ImVec2& corner : p)
    if ((corner.x != min.x && corner.x != max.x) || (corner.y != min.y && corner.y != max.y))
      return std::nullopt;
  if (min.x > 0 || min.y > 0 || max.x < framebuffer.x || max.y < framebuffer.y) return std::nullopt;
  return first.col;
}

}  // namespace

WithoutLeadingFill::WithoutLeadingFill(ImDrawData& draw_data, ImVec2 framebuffer,
                                       ImTextureID white_texture, ImVec2 white_uv) {
  if (draw_data.CmdListsCount == 0 || draw_data.CmdLists[0]->CmdBuffer.empty()) return;
  ImDrawList& list = *draw_data.CmdLists[0];
  ImDrawCmd& cmd = list.CmdBuffer[0];
  const auto colour = leading_fill(draw_data, list, cmd, framebuffer, white_texture, white_uv);
  if (!colour) return;
  colour_ = ImGui::ColorConvertU32ToFloat4(*colour);
  first_ = &cmd;
  cmd.IdxOffset += fill_indices;
  cmd.ElemCount -= fill_indices;
}

WithoutLeadingFill::~WithoutLeadingFill() {
  if (!first_) return;
  first_->IdxOffset -= fill_indices;
  first_->ElemCount += fill_indices;
}

void gpu_content_changed() { content_version.fetch_add(1, std::memory_order_acq_rel); }

std::uint64_t gpu_content_version() { return content_version.load(std::memory_order_acquire); }

}  // namespace trazzo::gui
