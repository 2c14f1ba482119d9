// The bake's batch model (batches sized to a time budget from measured draw costs) and the
// conversion of premultiplied images to straight alpha.

#include <array>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "plotting/raster/gpu_bake.hpp"

namespace trazzo::plotting::raster {
namespace {

struct FakeClock final : Clock {
  double t = 100.0;
  double now() const override { return t; }
};

// Draws nothing; each draw takes the next of the given times on the fake clock.
class TimedCanvas final : public BakeCanvas {
 public:
  TimedCanvas(FakeClock& clock, std::deque<double> times, std::vector<std::size_t>& batch_sizes)
      : clock_(clock), times_(std::move(times)), batch_sizes_(batch_sizes) {}
  bool draw(std::span<const BakeSeriesSpec> batch) override {
    batch_sizes_.push_back(batch.size());
    if (times_.empty()) return false;
    // Drawn apart, the batch costs the step nothing and tells its own time.
    if (apart_)
      last_ = times_.front();
    else
      clock_.t += times_.front();
    times_.pop_front();
    return true;
  }
  bool ready() const override { return ready_; }
  bool drawing() override { return drawing_; }
  bool draws_apart() const override { return apart_; }
  std::optional<double> last_batch_seconds() const override { return last_; }
  bool failed() const override { return failed_; }
  std::optional<BakeImages> read() override {
    return BakeImages{gui::Image::filled(2, 2, 0), gui::Image::filled(2, 2, 0)};
  }

  bool ready_ = true;
  bool drawing_ = false;
  bool failed_ = false;
  bool apart_ = false;
  std::optional<double> last_;

 private:
  FakeClock& clock_;
  std::deque<double> times_;
  std::vector<std::size_t>& batch_sizes_;
};

std::vector<BakeSeriesSpec> series_of(std::vector<std::size_t> points) {
  std::vector<BakeSeriesSpec> out;
  for (std::size_t n : points) {
    BakeSeriesSpec s;
    s.points = n;
    out.push_back(s);
  }
  return out;
}

// The steps of a slow renderer: batches from 10000 points, 10 ms each, at most 150000 points.
constexpr BakeBudget kSmallSteps{0.01, 10000, 150000};

BakeArgs size(int w, int h) {
  BakeArgs a;
  a.width = w;
  a.height = h;
  return a;
}

TEST(BakeJobTest, ACrowdedCellIsDrawnInBatchesWithinTheDefaultBudget) {
  FakeClock clock;
  std::vector<std::size_t> batches;
  // 200 lines of four points per pixel column across 1000 pixels, 0.3 us a point.
  constexpr double per_point = 3e-07;
  auto canvas = std::make_unique<TimedCanvas>(
      clock,
      std::deque<double>{20000 * per_point, 40000 * per_point, 80000 * per_point,
                         160000 * per_point, 164000 * per_point, 164000 * per_point,
                         164000 * per_point, 8000 * per_point},
      batches);
  BakeJob job(size(100, 100), series_of(std::vector<std::size_t>(200, 4000)), std::move(canvas),
              clock);
  while (!job.done()) job.step();
  // From 20000 points, twice as many each time, up to the 50 ms budget.
  EXPECT_EQ(batches, (std::vector<std::size_t>{5, 10, 20, 40, 41, 41, 41, 2}));
  EXPECT_LE(job.max_step_s, BakeBudget{}.seconds);
  EXPECT_TRUE(job.result());
}

TEST(BakeJobTest, BatchesGrowFromMeasuredCostWithinTheBudget) {
  FakeClock clock;
  std::vector<std::size_t> batches;
  // 0.39 us a point, but the fourth batch twice as dear: the next four stay at half the size,
  // until the dear one has left the last four steps.
  auto canvas = std::make_unique<TimedCanvas>(
      clock,
      std::deque<double>{0.0039, 0.0078, 0.00975, 0.0195, 0.00468, 0.00468, 0.00468, 0.00468,
                         0.00936, 0.00975, 0.00897},
      batches);
  BakeJob job(size(100, 100), series_of(std::vector<std::size_t>(200, 1000)), std::move(canvas),
              clock, kSmallSteps);
  while (!job.done()) job.step();
  EXPECT_EQ(batches, (std::vector<std::size_t>{10, 20, 25, 25, 12, 12, 12, 12, 24, 25, 23}));
  EXPECT_EQ(job.batches, 11);
  EXPECT_FALSE(job.failed);
  EXPECT_NEAR(job.max_step_s, 0.0195, 1e-12);
  EXPECT_NEAR(job.render_s, 0.08775, 1e-12);
  EXPECT_TRUE(job.result());
}

// Batches drawn apart: sized by the time each took to draw, with no limit to their growth, and
// the rest of the bake drawn at once when it holds up to twice a batch's budget.
TEST(BakeJobTest, BatchesDrawnApartAreSizedByTheirOwnDrawingTime) {
  struct Case {
    double per_point;
    std::vector<std::size_t> batches;
  };
  for (const Case& c : {
           // 0.18 us a point: after the first batch, the rest is under two budgets of 0.25 s.
           Case{1.8e-07, {5, 195}},
           // 1 us a point: batches of 250000 points until the rest fits two of them.
           Case{1e-06, {5, 62, 62, 71}},
       }) {
    FakeClock clock;
    std::vector<std::size_t> batches;
    std::deque<double> times;
    for (int i = 0; i < 4; ++i) times.push_back(c.per_point * 4000 * (i == 0 ? 5 : 62));
    auto canvas = std::make_unique<TimedCanvas>(clock, times, batches);
    canvas->apart_ = true;
    BakeJob job(size(100, 100), series_of(std::vector<std::size_t>(200, 4000)), std::move(canvas),
                clock);
    while (!job.done()) job.step();
    EXPECT_EQ(batches, c.batches) << c.per_point;
    EXPECT_TRUE(job.result());
  }
}

TEST(BakeJobTest, OversizedSeriesFormsABatchOfItsOwnAndExactBudgetFits) {
  FakeClock clock;
  std::vector<std::size_t> batches;
  auto canvas = std::make_unique<TimedCanvas>(clock, std::deque<double>{0.01, 0.01, 0.01}, batches);
  BakeJob job(size(10, 10), series_of({300000, 10000, 10000, 1}), std::move(canvas), clock,
              kSmallSteps);
  while (!job.done()) job.step();
  // After a 300000-point batch within the budget, cost and growth would allow 300000 and
  // 600000: MAX_POINTS caps.
  EXPECT_EQ(batches, (std::vector<std::size_t>{1, 3}));

  FakeClock clock2;
  std::vector<std::size_t> batches2;
  auto exact = std::make_unique<TimedCanvas>(clock2, std::deque<double>{0.01, 0.01}, batches2);
  BakeJob job2(size(10, 10), series_of({5000, 5000, 1}), std::move(exact), clock2, kSmallSteps);
  job2.step();
  EXPECT_EQ(batches2, (std::vector<std::size_t>{2}));  // 10000 points fit the first batch exactly
}

TEST(BakeJobTest, FailedDrawEndsTheJobWithoutResult) {
  FakeClock clock;
  std::vector<std::size_t> batches;
  auto canvas = std::make_unique<TimedCanvas>(clock, std::deque<double>{0.001, 0.001}, batches);
  BakeJob job(size(10, 10), series_of({15000, 15000, 15000, 15000, 15000, 15000, 15000}),
              std::move(canvas), clock, kSmallSteps);
  for (int i = 0; i < 5; ++i) job.step();
  EXPECT_TRUE(job.failed);
  EXPECT_TRUE(job.done());
  EXPECT_EQ(job.batches, 3);
  EXPECT_FALSE(job.result());
}

TEST(BakeJobTest, NothingToDrawFailsAtOnce) {
  FakeClock clock;
  std::vector<std::size_t> batches;
  for (const BakeArgs& args : {size(1, 10), size(10, 0)}) {
    BakeJob job(args, series_of({5}),
                std::make_unique<TimedCanvas>(clock, std::deque<double>{}, batches), clock,
                kSmallSteps);
    EXPECT_TRUE(job.done());
    job.step();
    EXPECT_EQ(job.batches, 0);
    EXPECT_FALSE(job.result());
  }
  BakeJob empty(size(10, 10), {},
                std::make_unique<TimedCanvas>(clock, std::deque<double>{}, batches), clock,
                kSmallSteps);
  EXPECT_TRUE(empty.failed);
  BakeJob no_canvas(size(10, 10), series_of({5}), nullptr, clock, kSmallSteps);
  EXPECT_TRUE(no_canvas.failed);
  EXPECT_TRUE(batches.empty());
}

TEST(BakeJobTest, DrawsNothingBeforeTheCanvasHasItsBackdrop) {
  FakeClock clock;
  std::vector<std::size_t> batches;
  auto canvas = std::make_unique<TimedCanvas>(clock, std::deque<double>{0.001}, batches);
  TimedCanvas& backdrop_pending = *canvas;
  backdrop_pending.ready_ = false;
  BakeJob job(size(10, 10), series_of({5}), std::move(canvas), clock, kSmallSteps);
  job.step();
  job.step();
  EXPECT_EQ(job.batches, 0);
  EXPECT_FALSE(job.done());
  backdrop_pending.ready_ = true;
  job.step();
  EXPECT_EQ(batches, (std::vector<std::size_t>{1}));
  EXPECT_TRUE(job.done());
}

TEST(BakeJobTest, DrawsNoBatchWhileTheRendererStillDrawsTheLastOne) {
  FakeClock clock;
  std::vector<std::size_t> batches;
  auto canvas = std::make_unique<TimedCanvas>(clock, std::deque<double>{0.001, 0.001}, batches);
  TimedCanvas& renderer = *canvas;
  BakeJob job(size(10, 10), series_of({10000, 10000}), std::move(canvas), clock, kSmallSteps);
  job.step();
  renderer.drawing_ = true;
  job.step();
  EXPECT_EQ(job.batches, 1);
  EXPECT_TRUE(job.drawing());
  renderer.drawing_ = false;
  job.step();
  EXPECT_EQ(batches, (std::vector<std::size_t>{1, 1}));
  EXPECT_TRUE(job.done());
  EXPECT_FALSE(job.drawing());
}

// A batch drawn on a thread of its own fails after its step: the job learns it once the batch
// is found done, and draws nothing more.
TEST(BakeJobTest, ABatchThatFailsAfterItsStepFailsTheJob) {
  FakeClock clock;
  std::vector<std::size_t> batches;
  auto canvas = std::make_unique<TimedCanvas>(clock, std::deque<double>{0.001, 0.001}, batches);
  TimedCanvas& renderer = *canvas;
  BakeJob job(size(10, 10), series_of({10000, 10000}), std::move(canvas), clock, kSmallSteps);
  job.step();
  renderer.drawing_ = true;
  EXPECT_TRUE(job.drawing());
  EXPECT_FALSE(job.failed);
  renderer.drawing_ = false;
  renderer.failed_ = true;
  EXPECT_FALSE(job.drawing());
  EXPECT_TRUE(job.failed);
  EXPECT_TRUE(job.done());
  job.step();
  EXPECT_EQ(batches, (std::vector<std::size_t>{1}));
  EXPECT_FALSE(job.result());
}

TEST(CutOutTest, KeepsChangedPixelsOpaqueAndClearsTheRest) {
  const struct {
    std::array<std::uint8_t, 4> backdrop, drawn, out;
  } cases[] = {
      {{255, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}},          // untouched
      {{255, 255, 255, 255}, {200, 220, 255, 255}, {200, 220, 255, 255}},  // a line's edge
      {{30, 30, 30, 255}, {30, 30, 31, 255}, {30, 30, 31, 255}},  // one level in one channel
      {{30, 30, 30, 255}, {30, 30, 30, 128}, {0, 0, 0, 0}},       // alpha alone is not shown
      {{0, 0, 0, 0}, {10, 0, 0, 7}, {10, 0, 0, 255}},             // outside the window
      {{12, 34, 56, 255}, {12, 34, 56, 255}, {0, 0, 0, 0}},
  };
  // One pixel per row, so the cases also spread over the six bands (and leave some empty).
  BakeImages images;
  for (gui::Image* image : {&images.backdrop, &images.drawn}) {
    image->width = 1;
    image->height = static_cast<int>(std::size(cases));
  }
  for (const auto& c : cases) {
    images.backdrop.rgba.insert(images.backdrop.rgba.end(), c.backdrop.begin(), c.backdrop.end());
    images.drawn.rgba.insert(images.drawn.rgba.end(), c.drawn.begin(), c.drawn.end());
  }
  const gui::Image out = cut_out(images);
  ASSERT_EQ(out.rgba.size(), images.drawn.rgba.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out.rgba[i * 4 + c], cases[i].out[c]) << i << " " << c;
  }
}

TEST(CutOutTest, ImagesOfDifferentSizesAreRefused) {
  const BakeImages images{gui::Image::filled(3, 2, 0), gui::Image::filled(2, 3, 0)};
  EXPECT_THROW(cut_out(images), std::invalid_argument);
}

}  // namespace
}  // namespace trazzo::plotting::raster
