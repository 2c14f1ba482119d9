#pragma once
// The offscreen bake of a plot's lines: the same GPU line drawing as the live plot, into an
// offscreen copy of the pixels the live plot draws its lines over, in batches of series sized
// to a time budget, and the cut-out of the lines from that copy as a straight-alpha image.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <imgui.h>

#include "gui/image.hpp"
#include "plot/items.hpp"
#include "plot/plot_item.hpp"
#include "plot/scale.hpp"
#include "plotting/downsampling/scheduler.hpp"

namespace trazzo::plotting::raster {

using downsampling::Clock;

// One series of a bake: its data (all of it: the drawing culls to the view as the live plot
// does), colour, thickness in framebuffer pixels, axis and stepping.
struct BakeSeriesSpec {
  std::shared_ptr<const plot::SeriesData> data;
  plot::Rgba rgba;
  double weight_px = 1.0;
  bool on_y2 = false;
  std::optional<plot::StairsMode> stairs;  // absent: a plain line
  std::size_t points = 0;                  // points in view, what a batch is sized by
};

// Where and how a bake draws: the live plot's plot area and its axis mappings, so that the
// image equals the live drawing pixel for pixel. The image covers the whole framebuffer
// pixels [origin, origin + size) that the plot area touches.
struct BakeArgs {
  int width = 0;  // image size in framebuffer pixels
  int height = 0;
  plot::Point origin;  // display position of the image's top-left pixel
  plot::Rect clip;     // the plot area, display coordinates
  float framebuffer_scale = 1.0f;
  plot::Point window;  // the window's size in framebuffer pixels
  plot::AxisMapping x;
  plot::AxisMapping y1;
  plot::AxisMapping y2;
  bool operator==(const BakeArgs&) const = default;
};

// What a bake read back: the plot's backdrop (what its lines are drawn over on screen) and the
// same pixels with every series drawn over them, both top row first.
struct BakeImages {
  gui::Image backdrop;
  gui::Image drawn;
};

// An offscreen image that batches are drawn into, one over the other, starting from a copy of
// the live plot's backdrop; the main thread asks for each batch, which draws there or on a
// thread of its own. Drawn over the very pixels the live plot
// draws over, with the same 8-bit blending, the lines come out exactly as on screen.
class BakeCanvas {
 public:
  virtual ~BakeCanvas() = default;
  // Whether the backdrop has been copied: nothing is drawn before.
  virtual bool ready() const { return true; }
  // Whether the renderer still draws the last batch (on threads of its own, without holding up
  // the caller): the next batch and the read-back wait for it.
  virtual bool drawing() { return false; }
  // Whether batches draw on a thread of their own, with frames going on meanwhile.
  virtual bool draws_apart() const { return false; }
  // How long the last batch drawn apart took to draw, in seconds, once drawing() found it done;
  // absent where the canvas does not tell (the job then counts from its step to that moment).
  virtual std::optional<double> last_batch_seconds() const { return std::nullopt; }
  // Whether a batch drawn apart, found done by drawing(), failed.
  virtual bool failed() const { return false; }
  // False when the batch could not be drawn.
  virtual bool draw(std::span<const BakeSeriesSpec> batch) = 0;
  // The drawing so far as an image of the whole window, top row first; none before the
  // backdrop is copied or where the canvas keeps no such image. A canvas may keep it only from
  // the first time it is asked for on.
  virtual ImTextureID progress() const { return {}; }
  virtual std::optional<BakeImages> read() = 0;
  // The GPU copy of each series drawn so far, in the order drawn; empty where the canvas keeps
  // none. They are what the live plot would make of the same values.
  virtual std::vector<std::shared_ptr<plot::GpuSeries>> copies() const { return {}; }
};

// Makes the canvas of one bake of `plot` (absent when it cannot, for instance without OpenGL).
using OpenCanvas = std::function<std::unique_ptr<BakeCanvas>(const BakeArgs&, plot::Plot& plot)>;

// How a bake's batches are sized: the first holds up to `first_points` points (its cost is not
// known yet), each later one about `seconds` of drawing at the dearest cost per point of the
// last few batches, at most twice the last one and at most `max_points`. A canvas that draws on
// the main thread's context waits for the renderer in the step (a frame drawn meanwhile would
// wait for it anyway), so a step costs the main thread what the whole batch costs: by default no
// step of a crowded cell's bake (hundreds of lines of a few thousand points each) holds up the
// window much more than 50 ms, and the bake goes on between frames. A canvas that draws apart
// costs a step almost nothing: its batches are sized by their own drawing time, about
// `apart_seconds` each at the dearest cost of the last few, up to `max_points`, with no growth
// limit. Each shows as the bake's progress, and each one more costs the drawing a frame of it,
// so the rest of the bake goes into the last batch when it holds up to twice a batch's budget.
struct BakeBudget {
  double seconds = 0.05;
  std::size_t first_points = 20'000;
  std::size_t max_points = 2'000'000;
  double apart_seconds = 0.25;
};

// One bake in steps: each step draws the next batch of series, sized by its budget.
class BakeJob {
 public:
  static constexpr double GROWTH = 2.0;
  static constexpr double MIN_PER_POINT = 2e-08;
  static constexpr std::size_t RECENT = 4;

  BakeJob(BakeArgs args, std::vector<BakeSeriesSpec> series, std::unique_ptr<BakeCanvas> canvas,
          const Clock& clock, BakeBudget budget = {});

  // Every batch is drawn (or the job failed).
  bool done() const { return failed || next_ >= series_.size(); }
  // Whether the next step can draw without a frame first (the backdrop is copied).
  bool ready() const { return !failed && canvas_ && canvas_->ready(); }
  // Whether the renderer still draws the last batch: a step now does nothing. A batch drawn
  // apart that failed fails the job.
  bool drawing();
  bool draws_apart() const { return canvas_ && canvas_->draws_apart(); }
  // Main thread: draws one batch once the canvas is ready and done with the last one. A canvas
  // that fails to draw fails the job.
  void step();
  // Main thread, once done and no longer drawing: the backdrop and the drawn image, absent for
  // a failed job.
  std::optional<BakeImages> result();

  const BakeArgs& args() const { return args_; }
  std::span<const BakeSeriesSpec> series() const { return series_; }
  // Per series, in order, the GPU copy its batch drew (null where the canvas kept none): the
  // live lines can draw from them again.
  std::vector<std::shared_ptr<plot::GpuSeries>> copies() const;
  ImTextureID progress() const { return canvas_ && !failed ? canvas_->progress() : ImTextureID{}; }

  bool failed = false;
  double render_s = 0.0;
  double max_step_s = 0.0;
  int batches = 0;
  std::size_t points_drawn = 0;  // in view, over every batch so far

 private:
  std::pair<std::span<const BakeSeriesSpec>, std::size_t> take_batch();

  BakeArgs args_;
  std::vector<BakeSeriesSpec> series_;
  std::unique_ptr<BakeCanvas> canvas_;
  const Clock& clock_;
  BakeBudget budget_;
  std::size_t next_ = 0;
  // Takes the cost per point of the last batch.
  void measured(double seconds, std::size_t points);

  std::optional<double> per_point_;
  std::size_t last_points_ = 0;
  // A batch drawn apart that is not yet found done: when its step began.
  std::optional<double> apart_since_;
  std::deque<double> recent_;  // seconds per point of the last steps
};

// The lines of a bake as a straight-alpha image: every pixel whose colour the drawing changed
// keeps the drawn colour, opaque; every other pixel becomes (0, 0, 0, 0), so the live backdrop
// shows through. Drawn over that backdrop, the image gives the drawing back exactly. Works on
// six bands of rows at once.
gui::Image cut_out(const BakeImages& images);

}  // namespace trazzo::plotting::raster
