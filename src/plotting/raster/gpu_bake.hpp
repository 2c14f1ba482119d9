#pragma once
// The offscreen bake of a plot's lines: the same GPU line drawing as the live plot, into an
// offscreen image, spread over frames in batches of series sized to a time budget, and the
// conversion of the result from premultiplied to straight alpha.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "gui/image.hpp"
#include "plot/items.hpp"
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
  int width = 0;   // image size in framebuffer pixels
  int height = 0;
  plot::Point origin;     // display position of the image's top-left pixel
  plot::Rect clip;        // the plot area, display coordinates
  float framebuffer_scale = 1.0f;
  plot::Point window;     // the window's size in framebuffer pixels
  plot::AxisMapping x;
  plot::AxisMapping y1;
  plot::AxisMapping y2;
};

// An offscreen image that batches are drawn into, on the main thread, one over the other.
class BakeCanvas {
 public:
  virtual ~BakeCanvas() = default;
  // False when the batch could not be drawn.
  virtual bool draw(std::span<const BakeSeriesSpec> batch) = 0;
  // The premultiplied RGBA image of every batch drawn, top row first.
  virtual std::optional<gui::Image> read() = 0;
};

// Makes the canvas of one bake (absent when it cannot, for instance without OpenGL).
using OpenCanvas = std::function<std::unique_ptr<BakeCanvas>(const BakeArgs&)>;

// One bake spread over frames: each step draws the next batch of series, sized so that the
// points drawn cost about `budget` seconds on top of the fixed cost of a step.
class BakeJob {
 public:
  static constexpr std::size_t FIRST_BATCH = 20000;
  static constexpr double GROWTH = 2.0;
  static constexpr std::size_t MAX_POINTS = 150000;
  static constexpr double MIN_PER_POINT = 2e-08;
  static constexpr std::size_t RECENT = 4;

  BakeJob(BakeArgs args, std::vector<BakeSeriesSpec> series, std::unique_ptr<BakeCanvas> canvas, const Clock& clock,
          double budget = 0.01);

  bool done() const { return failed || next_ >= series_.size(); }
  // Main thread: draws one batch. A canvas that fails to draw fails the job.
  void step();
  // Main thread, once done: the premultiplied image, absent for a failed job.
  std::optional<gui::Image> result();

  const BakeArgs& args() const { return args_; }

  bool failed = false;
  double render_s = 0.0;
  double max_step_s = 0.0;
  int batches = 0;

 private:
  std::pair<std::span<const BakeSeriesSpec>, std::size_t> take_batch();

  BakeArgs args_;
  std::vector<BakeSeriesSpec> series_;
  std::unique_ptr<BakeCanvas> canvas_;
  const Clock& clock_;
  double budget_;
  std::size_t next_ = 0;
  std::optional<double> per_point_;
  std::size_t last_points_ = 0;
  std::deque<double> recent_;
};

// A straight-alpha copy of a premultiplied image: colour = c x 255 / alpha rounded half up,
// at most 255; pixels of alpha 0 become (0, 0, 0, 0). Works on six bands of rows at once.
gui::Image unpremultiply(const gui::Image& premultiplied);

}  // namespace trazzo::plotting::raster
