#include "plot/gpu_series.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/byte_hash.hpp"
#include "core/logging.hpp"
#include "core/span_trace.hpp"
#include "data/downsample/m4.hpp"
#include "gui/gl.hpp"
#include "gui/picture_print.hpp"
#include "gui/texture.hpp"

namespace trazzo::plot {

namespace {

// Four vertices (two indexed triangles) per segment, made from the vertex index alone: the
// points are read from a buffer texture, which keeps software renderers on their fast path
// (no instancing, no per-vertex attributes, shared corners shaded once).
constexpr const char* kLineVertex = R"(#version 330 core
uniform samplerBuffer u_points;
uniform int u_first;    // first point drawn
uniform vec2 u_scale;   // framebuffer pixels per unit
uniform vec2 u_offset;  // framebuffer pixel of the value 0
uniform vec2 u_fb;      // framebuffer size
uniform float u_half;   // half the line thickness in pixels
uniform float u_flip;   // -1: rows turned, for a target kept top row first without clip control
out float v_across;
void main() {
  int segment = u_first + gl_VertexID / 4;
  int corner = gl_VertexID % 4;
  vec2 p0 = texelFetch(u_points, segment).xy;
  vec2 p1 = texelFetch(u_points, segment + 1).xy;
  if (any(isnan(p0)) || any(isnan(p1))) {
    gl_Position = vec4(-2.0, -2.0, 0.0, 1.0);
    v_across = 0.0;
    return;
  }
  vec2 a = p0 * u_scale + u_offset;
  vec2 b = p1 * u_scale + u_offset;
  vec2 d = b - a;
  float len = length(d);
  vec2 dir = len > 1e-4 ? d / len : vec2(1.0, 0.0);
  vec2 normal = vec2(-dir.y, dir.x);
  float reach = u_half + 0.5;  // where the coverage below falls to zero
  bool at_end = corner >= 2;
  float side = (corner % 2 == 0) ? -reach : reach;
  // Ends of thick lines reach past the points so that joints close; thin lines need no
  // overlap, and none keeps short segments cheap to fill.
  float cap = max(u_half - 0.5, 0.0);
  vec2 p = (at_end ? b + dir * cap : a - dir * cap) + normal * side;
  v_across = side;
  gl_Position = vec4(p.x / u_fb.x * 2.0 - 1.0, u_flip * (1.0 - p.y / u_fb.y * 2.0), 0.0, 1.0);
}
)";

constexpr const char* kLineFragment = R"(#version 330 core
in float v_across;
uniform vec4 u_color;
uniform float u_half;
out vec4 o_color;
void main() {
  float coverage = clamp(u_half + 0.5 - abs(v_across), 0.0, 1.0);
  o_color = vec4(u_color.rgb, u_color.a * coverage);
}
)";

constexpr const char* kBandVertex = R"(#version 330 core
layout(location = 0) in vec2 a_p;
uniform vec2 u_scale;
uniform vec2 u_offset;
uniform vec2 u_fb;
uniform float u_flip;
void main() {
  vec2 p = a_p * u_scale + u_offset;
  gl_Position = vec4(p.x / u_fb.x * 2.0 - 1.0, u_flip * (1.0 - p.y / u_fb.y * 2.0), 0.0, 1.0);
}
)";

constexpr const char* kBandFragment = R"(#version 330 core
uniform vec4 u_color;
out vec4 o_color;
void main() { o_color = u_color; }
)";

GLuint compile(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    throw std::runtime_error(std::string("plot line shader does not compile: ") + log);
  }
  return shader;
}

GLuint link(const char* vertex, const char* fragment) {
  const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(program);
    throw std::runtime_error("plot line shader does not link");
  }
  return program;
}

constexpr std::size_t kSegmentsPerDraw = 1 << 16;

// Levels of detail: the first has buckets of kFirstBucket full-detail vertices, each next one
// buckets four times as long, as long as a level keeps kMinBuckets buckets.
constexpr std::size_t kFirstBucket = 8;
constexpr std::size_t kMinBuckets = 64;

// The most vertices the levels of detail of `n` full-detail ones take: four per bucket.
std::size_t detail_room(std::size_t n) {
  std::size_t room = 0;
  for (std::size_t bucket = kFirstBucket; n / bucket >= kMinBuckets; bucket *= 4) {
    room += 4 * ((n + bucket - 1) / bucket);
  }
  return room;
}

bool all_finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

float relative(double transformed, double origin) {
  return std::isfinite(transformed) ? static_cast<float>(transformed - origin) : NAN;
}

// The first finite point of a series: the origin its vertices are stored against.
Point origin_of(std::span<const double> xs, std::span<const double> ys, AxisScale x_scale,
                AxisScale y_scale) {
  for (std::size_t i = 0; i < std::min(xs.size(), ys.size()); ++i) {
    if (std::isfinite(xs[i]) && std::isfinite(ys[i]))
      return {scale_forward(x_scale, xs[i]), scale_forward(y_scale, ys[i])};
  }
  return {};
}

void render_batch(const ImDrawList*, const ImDrawCmd* cmd) {
  GpuRenderer::instance().render(*static_cast<const GpuBatch*>(cmd->UserCallbackData), *cmd);
}

// What a batch's pixels depend on besides its command's clip and the frame's geometry: the
// series drawn (each version of their points is new), how and where.
std::uint64_t batch_print(const ImDrawCmd& cmd) {
  const auto& batch = *static_cast<const GpuBatch*>(cmd.UserCallbackData);
  std::vector<double> values{batch.clip_min.x, batch.clip_min.y, batch.clip_max.x,
                             batch.clip_max.y};
  for (const GpuDraw& draw : batch.draws) {
    for (const AxisMapping* m : {&draw.x, &draw.y})
      values.insert(values.end(),
                    {m->min, m->max, static_cast<double>(m->scale), m->pix_min, m->pix_max});
    values.insert(
        values.end(),
        {static_cast<double>(draw.series ? draw.series->version() : 0),
         static_cast<double>(draw.color.r), static_cast<double>(draw.color.g),
         static_cast<double>(draw.color.b), static_cast<double>(draw.color.a), draw.thickness,
         static_cast<double>(draw.first), static_cast<double>(draw.last)});
  }
  return core::byte_hash(std::as_bytes(std::span(values)));
}

void run_call(const ImDrawList*, const ImDrawCmd* cmd) {
  try {
    (*static_cast<const std::function<void()>*>(cmd->UserCallbackData))();
  } catch (const std::exception& e) {
    core::error_logger().error("Draw-list call failed: {}", e.what());
  }
}

}  // namespace

std::pair<float, float> pixel_transform(const AxisMapping& m, double origin, double fb_origin,
                                        double fb_scale) {
  const double f_min = scale_forward(m.scale, m.min);
  const double f_max = scale_forward(m.scale, m.max);
  const double k = f_max != f_min ? (m.pix_max - m.pix_min) / (f_max - f_min) : 0.0;
  const double offset = m.pix_min + (origin - f_min) * k;
  return {static_cast<float>(k * fb_scale), static_cast<float>((offset - fb_origin) * fb_scale)};
}

GpuSeries::~GpuSeries() {
  if (buffer_ && GpuRenderer::instance().is_current(context_generation_)) {
    gui::delete_buffer_after_frame(buffer_);
    gui::delete_texture_after_frame(texture_);
  }
}

void GpuSeries::reset(GpuShape shape, AxisScale x_scale, AxisScale y_scale, Point origin) {
  shape_ = shape;
  x_scale_ = x_scale;
  y_scale_ = y_scale;
  origin_ = origin;
  vertices_.clear();
  levels_.clear();
  // Unique over all series (a batch's print tells series apart by it), whichever thread sets them.
  static std::atomic<std::uint64_t> versions{1};
  version_ = ++versions;
}

void GpuSeries::set_line(std::span<const double> xs, std::span<const double> ys, StairsMode stairs,
                         AxisScale x_scale, AxisScale y_scale) {
  reset(GpuShape::Line, x_scale, y_scale, origin_of(xs, ys, x_scale, y_scale));
  const std::size_t n = std::min(xs.size(), ys.size());
  const std::size_t full = n == 0 || stairs == StairsMode::None ? n : 2 * n - 1;
  // Room for the levels of detail too: growing into them would move every point once more.
  vertices_.reserve(2 * (full + detail_room(full)));
  const auto push = [&](float x, float y) {
    vertices_.push_back(x);
    vertices_.push_back(y);
  };
  const Point origin = origin_;
  bool x_forward = true;
  bool all_drawable = true;
  float last_x = 0, last_y = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(xs[i]) || (i > 0 && xs[i] < xs[i - 1])) x_forward = false;
    if (!std::isfinite(ys[i])) all_drawable = false;
    const float x = relative(scale_forward(x_scale, xs[i]), origin.x);
    const float y = relative(scale_forward(y_scale, ys[i]), origin.y);
    if (i > 0 && stairs == StairsMode::Post) push(x, last_y);
    if (i > 0 && stairs == StairsMode::Pre) push(last_x, y);
    push(x, y);
    last_x = x;
    last_y = y;
  }
  x_forward_ = x_forward;
  levels_.push_back({0, vertices_.size() / 2, 1});
  // Gaps would need markers of their own in the coarse levels: series with gaps keep one level.
  if (x_forward_ && all_drawable) add_levels_of_detail();
}

void GpuSeries::add_levels_of_detail() {
  // A bucket's first, lowest, highest and last point are among the picks of the buckets of the
  // level before that it spans: each level picks from the one before, and only the first one
  // looks at every point.
  const std::size_t n = levels_[0].count;
  std::size_t source_bucket = 1;
  std::vector<std::size_t> starts;  // where the picks of each source bucket start, then the end
  std::vector<std::size_t> next;
  const auto start_of = [&](std::size_t j) { return starts.empty() ? std::min(j, n) : starts[j]; };
  for (std::size_t bucket = kFirstBucket; n / bucket >= kMinBuckets; bucket *= 4) {
    const Level source = levels_.back();
    const std::size_t group = bucket / source_bucket;
    const std::size_t source_buckets = (n + source_bucket - 1) / source_bucket;
    const auto y_at = [&](std::size_t i) { return vertices_[2 * (source.offset + i) + 1]; };
    Level level{vertices_.size() / 2, 0, bucket};
    next.clear();
    for (std::size_t j = 0; j < source_buckets; j += group) {
      next.push_back(level.count);
      std::array<std::size_t, 4> picks{};
      const std::size_t n_picks = data::downsample::m4_picks(
          start_of(j), start_of(std::min(j + group, source_buckets)), y_at, picks);
      for (std::size_t k = 0; k < n_picks; ++k) {
        vertices_.push_back(vertices_[2 * (source.offset + picks[k])]);
        vertices_.push_back(vertices_[2 * (source.offset + picks[k]) + 1]);
      }
      level.count += n_picks;
    }
    next.push_back(level.count);
    levels_.push_back(level);
    starts.swap(next);
    source_bucket = bucket;
  }
}

void GpuSeries::set_band(std::span<const double> xs, std::span<const double> y1,
                         std::span<const double> y2, AxisScale x_scale, AxisScale y_scale) {
  reset(GpuShape::Band, x_scale, y_scale, origin_of(xs, y1, x_scale, y_scale));
  const std::size_t n = std::min({xs.size(), y1.size(), y2.size()});
  const auto push = [&](double x, double y) {
    vertices_.push_back(relative(scale_forward(x_scale, x), origin_.x));
    vertices_.push_back(relative(scale_forward(y_scale, y), origin_.y));
  };
  x_forward_ = false;
  levels_.push_back({0, 0, 1});
  // Two triangles between each pair of neighbouring samples that are all drawable.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (!all_finite({xs[i], xs[i + 1], y1[i], y1[i + 1], y2[i], y2[i + 1]})) continue;
    push(xs[i], y1[i]);
    push(xs[i + 1], y1[i + 1]);
    push(xs[i], y2[i]);
    push(xs[i + 1], y1[i + 1]);
    push(xs[i + 1], y2[i + 1]);
    push(xs[i], y2[i]);
  }
  levels_[0].count = vertices_.size() / 2;
}

std::pair<std::size_t, std::size_t> GpuSeries::visible_range(double x_min, double x_max,
                                                             double pixels) const {
  if (levels_.empty()) return {0, 0};
  const Level& full = levels_[0];
  if (!x_forward_ || full.count < 3) return {full.offset, full.offset + full.count};
  const double lo = scale_forward(x_scale_, x_min) - origin_.x;
  const double hi = scale_forward(x_scale_, x_max) - origin_.x;
  const auto range = range_in(full, lo, hi);
  // The coarsest level that still has a bucket per pixel column, once the view holds more
  // than four full-detail points per column.
  const double visible = static_cast<double>(range.second - range.first);
  if (!(pixels > 0) || visible <= 4 * pixels) return range;
  const Level* chosen = &full;
  for (const Level& level : levels_) {
    if (visible / static_cast<double>(level.bucket) >= pixels) chosen = &level;
  }
  return chosen == &full ? range : range_in(*chosen, lo, hi);
}

std::pair<std::size_t, std::size_t> GpuSeries::range_in(const Level& level, double lo,
                                                        double hi) const {
  // Binary search over the X of each vertex (every other float) of the level.
  const auto x_at = [&](std::size_t i) {
    return static_cast<double>(vertices_[2 * (level.offset + i)]);
  };
  const std::size_t n = level.count;
  std::size_t a = 0, b = n;
  while (a < b) {
    const std::size_t mid = (a + b) / 2;
    if (x_at(mid) < lo)
      a = mid + 1;
    else
      b = mid;
  }
  const std::size_t first = a > 0 ? a - 1 : 0;
  b = n;
  while (a < b) {
    const std::size_t mid = (a + b) / 2;
    if (x_at(mid) <= hi)
      a = mid + 1;
    else
      b = mid;
  }
  const std::size_t last = std::max(first, std::min(n, a + 1));
  return {level.offset + first, level.offset + last};
}

void add_gpu_draw(ImDrawList& list, ImVec2 clip_min, ImVec2 clip_max, GpuDraw draw) {
  static const bool printed = (gui::print_calls_with(&render_batch, &batch_print), true);
  (void)printed;
  GpuRenderer& renderer = GpuRenderer::instance();
  renderer.start_frame();
  // The open batch is the last command when it is our reset marker right after our callback.
  const int n = list.CmdBuffer.Size;
  const bool batch_open = n >= 3 && list.CmdBuffer[n - 3].UserCallback == &render_batch &&
                          list.CmdBuffer[n - 2].UserCallback == ImDrawCallback_ResetRenderState &&
                          list.CmdBuffer[n - 1].ElemCount == 0;
  if (batch_open) {
    auto* batch = static_cast<GpuBatch*>(list.CmdBuffer[n - 3].UserCallbackData);
    if (batch->clip_min.x == clip_min.x && batch->clip_min.y == clip_min.y &&
        batch->clip_max.x == clip_max.x && batch->clip_max.y == clip_max.y) {
      batch->draws.push_back(std::move(draw));
      return;
    }
  }
  auto batch = std::make_unique<GpuBatch>(GpuBatch{clip_min, clip_max, {}});
  batch->draws.push_back(std::move(draw));
  list.AddCallback(&render_batch, batch.get());
  list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  renderer.keep(std::move(batch));
}

namespace {

void add_kept_call(ImDrawList& list, ImDrawCallback callback, std::function<void()> call) {
  GpuRenderer& renderer = GpuRenderer::instance();
  renderer.start_frame();
  auto kept = std::make_unique<std::function<void()>>(std::move(call));
  list.AddCallback(callback, kept.get());
  list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  renderer.keep(std::move(kept));
}

}  // namespace

void add_gpu_call(ImDrawList& list, std::function<void()> call) {
  add_kept_call(list, &run_call, std::move(call));
}

void add_gpu_read(ImDrawList& list, std::function<void()> read) {
  add_kept_call(list, &gui::read_pixels_call, std::move(read));
}

GpuRenderer& GpuRenderer::instance() {
  static GpuRenderer renderer;
  return renderer;
}

GpuRenderer::GpuRenderer(std::uint64_t shared_generation)
    : generation_(shared_generation), shared_(true) {}

void GpuRenderer::start_frame() {
  const void* context = ImGui::GetCurrentContext();
  if (batches_context_ == context && batches_frame_ == ImGui::GetFrameCount()) return;
  batches_context_ = context;
  batches_frame_ = ImGui::GetFrameCount();
  batches_.clear();
  calls_.clear();
}

void GpuRenderer::keep(std::unique_ptr<GpuBatch> batch) { batches_.push_back(std::move(batch)); }

void GpuRenderer::keep(std::unique_ptr<std::function<void()>> call) {
  calls_.push_back(std::move(call));
}

bool GpuRenderer::context_alive() const {
  // The sentinel texture loses its name when the viewport's context goes away: then every
  // object of ours went with it.
  return context_sentinel_ &&
         (context_sentinel_->id() != ImTextureID{} || context_sentinel_->dirty());
}

bool GpuRenderer::is_current(std::uint64_t generation) const {
  return generation == generation_ && context_alive();
}

std::uint64_t GpuRenderer::context_generation() {
  ensure_context();
  return generation_;
}

void GpuRenderer::ensure_context() {
  if (shared_) {
    // Its context lives as long as it does; the window's context tells whether they share.
    if (!line_program_.id) build_programs();
    return;
  }
  if (context_alive()) return;
  ++generation_;
  line_program_ = band_program_ = Program{};
  vertex_array_ = 0;
  context_sentinel_ = gui::Texture::create(gui::Image::filled(1, 1, 0));
  gui::Texture::upload_dirty();
  build_programs();
}

void GpuRenderer::build_programs() {
  const auto make = [](const char* vertex, const char* fragment) {
    Program p;
    p.id = link(vertex, fragment);
    const auto at = [&](const char* name) { return glGetUniformLocation(p.id, name); };
    p.scale = at("u_scale");
    p.offset = at("u_offset");
    p.fb = at("u_fb");
    p.flip = at("u_flip");
    p.color = at("u_color");
    p.half = at("u_half");
    p.first = at("u_first");
    p.points = at("u_points");
    return p;
  };
  line_program_ = make(kLineVertex, kLineFragment);
  band_program_ = make(kBandVertex, kBandFragment);
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  vertex_array_ = vao;
  // Two triangles over the four corners of each segment; the array keeps it bound.
  std::vector<GLuint> indices;
  indices.reserve(kSegmentsPerDraw * 6);
  for (GLuint k = 0; k < kSegmentsPerDraw; ++k) {
    for (GLuint corner : {0u, 1u, 2u, 1u, 3u, 2u}) indices.push_back(4 * k + corner);
  }
  GLuint ebo = 0;
  glGenBuffers(1, &ebo);
  glBindVertexArray(vao);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)),
               indices.data(), GL_STATIC_DRAW);
  glBindVertexArray(0);
}

void GpuRenderer::upload(GpuSeries& series) {
  if (series.context_generation_ != generation_) {
    series.buffer_ = series.texture_ = 0;  // named in a context that is gone
    series.uploaded_version_ = 0;
    series.context_generation_ = generation_;
  }
  if (series.buffer_ && series.uploaded_version_ == series.version_) return;
  const core::span_trace::Scope span("series upload");
  if (!series.buffer_) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    series.buffer_ = name;
  }
  glBindBuffer(GL_ARRAY_BUFFER, series.buffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(series.vertices_.size() * sizeof(float)),
               series.vertices_.data(), GL_STATIC_DRAW);
  if (series.shape() == GpuShape::Line) {
    if (!series.texture_) {
      GLuint name = 0;
      glGenTextures(1, &name);
      series.texture_ = name;
    }
    glBindTexture(GL_TEXTURE_BUFFER, series.texture_);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RG32F, series.buffer_);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
  }
  series.uploaded_version_ = series.version_;
}

void GpuRenderer::render(const GpuBatch& batch, const ImDrawCmd& cmd) {
  try {
    ensure_context();
  } catch (const std::exception& e) {
    core::error_logger().error("Cannot draw plot lines: {}", e.what());
    return;
  }
  const ImDrawData* data = ImGui::GetDrawData();
  const ImVec2 fs = data->FramebufferScale;
  render_clipped(batch, cmd.ClipRect, data->DisplayPos, fs,
                 ImVec2(data->DisplaySize.x * fs.x, data->DisplaySize.y * fs.y));
}

void GpuRenderer::render_offscreen(const GpuBatch& batch, ImVec2 fs, ImVec2 window) {
  ensure_context();
  // A window keeps its top row first, a framebuffer object its bottom row. Drawn with the
  // upper-left origin into a target of the window's size, every vertex meets the rasteriser at
  // the same place, with the same edge rule, as on screen. Without clip control the shaders turn
  // the rows themselves (render_clipped).
  const bool clip_control = gui::has_clip_control();
  if (clip_control) glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  glViewport(0, 0, static_cast<GLsizei>(window.x), static_cast<GLsizei>(window.y));
  render_clipped(batch, ImVec4(0, 0, window.x / fs.x, window.y / fs.y), ImVec2(0, 0), fs, window,
                 true);
  if (clip_control) glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
}

void GpuRenderer::render_clipped(const GpuBatch& batch, ImVec4 clip, ImVec2 dp, ImVec2 fs,
                                 ImVec2 fb_size, bool top_first) {
  if (!line_program_.id || !band_program_.id) return;  // the shaders did not build here
  const float fb_w = fb_size.x;
  const float fb_h = fb_size.y;
  const float x0 = std::max(batch.clip_min.x, clip.x), y0 = std::max(batch.clip_min.y, clip.y);
  const float x1 = std::min(batch.clip_max.x, clip.z), y1 = std::min(batch.clip_max.y, clip.w);
  if (!(x1 > x0 && y1 > y0)) return;
  glEnable(GL_SCISSOR_TEST);
  const auto height = static_cast<GLsizei>((y1 - y0) * fs.y);
  const auto bottom = static_cast<GLint>(fb_h - (y1 - dp.y) * fs.y);
  glScissor(static_cast<GLint>((x0 - dp.x) * fs.x),
            top_first ? static_cast<GLint>(fb_h) - bottom - height : bottom,
            static_cast<GLsizei>((x1 - x0) * fs.x), height);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glBindVertexArray(vertex_array_);
  const bool turn_rows = top_first && !gui::has_clip_control();
  for (const Program* program : {&line_program_, &band_program_}) {
    glUseProgram(program->id);
    glUniform2f(program->fb, fb_w, fb_h);
    glUniform1f(program->flip, turn_rows ? -1.0f : 1.0f);
  }
  // Each line binds its points over the last one's; unbound once, after the batch.
  for (const GpuDraw& d : batch.draws) draw(d, dp, fs);
  glBindTexture(GL_TEXTURE_BUFFER, 0);
  glBindVertexArray(0);
}

void GpuRenderer::draw(const GpuDraw& d, ImVec2 dp, ImVec2 fs) {
  GpuSeries& s = *d.series;
  if (d.last <= d.first + 1 && s.shape() == GpuShape::Line) return;
  upload(s);
  const bool line = s.shape() == GpuShape::Line;
  const Program& program = line ? line_program_ : band_program_;
  glUseProgram(program.id);
  const auto [kx, ox] = pixel_transform(d.x, s.origin_.x, dp.x, fs.x);
  const auto [ky, oy] = pixel_transform(d.y, s.origin_.y, dp.y, fs.y);
  glUniform2f(program.scale, kx, ky);
  glUniform2f(program.offset, ox, oy);
  glUniform4f(program.color, d.color.r / 255.0f, d.color.g / 255.0f, d.color.b / 255.0f,
              d.color.a / 255.0f);
  if (line) {
    glUniform1f(program.half, static_cast<float>(d.thickness * fs.x / 2));
    glUniform1i(program.first, static_cast<GLint>(d.first));
    glUniform1i(program.points, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_BUFFER, s.texture_);
    // The shared index pattern covers kSegmentsPerDraw segments; longer lines take several.
    const std::size_t segments = d.last - d.first - 1;
    for (std::size_t start = 0; start < segments; start += kSegmentsPerDraw) {
      const std::size_t count = std::min(kSegmentsPerDraw, segments - start);
      glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(count * 6), GL_UNSIGNED_INT,
                               nullptr, static_cast<GLint>(start * 4));
    }
    return;
  }
  // Only bands read their points as vertex attributes; lines read the buffer texture.
  glBindBuffer(GL_ARRAY_BUFFER, s.buffer_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(s.vertex_count()));
  glDisableVertexAttribArray(0);
}

}  // namespace trazzo::plot
