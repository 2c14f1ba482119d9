#include "plotting/raster/fbo_canvas.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "core/logging.hpp"
#include "core/span_trace.hpp"
#include "gui/gl.hpp"
#include "gui/picture_print.hpp"
#include "plot/gpu_series.hpp"
#include "plotting/raster/bake_thread.hpp"

namespace trazzo::plotting::raster {
namespace {

// The longest a batch's step waits for the renderer to draw it, in nanoseconds.
constexpr GLuint64 kLongestBatchWaitNs = 1'000'000'000;
// Points in view that the bake thread draws at a time (draw_in_turns): some 10 ms on a software
// renderer.
constexpr std::size_t kPointsPerTurn = 20'000;

// One RGBA8 image on the GPU that can be drawn into.
struct Target {
  int width = 0;
  int height = 0;
  GLuint texture = 0;
  GLuint framebuffer = 0;
  std::uint64_t context = 0;  // the renderer's context generation it was made in
};

// Whether the target's objects still live: objects of a context that is gone went with it.
bool alive(const Target& t) { return plot::GpuRenderer::instance().is_current(t.context); }

void make_objects(Target& t) {
  glGenTextures(1, &t.texture);
  glBindTexture(GL_TEXTURE_2D, t.texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &t.framebuffer);
}

// The framebuffer is this context's own; the texture's name goes once the frame has rendered,
// since a frame's draw list may still show it.
void delete_objects(const Target& t) {
  glDeleteFramebuffers(1, &t.framebuffer);
  gui::delete_texture_after_frame(t.texture);
}

void create(Target& t) {
  t.context = plot::GpuRenderer::instance().context_generation();
  make_objects(t);
}

void destroy(const Target& t) {
  if (alive(t)) delete_objects(t);
}

// The window-sized target of the last bake that is gone, kept for the next bake: a software
// renderer takes several milliseconds to make an image of the window's size, at the start of
// every bake otherwise. A bake takes it only once its last one is gone with everything that
// showed it: the frames that drew the old bake's progress were drawn before (OpenGL keeps the
// order), and a backdrop copy still queued finds its old canvas gone.
std::optional<Target>& spare_window_target() {
  static std::optional<Target> spare;
  return spare;
}

Target take_window_target(int width, int height) {
  std::optional<Target>& spare = spare_window_target();
  if (spare && alive(*spare) && spare->width == width && spare->height == height)
    return *std::exchange(spare, std::nullopt);
  Target t{width, height};
  create(t);
  return t;
}

void keep_window_target(const Target& t) {
  std::optional<Target>& spare = spare_window_target();
  if (spare) destroy(*spare);  // of another size, or the later bake's own
  spare = t;
}

// The canvas' GPU objects, shared with the backdrop copy queued in a frame's draw list, which
// may run after the canvas is gone. Both hold their rows top row first, as the window does.
// The backdrop holds the image's pixels only; the drawn target is as large as the window, so
// that batches draw through the window's own viewport and every pixel comes out as the live
// drawing makes it.
// The image's pixels of the drawn target as of the last batch the renderer has finished are
// kept in `shown`: frames show the bake's progress from there, so that they never wait for a
// batch still being drawn into the target they would read.
struct Targets {
  Target backdrop;
  Target drawn;
  Target shown;
  bool copied = false;
  bool shown_ready = false;
  // Signalled once the last batch is drawn, or, batches drawn on the bake thread, once the
  // copies it draws over are made.
  GLsync drawing = nullptr;

  explicit Targets(const BakeArgs& args)
      : backdrop{args.width, args.height},
        drawn(take_window_target(static_cast<int>(args.window.x), static_cast<int>(args.window.y))),
        shown{args.width, args.height} {
    create(backdrop);
    create(shown);
  }
  ~Targets() {
    if (!alive(drawn)) return;
    if (drawing) glDeleteSync(drawing);
    destroy(backdrop);
    destroy(shown);
    keep_window_target(drawn);
  }
  Targets(const Targets&) = delete;
  Targets& operator=(const Targets&) = delete;
};

// A target bound for reading and drawing over its whole size; the framebuffers, viewport and
// scissor of before are put back afterwards.
class Bound {
 public:
  explicit Bound(const Target& target) {
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
    glGetIntegerv(GL_VIEWPORT, viewport_);
    glGetIntegerv(GL_SCISSOR_BOX, scissor_box_);
    scissor_ = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, target.width, target.height);
  }
  ~Bound() {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glScissor(scissor_box_[0], scissor_box_[1], scissor_box_[2], scissor_box_[3]);
    if (scissor_)
      glEnable(GL_SCISSOR_TEST);
    else
      glDisable(GL_SCISSOR_TEST);
  }
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;

 private:
  GLint read_ = 0;
  GLint draw_ = 0;
  GLint viewport_[4] = {};
  GLint scissor_box_[4] = {};
  GLboolean scissor_ = GL_FALSE;
};

// The image's top-left pixel in the window's framebuffer, counting rows from the top.
struct Corner {
  GLint x = 0;
  GLint y = 0;
};
Corner corner_of(const BakeArgs& args) {
  const float fs = args.framebuffer_scale;
  return {static_cast<GLint>(std::lround(args.origin.x * fs)),
          static_cast<GLint>(std::lround(args.origin.y * fs))};
}

// The GPU copies of the series the batches drew, touched only by the thread that draws a batch
// (a batch queued on the bake thread holds them until it is done; the canvas holds them longer,
// so that they go on the UI thread).
struct Uploads {
  std::vector<std::shared_ptr<plot::GpuSeries>> copies;  // of the series drawn, in order
  // One copy for every series drawing the same values the same way (the series of one column).
  std::map<std::tuple<std::shared_ptr<const plot::SeriesData>, std::optional<plot::StairsMode>,
                      plot::AxisScale>,
           std::shared_ptr<plot::GpuSeries>>
      by_values;
};

// Draws `batch` with `renderer` into the bound target of the window's size, as the live plot
// draws it.
void draw_batch(plot::GpuRenderer& renderer, Uploads& uploads, const BakeArgs& args,
                std::span<const BakeSeriesSpec> batch) {
  plot::GpuBatch gpu{ImVec2(static_cast<float>(args.clip.x0), static_cast<float>(args.clip.y0)),
                     ImVec2(static_cast<float>(args.clip.x1), static_cast<float>(args.clip.y1)),
                     {}};
  for (const BakeSeriesSpec& entry : batch) {
    const plot::AxisMapping& y = entry.on_y2 ? args.y2 : args.y1;
    auto& series = uploads.by_values[{entry.data, entry.stairs, y.scale}];
    if (!series) {
      series = std::make_shared<plot::GpuSeries>();
      series->set_line(entry.data->x, entry.data->y, entry.stairs.value_or(plot::StairsMode::None),
                       args.x.scale, y.scale);
    }
    plot::GpuDraw d{series, args.x, y, entry.rgba, entry.weight_px / args.framebuffer_scale, 0, 0};
    std::tie(d.first, d.last) =
        series->visible_range(args.x.min, args.x.max, std::abs(args.x.pix_max - args.x.pix_min));
    gpu.draws.push_back(std::move(d));
    uploads.copies.push_back(series);
  }
  const float fs = args.framebuffer_scale;
  const ImVec2 window(static_cast<float>(args.window.x), static_cast<float>(args.window.y));
  renderer.render_offscreen(gpu, ImVec2(fs, fs), window);
}

// A batch on the bake thread in parts of about kPointsPerTurn points, each finished before the
// next: the renderer's threads serve every context in turn, and a frame's drawing queued behind
// the bake's waits for one part at most.
void draw_in_turns(plot::GpuRenderer& renderer, Uploads& uploads, const BakeArgs& args,
                   std::span<const BakeSeriesSpec> batch) {
  while (!batch.empty()) {
    std::size_t count = 0, points = 0;
    while (count < batch.size() && (count == 0 || points + batch[count].points <= kPointsPerTurn))
      points += batch[count++].points;
    draw_batch(renderer, uploads, args, batch.first(count));
    glFinish();
    batch = batch.subspan(count);
  }
}

class FboCanvas final : public BakeCanvas {
 public:
  FboCanvas(const BakeArgs& args, plot::Plot& plot)
      : args_(args),
        targets_(std::make_shared<Targets>(args)),
        thread_(BakeThread::of_current_context()) {
    for (Target* t : {&targets_->backdrop, &targets_->drawn, &targets_->shown}) {
      Bound bound(*t);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->texture, 0);
      if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        throw std::runtime_error("the framebuffer object is not complete");
      }
      // Pixels of the image outside the window stay empty in the backdrop and the drawing;
      // the image shown is copied whole from the drawing before it shows.
      if (t == &targets_->shown) continue;
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    plot.copy_backdrop_once([weak = std::weak_ptr<Targets>(targets_), args = args_] {
      if (const auto targets = weak.lock()) copy_backdrop(*targets, args);
    });
  }

  // Waits for the batch queued: until then the bake thread draws into the drawn texture.
  ~FboCanvas() override {
    if (queued_.valid()) queued_.wait();
  }
  FboCanvas(const FboCanvas&) = delete;
  FboCanvas& operator=(const FboCanvas&) = delete;

  bool ready() const override { return targets_->copied; }
  bool draws_apart() const override { return thread_ != nullptr; }
  bool failed() const override { return failed_; }

  bool drawing() override {
    if (queued_.valid()) {
      if (queued_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return true;
      try {
        queued_.get();
      } catch (const std::exception& e) {
        core::error_logger().error(std::string("GPU line bake failed: ") + e.what());
        failed_ = true;
      }
    }
    GLsync& fence = targets_->drawing;
    if (!fence) return false;
    const GLenum state = glClientWaitSync(fence, 0, 0);
    if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED &&
        state != GL_WAIT_FAILED) {
      return true;
    }
    glDeleteSync(fence);
    fence = nullptr;
    copy_image(targets_->shown);
    return false;
  }

  ImTextureID progress() const override {
    if (!targets_->shown_ready) return {};
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(targets_->shown.texture));
  }

  bool draw(std::span<const BakeSeriesSpec> batch) override {
    if (!alive(targets_->drawn)) return false;  // its context, and the bake thread, are gone
    gui::gpu_content_changed();                 // the drawing shown moves on
    try {
      if (!targets_->shown_ready) {
        copy_image(targets_->backdrop);
        copy_image(targets_->shown);
      }
      if (thread_) {
        queue(batch);
        return true;
      }
      const core::span_trace::Scope span("batch");
      {
        Bound bound(targets_->drawn);
        draw_batch(plot::GpuRenderer::instance(), *uploads_, args_, batch);
      }
      // The renderer draws the batch on its own threads. Any frame drawn before they are done
      // would wait for them, at a cost the batch's budget does not see: the step waits instead,
      // so that the budget holds for the whole batch. Past the longest wait, the next step and
      // the read-back wait for the fence.
      targets_->drawing = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
      glClientWaitSync(targets_->drawing, GL_SYNC_FLUSH_COMMANDS_BIT, kLongestBatchWaitNs);
      return true;
    } catch (const std::exception& e) {
      core::error_logger().error(std::string("GPU line bake failed: ") + e.what());
      return false;
    }
  }

  std::vector<std::shared_ptr<plot::GpuSeries>> copies() const override { return uploads_->copies; }

  std::optional<BakeImages> read() override {
    const Corner corner = corner_of(args_);
    return BakeImages{read_image(targets_->backdrop, {0, 0}), read_image(targets_->drawn, corner)};
  }

 private:
  // While a frame renders, at the point where the plot's items start: the window's pixels of
  // the image into the drawn target where they lie in the window, turned top row first, to be
  // drawn over by the batches. The frame waits for the copy: the backdrop target gets its own
  // copy later, from this one (keep_backdrop).
  static void copy_backdrop(Targets& targets, const BakeArgs& args) {
    GLint read_before = 0, draw_before = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_before);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_before);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);  // a blit is scissored too
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(draw_before));
    // The image's rows in the window, counted from the bottom as OpenGL does.
    const auto [x0, top] = corner_of(args);
    const GLint x1 = x0 + args.width, window_h = targets.drawn.height;
    const GLint y0 = window_h - top - args.height, y1 = window_h - top;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targets.drawn.framebuffer);
    glBlitFramebuffer(x0, y0, x1, y1, x0, top + args.height, x1, top, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_before));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_before));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    targets.copied = true;
  }

  // The image's pixels of the drawn target into `into`, of the image's size: before the first
  // batch, the backdrop as copied into the backdrop target and the one shown; after each batch,
  // the drawing so far into the one shown.
  void copy_image(const Target& into) {
    const auto [x0, top] = corner_of(args_);
    Bound bound(into);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets_->drawn.framebuffer);
    glBlitFramebuffer(x0, top, x0 + args_.width, top + args_.height, 0, 0, args_.width,
                      args_.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (&into == &targets_->shown) targets_->shown_ready = true;
  }

  // The image's pixels of `target` from `corner` on, top row first.
  gui::Image read_image(const Target& target, Corner corner) const {
    gui::Image image;
    image.width = args_.width;
    image.height = args_.height;
    image.rgba.resize(static_cast<std::size_t>(args_.width) * args_.height * 4);
    Bound bound(target);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(corner.x, corner.y, args_.width, args_.height, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.rgba.data());
    return image;
  }

  // The batch drawn on the bake thread, over what this context has copied into the drawn
  // target so far (the backdrop, the drawing shown): that thread waits for it first. Frames go
  // on meanwhile; they show the target of the drawing shown, which only this thread touches.
  // The task reads only what it holds: its own copy of the arguments, the batch's series (each
  // holding its values), the uploads and the drawn texture, which this canvas keeps (and this
  // thread leaves alone) until the task is done.
  void queue(std::span<const BakeSeriesSpec> batch) {
    GLsync copied = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    targets_->drawing = copied;
    queued_ = thread_->run([copied, args = args_, uploads = uploads_, drawn = targets_->drawn,
                            batch = std::vector<BakeSeriesSpec>(batch.begin(), batch.end())](
                               plot::GpuRenderer& renderer) mutable {
      const core::span_trace::Scope span("batch");
      // Never over a copy still being made: a batch drawn over it would be lost under it.
      while (glClientWaitSync(copied, 0, kLongestBatchWaitNs) == GL_TIMEOUT_EXPIRED) {
      }
      // Framebuffer objects are the one context's own: the texture is shared.
      glGenFramebuffers(1, &drawn.framebuffer);
      {
        Bound bound(drawn);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, drawn.texture,
                               0);
        draw_in_turns(renderer, *uploads, args, batch);
      }
      glDeleteFramebuffers(1, &drawn.framebuffer);
      gui::gpu_content_changed();
    });
  }

  BakeArgs args_;
  std::shared_ptr<Targets> targets_;
  BakeThread* thread_;        // none: batches draw on this thread
  std::future<void> queued_;  // the batch the bake thread draws
  bool failed_ = false;
  // The bake thread's while a batch is queued; the last holder, so that they go on this thread.
  std::shared_ptr<Uploads> uploads_ = std::make_shared<Uploads>();
};

// Tells the first call in each OpenGL context.
class OncePerContext {
 public:
  bool first() {
    if (!glfwGetCurrentContext()) return false;
    const std::uint64_t context = plot::GpuRenderer::instance().context_generation();
    return std::exchange(readied_, context) != context;
  }

 private:
  std::uint64_t readied_ = 0;
};

// Runs `draw` with a small target of a bake's format bound.
void draw_into_scratch(const std::function<void(const Target&)>& draw) {
  Target scratch{4, 4};
  make_objects(scratch);
  {
    Bound bound(scratch);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scratch.texture, 0);
    draw(scratch);
  }
  // Only this call knew the name: it goes at once, on whichever thread drew.
  glDeleteFramebuffers(1, &scratch.framebuffer);
  glDeleteTextures(1, &scratch.texture);
}

// One short line of a few pixels.
std::shared_ptr<plot::GpuSeries> short_line() {
  const std::vector<double> ends{0.0, 1.0};
  auto series = std::make_shared<plot::GpuSeries>();
  series->set_line(ends, ends, plot::StairsMode::None, plot::AxisScale::Linear,
                   plot::AxisScale::Linear);
  return series;
}

void draw_short_line(plot::GpuRenderer& renderer, const std::shared_ptr<plot::GpuSeries>& line) {
  draw_into_scratch([&](const Target& scratch) {
    const plot::AxisMapping mapping{0.0, 1.0, plot::AxisScale::Linear, 0.0,
                                    static_cast<double>(scratch.width)};
    const ImVec2 size(static_cast<float>(scratch.width), static_cast<float>(scratch.height));
    plot::GpuBatch batch{ImVec2(0, 0), size, {}};
    batch.draws.push_back({line, mapping, mapping, plot::Rgba{255, 255, 255, 255}, 1.0, 0, 2});
    renderer.render_offscreen(batch, ImVec2(1, 1), size);
  });
}

}  // namespace

void prepare_backdrop_copy() {
  static OncePerContext once;
  if (!once.first()) return;
  draw_into_scratch([](const Target& scratch) {
    // A few of the window's pixels, turned top row first as the backdrop copy turns them,
    // then copied within the target as the backdrop is kept.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, scratch.width, scratch.height, 0, scratch.height, scratch.width, 0,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, scratch.framebuffer);
    glBlitFramebuffer(0, 0, 2, 2, 2, 2, 4, 4, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  });
}

void prepare_batch_drawing() {
  static OncePerContext once;
  if (!once.first()) return;
  // Each thread's line is its own, made, uploaded and drawn there, and kept for the process.
  if (BakeThread* thread = BakeThread::of_current_context()) {
    thread->run([](plot::GpuRenderer& renderer) {
      static const auto* line = new std::shared_ptr<plot::GpuSeries>(short_line());
      draw_short_line(renderer, *line);
    });
    return;
  }
  static const auto* line = new std::shared_ptr<plot::GpuSeries>(short_line());
  draw_short_line(plot::GpuRenderer::instance(), *line);
}

std::unique_ptr<BakeCanvas> open_fbo_canvas(const BakeArgs& args, plot::Plot& plot) {
  if (args.width < 2 || args.height < 2) return nullptr;
  try {
    return std::make_unique<FboCanvas>(args, plot);
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("GPU line bake unavailable: ") + e.what());
    return nullptr;
  }
}

}  // namespace trazzo::plotting::raster
