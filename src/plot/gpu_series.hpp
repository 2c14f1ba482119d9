#pragma once
// Series geometry kept on the GPU. A series' points go into a vertex buffer once, when its
// data changes; each frame only the axis mapping changes, so drawing a still or panned series
// costs no work per point on the CPU. Lines are drawn as anti-aliased quads, one per segment,
// by a small shader of ours, from the Dear ImGui draw list through a callback. OpenGL is
// touched only on the UI thread, while the draw data renders.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <imgui.h>

#include "plot/geometry.hpp"
#include "plot/item_geometry.hpp"
#include "plot/scale.hpp"

namespace trazzo::gui {
class Texture;
}

namespace trazzo::plot {

// What a series shows on the GPU: a polyline (NaN ends a run) or a filled band.
enum class GpuShape { Line, Band };

// The points of one series as uploaded: values in the axes' transformed space minus an
// origin, so that single-precision floats keep the detail of large values (epoch seconds).
class GpuSeries {
 public:
  GpuSeries() = default;
  ~GpuSeries();
  GpuSeries(const GpuSeries&) = delete;
  GpuSeries& operator=(const GpuSeries&) = delete;

  // Line or stairs from X and Y; a band from X, Y1 and Y2.
  void set_line(std::span<const double> xs, std::span<const double> ys, StairsMode stairs,
                AxisScale x_scale, AxisScale y_scale);
  void set_band(std::span<const double> xs, std::span<const double> y1, std::span<const double> y2,
                AxisScale x_scale, AxisScale y_scale);

  GpuShape shape() const { return shape_; }
  AxisScale x_scale() const { return x_scale_; }
  AxisScale y_scale() const { return y_scale_; }
  // Vertices of the full-detail polyline (or of the band's triangles).
  std::size_t vertex_count() const { return levels_.empty() ? 0 : levels_[0].count; }
  // Vertices [first, last) of the buffer to draw for the visible X range over `pixels` screen
  // pixels: all of them unless X only goes forward, then a binary search. With `pixels` given,
  // a dense view draws a coarser level of detail: per bucket of samples its first, lowest,
  // highest and last point in order, about one bucket per pixel column, which draws the same
  // envelope as every point would.
  std::pair<std::size_t, std::size_t> visible_range(double x_min, double x_max,
                                                    double pixels = 0.0) const;
  // Number of levels of detail, the full-detail one included.
  std::size_t level_count() const { return levels_.size(); }
  // What goes into the buffer: x, y pairs against origin(), level after level.
  std::span<const float> vertices() const { return vertices_; }
  Point origin() const { return origin_; }
  // Changes with every new set of points, never to a value any series had before.
  std::uint64_t version() const { return version_; }

 private:
  friend class GpuRenderer;
  void reset(GpuShape shape, AxisScale x_scale, AxisScale y_scale, Point origin);

  GpuShape shape_ = GpuShape::Line;
  AxisScale x_scale_ = AxisScale::Linear;
  AxisScale y_scale_ = AxisScale::Linear;
  Point origin_;
  struct Level {
    std::size_t offset = 0;  // first vertex in the buffer
    std::size_t count = 0;
    std::size_t bucket = 1;  // full-detail vertices per bucket
  };
  void add_levels_of_detail();
  std::pair<std::size_t, std::size_t> range_in(const Level& level, double lo, double hi) const;

  std::vector<float>
      vertices_;  // x, y pairs, level after level; kept to upload again into a new context
  std::vector<Level> levels_;
  bool x_forward_ = false;
  // GPU side
  unsigned buffer_ = 0;
  unsigned texture_ = 0;  // lines: the buffer seen as a texture of points
  std::uint64_t uploaded_version_ = 0;
  std::uint64_t version_ = 1;
  std::uint64_t context_generation_ = 0;
};

// How the line shader maps a series' values stored against `origin` (GpuSeries::origin()) to
// framebuffer pixels: value * first + second, in single precision, for a framebuffer whose
// top-left pixel shows display position `fb_origin` at `fb_scale` pixels a unit.
std::pair<float, float> pixel_transform(const AxisMapping& m, double origin, double fb_origin,
                                        double fb_scale);

// One series drawn in one frame.
struct GpuDraw {
  std::shared_ptr<GpuSeries> series;
  AxisMapping x;
  AxisMapping y;
  Rgba color;
  double thickness = 1.0;  // lines only, pixels
  std::size_t first = 0;
  std::size_t last = 0;
};

// The series of one plot area drawn by one draw-list callback, clipped to the area.
struct GpuBatch {
  ImVec2 clip_min;
  ImVec2 clip_max;
  std::vector<GpuDraw> draws;
};

// Adds `draw` to the batch at the end of `list` when nothing else was drawn since it was
// opened, else opens a new batch (a callback followed by a reset of Dear ImGui's render state).
void add_gpu_draw(ImDrawList& list, ImVec2 clip_min, ImVec2 clip_max, GpuDraw draw);

// Runs `call` at this point of `list` while its frame renders (OpenGL current, the frame's
// framebuffer bound, what comes before already drawn), then gives Dear ImGui back its render
// state.
void add_gpu_call(ImDrawList& list, std::function<void()> call);
// The same for a call that only reads the pixels drawn so far, drawing nothing: it leaves the
// frame's picture print as it would be without it (gui/picture_print.hpp).
void add_gpu_read(ImDrawList& list, std::function<void()> read);

// Shader programs and the vertex array, made on first use in each OpenGL context.
class GpuRenderer {
 public:
  static GpuRenderer& instance();
  // A renderer of a context current on another thread that shares its objects with the
  // window's context of `generation`: what it uploads (after that thread's glFinish), the
  // window's renderer draws and deletes. Used with that context current; its programs go with
  // the last context that shares them.
  explicit GpuRenderer(std::uint64_t shared_generation);
  GpuRenderer(const GpuRenderer&) = delete;
  GpuRenderer& operator=(const GpuRenderer&) = delete;
  // Draws a batch; called from the draw-list callback with Dear ImGui's draw data rendering.
  void render(const GpuBatch& batch, const ImDrawCmd& cmd);
  // Draws a batch as render() draws it into a window of `window_size` framebuffer pixels,
  // into the framebuffer object bound now, of the window's size and holding its rows top row
  // first: pixel for pixel what render() puts on screen.
  void render_offscreen(const GpuBatch& batch, ImVec2 framebuffer_scale, ImVec2 window_size);
  // Whether objects made in context `generation` still live (and may be deleted).
  bool is_current(std::uint64_t generation) const;
  // The generation of the current context (readied for drawing first): what objects made now
  // are made in.
  std::uint64_t context_generation();
  // Batches live until the draw data of their frame has rendered: the first batch of a new
  // frame releases the last frame's ones.
  void start_frame();
  void keep(std::unique_ptr<GpuBatch> batch);
  void keep(std::unique_ptr<std::function<void()>> call);

 private:
  GpuRenderer() = default;
  bool context_alive() const;
  void ensure_context();
  void build_programs();
  void upload(GpuSeries& series);
  void draw(const GpuDraw& draw, ImVec2 display_pos, ImVec2 framebuffer_scale);
  // `top_first`: the bound framebuffer holds the window's rows top row first.
  void render_clipped(const GpuBatch& batch, ImVec4 clip, ImVec2 display_pos,
                      ImVec2 framebuffer_scale, ImVec2 framebuffer_size, bool top_first = false);

  std::uint64_t generation_ = 0;
  bool shared_ = false;  // of a context of its own that shares the window's objects
  std::shared_ptr<gui::Texture> context_sentinel_;  // loses its name when the context goes
  // A shader program with the places of its uniforms (-1 where it has none of that name).
  struct Program {
    unsigned id = 0;
    int scale = -1, offset = -1, fb = -1, flip = -1, color = -1, half = -1, first = -1, points = -1;
  };
  Program line_program_;
  Program band_program_;
  unsigned vertex_array_ = 0;
  // Last, so that they go first: their series ask the renderer whether to free GPU objects.
  const void* batches_context_ = nullptr;
  int batches_frame_ = -1;
  std::vector<std::unique_ptr<GpuBatch>> batches_;
  std::vector<std::unique_ptr<std::function<void()>>> calls_;
};

}  // namespace trazzo::plot
