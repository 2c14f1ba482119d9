#include "plotting/raster/cpu_canvas.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/logging.hpp"
#include "core/span_trace.hpp"
#include "core/thread_pool.hpp"
#include "gui/frame_rendering.hpp"
#include "gui/gl.hpp"
#include "gui/texture.hpp"
#include "plot/gpu_series.hpp"
#include "plotting/raster/line_rasteriser.hpp"
#include "plotting/raster/pixel_pool.hpp"

namespace trazzo::plotting::raster {
namespace {

// Every core: the frames drawn while a batch draws are mostly the picture already shown, which
// the software renderer does not draw again; and on a loaded machine each thread of the pool
// wins its share of the cores.
core::ThreadPool& bake_pool() {
  static core::ThreadPool pool("line-bake-cpu", core::ThreadPool::default_thread_count());
  return pool;
}

std::optional<bool>& chosen_by_test() {
  static std::optional<bool> chosen;
  return chosen;
}

// Progress textures of bakes gone, kept for the next (UI thread): a bake's first picture goes
// into storage the renderer has already faulted in, as each later one of the same size does.
std::vector<std::shared_ptr<gui::Texture>>& spare_progress_textures() {
  static std::vector<std::shared_ptr<gui::Texture>> spare = [] {
    // Their names go with the context that made them.
    gui::on_context_close([] { spare_progress_textures().clear(); });
    return std::vector<std::shared_ptr<gui::Texture>>{};
  }();
  return spare;
}

std::shared_ptr<gui::Texture> take_progress_texture() {
  auto& spare = spare_progress_textures();
  if (spare.empty()) return gui::Texture::create({}, gui::Texture::Filter::nearest);
  auto texture = std::move(spare.back());
  spare.pop_back();
  return texture;
}

void keep_progress_texture(std::shared_ptr<gui::Texture> texture) {
  constexpr std::size_t kKept = 2;
  if (spare_progress_textures().size() < kKept)
    spare_progress_textures().push_back(std::move(texture));
}

// The image's top-left pixel in the window's framebuffer, counting rows from the top.
RasterFrame frame_of(const BakeArgs& args) {
  const float fs = args.framebuffer_scale;
  return {static_cast<int>(std::lround(args.origin.x * fs)),
          static_cast<int>(std::lround(args.origin.y * fs)), static_cast<int>(args.window.x),
          static_cast<int>(args.window.y)};
}

// The pixels of the image that lines may touch: the plot area scissored as the screen scissors
// it, in the image's own coordinates.
PixelRect clip_of(const BakeArgs& args, const RasterFrame& frame) {
  const float fs = args.framebuffer_scale;
  const auto window_w = static_cast<float>(args.window.x);
  const auto window_h = static_cast<float>(args.window.y);
  const float x0 = std::max(static_cast<float>(args.clip.x0), 0.0f);
  const float y0 = std::max(static_cast<float>(args.clip.y0), 0.0f);
  const float x1 = std::min(static_cast<float>(args.clip.x1), window_w / fs);
  const float y1 = std::min(static_cast<float>(args.clip.y1), window_h / fs);
  if (!(x1 > x0 && y1 > y0)) return {};
  const auto left = static_cast<int>(x0 * fs);
  const auto width = static_cast<int>((x1 - x0) * fs);
  const auto height = static_cast<int>((y1 - y0) * fs);
  const auto bottom = static_cast<int>(window_h - y1 * fs);
  const int top = static_cast<int>(window_h) - bottom - height;
  return {left - frame.left, top - frame.top, left + width - frame.left, top + height - frame.top};
}

// While a frame renders, at the point where the plot's items start: the window's pixels under
// the image, top row first, read straight into it; pixels of the image outside the window stay
// empty.
void read_backdrop(gui::Image& image, const RasterFrame& frame) {
  if (image.rgba.empty())
    image.rgba = take_pixels(static_cast<std::size_t>(image.width) * image.height * 4);
  const int x0 = std::max(frame.left, 0);
  const int x1 = std::min(frame.left + image.width, frame.window_width);
  const int top0 = std::max(frame.top, 0);
  const int top1 = std::min(frame.top + image.height, frame.window_height);
  if (x0 - frame.left != 0 || top0 - frame.top != 0 || x1 - frame.left != image.width ||
      top1 - frame.top != image.height)
    std::fill(image.rgba.begin(), image.rgba.end(), std::uint8_t{0});
  if (x0 >= x1 || top0 >= top1) return;
  const int width = x1 - x0, rows = top1 - top0;
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  std::uint8_t* const first = image.rgba.data() +
                              static_cast<std::size_t>(top0 - frame.top) * stride +
                              static_cast<std::size_t>(x0 - frame.left) * 4;
  GLint read_before = 0, draw_before = 0, row_length_before = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_before);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_before);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length_before);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(draw_before));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, image.width);
  glReadPixels(x0, frame.window_height - top1, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, first);
  glPixelStorei(GL_PACK_ROW_LENGTH, row_length_before);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_before));
  // Read rows count from the bottom.
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  for (int r = 0; r < rows / 2; ++r) {
    std::uint8_t* const upper = first + static_cast<std::size_t>(r) * stride;
    std::swap_ranges(upper, upper + row_bytes,
                     first + static_cast<std::size_t>(rows - 1 - r) * stride);
  }
}

// What the backdrop copy queued in a frame's draw list writes, which may run after the canvas is
// gone. Its pixels are taken when the copy runs, so that a canvas opened and replaced before a
// frame copies anything (a drop's axes settling slice by slice) costs no image.
struct Backdrop {
  gui::Image image;
  bool copied = false;

  // A bake drawn or read before any frame copied the window's pixels draws on empty ones.
  void make_empty_pixels() {
    if (!image.rgba.empty()) return;
    image.rgba = take_pixels(static_cast<std::size_t>(image.width) * image.height * 4);
    std::fill(image.rgba.begin(), image.rgba.end(), std::uint8_t{0});
  }
  ~Backdrop() { give_back_pixels(std::move(image.rgba)); }
};

// One batch on the pool: its series' values made ready to draw (made into a series' points and
// levels of detail once, for every line drawing the same values), then its lines rasterised in
// bands of columns, each band by one task drawing every line in order. The last task to finish a
// stage starts the next; the last of all fulfils `done`. The tasks read only what the batch
// holds (its series, each holding its values) and write only the canvas' image and new series,
// which the canvas leaves alone (and keeps) until `done`.
struct BatchWork {
  // A group's series, and the entries of the batch drawn from it.
  struct Group {
    plot::GpuSeries* series = nullptr;
    bool fill = false;  // new: its points are made here
    std::vector<std::size_t> entries;
  };
  // Segments a band looks at in one go: a band passes over the runs of a line that lie
  // outside its columns instead of looking at each of their segments.
  static constexpr std::size_t kRun = 4;
  struct Line {
    std::vector<float> points;
    plot::Rgba color;
    float half = 0.5f;
  };
  // Runs [first, end) of a line's segments: those a band draws, from the first run that meets
  // its columns to the last.
  struct Runs {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
  };

  BakeArgs args;
  RasterFrame frame;
  PixelRect clip;
  std::vector<BakeSeriesSpec> batch;
  std::vector<Group> groups;
  std::vector<Line> lines;  // per entry
  gui::Image* image = nullptr;
  int bands = 1;
  // Band after band, per entry: so a band reads what it draws of every line, and no more.
  std::vector<Runs> runs_of_band;
  std::vector<int> band_of_column;  // per column of the clip
  core::span_trace::Clock::time_point queued = core::span_trace::Clock::now();
  std::promise<double> done;  // the seconds from queued to drawn

  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> unfinished{0};
  std::mutex error_mutex;
  std::exception_ptr error;

  void prepare(const Group& group) {
    const BakeSeriesSpec& spec = batch[group.entries.front()];
    const plot::AxisMapping& y_of_group = spec.on_y2 ? args.y2 : args.y1;
    if (group.fill) {
      group.series->set_line(spec.data->x, spec.data->y,
                             spec.stairs.value_or(plot::StairsMode::None), args.x.scale,
                             y_of_group.scale);
    }
    const plot::GpuSeries& s = *group.series;
    const auto [first, last] =
        s.visible_range(args.x.min, args.x.max, std::abs(args.x.pix_max - args.x.pix_min));
    if (last <= first + 1) return;
    const double fs = args.framebuffer_scale;
    const auto [kx, ox] = plot::pixel_transform(args.x, s.origin().x, 0.0, fs);
    const std::span<const float> vertices = s.vertices().subspan(2 * first, 2 * (last - first));
    for (const std::size_t entry : group.entries) {
      const BakeSeriesSpec& e = batch[entry];
      const auto [ky, oy] =
          plot::pixel_transform(e.on_y2 ? args.y2 : args.y1, s.origin().y, 0.0, fs);
      Line& line = lines[entry];
      line.color = e.rgba;
      line.half = static_cast<float>(e.weight_px / fs * fs / 2);
      line.points.resize(vertices.size());
      for (std::size_t i = 0; i < vertices.size(); i += 2) {
        line.points[i] = vertices[i] * kx + ox;
        line.points[i + 1] = vertices[i + 1] * ky + oy;
      }
      measure_runs(entry);
    }
  }

  // The first column of band `i` (band `bands` ends the clip).
  int band_edge(int i) const {
    return clip.x0 + static_cast<int>(static_cast<long long>(i) * (clip.x1 - clip.x0) / bands);
  }

  void find_bands() {
    if (clip.x1 <= clip.x0) return;
    band_of_column.resize(static_cast<std::size_t>(clip.x1 - clip.x0));
    for (int band = 0; band < bands; ++band)
      std::fill(band_of_column.begin() + (band_edge(band) - clip.x0),
                band_of_column.begin() + (band_edge(band + 1) - clip.x0), band);
  }

  // The band whose columns hold framebuffer x `x`, the first or the last for one outside.
  int band_at(float x) const {
    const float column = std::floor(x - static_cast<float>(frame.left));
    if (!(column >= static_cast<float>(clip.x0))) return 0;
    if (column >= static_cast<float>(clip.x1)) return bands - 1;
    return band_of_column[static_cast<std::size_t>(static_cast<int>(column) - clip.x0)];
  }

  // Which runs of the entry's line each band draws: those with a pixel in its columns. A run
  // above or below the clip has none in any band (a zoomed-in view leaves most of a line out).
  // A segment is drawn only where both its ends are numbers, so only such points count.
  void measure_runs(std::size_t entry) {
    const Line& line = lines[entry];
    const float margin = line_reach(line.half);
    const auto top = static_cast<float>(clip.y0 + frame.top) - margin;
    const auto bottom = static_cast<float>(clip.y1 + frame.top) + margin;
    const std::size_t n = line.points.size() / 2;
    // Gathered here, then written once: the lines of a batch are measured side by side. On the
    // stack for the bands of up to 32 threads: the pool's threads share a few heaps, and a block
    // taken and freed for every line of a bake has them wait on each other's locks (and a
    // thread_local vector would be destroyed on freed storage by a MinGW program).
    constexpr std::size_t bands_on_stack = 64;
    std::array<Runs, bands_on_stack> on_stack;
    std::vector<Runs> on_heap;
    const auto band_count = static_cast<std::size_t>(bands);
    const std::span<Runs> runs = band_count <= bands_on_stack
                                     ? std::span(on_stack).first(band_count)
                                     : std::span(on_heap = std::vector<Runs>(band_count));
    for (std::size_t first = 0; first + 1 < n; first += kRun) {
      const std::size_t last = std::min(first + kRun, n - 1);  // the run's last point
      float low = std::numeric_limits<float>::infinity();
      float high = -low;
      float low_y = low, high_y = high;
      for (std::size_t i = first; i <= last; ++i) {
        const float x = line.points[2 * i], y = line.points[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        low = std::min(low, x);
        high = std::max(high, x);
        low_y = std::min(low_y, y);
        high_y = std::max(high_y, y);
      }
      if (low > high || high_y < top || low_y > bottom) continue;
      const auto run = static_cast<std::uint32_t>(first / kRun);
      for (int band = band_at(low - margin), to = band_at(high + margin); band <= to; ++band) {
        Runs& of_band = runs[static_cast<std::size_t>(band)];
        if (of_band.first == of_band.end) of_band.first = run;
        of_band.end = run + 1;
      }
    }
    for (std::size_t band = 0; band < runs.size(); ++band)
      runs_of_band[band * lines.size() + entry] = runs[band];
  }

  // Columns cut across the fewest segments: a line's points follow one another from left to
  // right, so most of its segments fall into one band and are set up once.
  void draw_band(int band) {
    PixelRect columns = clip;
    columns.x0 = band_edge(band);
    columns.x1 = band_edge(band + 1);
    const Runs* runs = runs_of_band.data() + static_cast<std::size_t>(band) * lines.size();
    for (std::size_t entry = 0; entry < lines.size(); ++entry) {
      const auto [first_run, end_run] = runs[entry];
      if (first_run == end_run) continue;
      // The window's frame comes first: the renderer's threads draw it on the same cores.
      gui::wait_while_frame_renders();
      const Line& line = lines[entry];
      const std::span<const float> points = line.points;
      // Each segment is drawn alone, so a line drawn as runs of its segments draws the same.
      const std::size_t first = first_run * kRun;
      const std::size_t last = std::min<std::size_t>(end_run * kRun, points.size() / 2 - 1);
      rasterise_line(*image, frame,
                     {points.subspan(2 * first, 2 * (last - first + 1)), line.color, line.half},
                     clip, columns);
    }
  }

  void fail() {
    const std::scoped_lock lock(error_mutex);
    if (!error) error = std::current_exception();
  }
};

// Runs `body(i)` for i in [0, count) on the pool, then `then` on the thread that finished last.
void run_stage(const std::shared_ptr<BatchWork>& work, const char* stage, std::size_t count,
               void (*body)(BatchWork&, std::size_t),
               void (*then)(const std::shared_ptr<BatchWork>&)) {
  const std::size_t tasks = std::max<std::size_t>(1, std::min(count, bake_pool().thread_count()));
  work->next = 0;
  work->unfinished = tasks;
  for (std::size_t t = 0; t < tasks; ++t) {
    bake_pool().submit([work, stage, count, body, then] {
      {
        const core::span_trace::Scope span(stage);
        for (std::size_t i = work->next++; i < count; i = work->next++) {
          try {
            body(*work, i);
          } catch (...) {
            work->fail();
          }
        }
      }
      if (--work->unfinished == 0) then(work);
    });
  }
}

void finish(const std::shared_ptr<BatchWork>& work) {
  // What the batch held goes here, before the canvas hears of it; the lines' points are kept
  // for the next batch to write over.
  work->batch.clear();
  work->runs_of_band.clear();
  core::span_trace::record("batch", work->queued);
  if (work->error)
    work->done.set_exception(work->error);
  else
    work->done.set_value(
        std::chrono::duration<double>(core::span_trace::Clock::now() - work->queued).count());
}

void rasterise(const std::shared_ptr<BatchWork>& work) {
  if (work->error || work->clip.x0 >= work->clip.x1 || work->clip.y0 >= work->clip.y1) {
    finish(work);
    return;
  }
  run_stage(
      work, "rasterise", static_cast<std::size_t>(work->bands),
      [](BatchWork& w, std::size_t band) { w.draw_band(static_cast<int>(band)); }, finish);
}

class CpuCanvas final : public BakeCanvas {
 public:
  CpuCanvas(const BakeArgs& args, plot::Plot& plot)
      : args_(args), frame_(frame_of(args)), backdrop_(std::make_shared<Backdrop>()) {
    backdrop_->image.width = args.width;
    backdrop_->image.height = args.height;
    plot.copy_backdrop_once([weak = std::weak_ptr<Backdrop>(backdrop_), frame = frame_] {
      if (const auto backdrop = weak.lock()) {
        read_backdrop(backdrop->image, frame);
        backdrop->copied = true;
      }
    });
  }
  // Waits for the batch queued: until then the pool draws into the image.
  ~CpuCanvas() override {
    if (queued_.valid()) queued_.wait();
    give_back_pixels(std::move(drawn_.rgba));
    if (shown_) keep_progress_texture(std::move(shown_));
  }
  CpuCanvas(const CpuCanvas&) = delete;
  CpuCanvas& operator=(const CpuCanvas&) = delete;

  bool ready() const override { return backdrop_->copied; }
  bool draws_apart() const override { return true; }
  bool failed() const override { return failed_; }

  bool drawing() override {
    if (!queued_.valid()) return false;
    if (queued_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return true;
    spare_lines_ = std::move(drawn_by_->lines);
    drawn_by_.reset();
    try {
      last_batch_seconds_ = queued_.get();
      // The drawing so far shows while the bake goes on, where a plot shows it; uploaded with
      // the next frame. A bake whose plot draws its lines live meanwhile uploads nothing: each
      // upload is a new picture, which the window would render whole, lines and all.
      if (progress_asked_) {
        const core::span_trace::Scope span("progress image");
        if (!shown_) shown_ = take_progress_texture();
        shown_->copy_image(drawn_);
      }
    } catch (const std::exception& e) {
      core::error_logger().error(std::string("Line bake failed: ") + e.what());
      failed_ = true;
    }
    return false;
  }

  ImTextureID progress() const override {
    progress_asked_ = true;
    return shown_ ? shown_->id() : ImTextureID{};
  }
  std::optional<double> last_batch_seconds() const override { return last_batch_seconds_; }

  bool draw(std::span<const BakeSeriesSpec> batch) override {
    try {
      if (drawn_.rgba.empty()) {
        backdrop_->make_empty_pixels();
        const gui::Image& backdrop = backdrop_->image;
        drawn_.width = backdrop.width;
        drawn_.height = backdrop.height;
        drawn_.rgba = take_pixels(backdrop.rgba.size());
        std::copy(backdrop.rgba.begin(), backdrop.rgba.end(), drawn_.rgba.begin());
      }
      auto work = std::make_shared<BatchWork>();
      work->args = args_;
      work->frame = frame_;
      work->clip = clip_of(args_, frame_);
      work->batch.assign(batch.begin(), batch.end());
      // The points of the batch before, taken over: a bake's batches write into the same
      // storage, not into blocks freed and taken again from the heap line by line.
      work->lines = std::move(spare_lines_);
      work->lines.resize(batch.size());
      // Twice as many bands as threads, so that bands crossed by many lines hold up the rest
      // less; not more: a segment near the edge of a band is set up by both bands beside it,
      // and the narrower the bands, the more of them (cpu_bake_bench).
      const int columns = work->clip.x1 - work->clip.x0;
      work->bands =
          std::clamp(static_cast<int>(bake_pool().thread_count()) * 2, 1, std::max(columns, 1));
      work->runs_of_band.resize(static_cast<std::size_t>(work->bands) * batch.size());
      work->find_bands();
      work->image = &drawn_;
      // One series for every line drawing the same values the same way (the series of one
      // column), made on the pool the first time a batch draws it.
      std::map<plot::GpuSeries*, std::size_t> group_of;
      for (std::size_t i = 0; i < batch.size(); ++i) {
        const BakeSeriesSpec& entry = batch[i];
        const plot::AxisMapping& y = entry.on_y2 ? args_.y2 : args_.y1;
        auto& series = by_values_[{entry.data, entry.stairs, y.scale}];
        const bool fill = !series;
        if (fill) series = std::make_shared<plot::GpuSeries>();
        copies_.push_back(series);
        const auto [at, added] = group_of.try_emplace(series.get(), work->groups.size());
        if (added) work->groups.push_back({series.get(), fill, {}});
        work->groups[at->second].entries.push_back(i);
      }
      queued_ = work->done.get_future();
      drawn_by_ = work;
      // One task from this thread, which hands out the rest: on a busy machine each task
      // handed over wakes a worker that may take this thread's core, or keep it waiting.
      bake_pool().submit([work] {
        run_stage(
            work, "prepare", work->groups.size(),
            [](BatchWork& w, std::size_t group) { w.prepare(w.groups[group]); }, rasterise);
      });
      return true;
    } catch (const std::exception& e) {
      core::error_logger().error(std::string("Line bake failed: ") + e.what());
      return false;
    }
  }

  std::vector<std::shared_ptr<plot::GpuSeries>> copies() const override { return copies_; }

  std::optional<BakeImages> read() override {
    backdrop_->make_empty_pixels();
    return BakeImages{std::move(backdrop_->image), std::move(drawn_)};
  }

 private:
  BakeArgs args_;
  RasterFrame frame_;
  std::shared_ptr<Backdrop> backdrop_;
  gui::Image drawn_;  // the backdrop drawn over, batch after batch
  std::future<double> queued_;
  std::shared_ptr<BatchWork> drawn_by_;  // the batch queued, until it is drawn
  std::vector<BatchWork::Line> spare_lines_;
  std::optional<double> last_batch_seconds_;
  bool failed_ = false;
  std::shared_ptr<gui::Texture> shown_;
  mutable bool progress_asked_ = false;  // a plot shows the drawing so far
  std::map<std::tuple<std::shared_ptr<const plot::SeriesData>, std::optional<plot::StairsMode>,
                      plot::AxisScale>,
           std::shared_ptr<plot::GpuSeries>>
      by_values_;
  std::vector<std::shared_ptr<plot::GpuSeries>> copies_;  // of the series drawn, in order
};

bool software_renderer() {
  static const bool software = [] {
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string renderer = name ? name : "";
    constexpr std::array<const char*, 3> kSoftware{"llvmpipe", "softpipe", "swrast"};
    const bool in_software =
        std::any_of(kSoftware.begin(), kSoftware.end(),
                    [&](const char* known) { return renderer.find(known) != std::string::npos; });
    core::perf_logger().info("Line bakes draw {} (renderer {})",
                             in_software ? "in memory" : "through OpenGL", renderer);
    return in_software;
  }();
  return software;
}

}  // namespace

std::unique_ptr<BakeCanvas> open_cpu_canvas(const BakeArgs& args, plot::Plot& plot) {
  if (args.width < 2 || args.height < 2) return nullptr;
  return std::make_unique<CpuCanvas>(args, plot);
}

bool bakes_in_memory() {
  if (const auto chosen = chosen_by_test()) return *chosen;
  return glfwGetCurrentContext() && software_renderer();
}

void bake_in_memory(std::optional<bool> chosen) { chosen_by_test() = chosen; }

}  // namespace trazzo::plotting::raster
