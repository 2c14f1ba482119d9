#include "plotting/raster/gpu_bake.hpp"

#include <algorithm>
#include <exception>
#include <future>
#include <stdexcept>

#include "core/thread_pool.hpp"

namespace trazzo::plotting::raster {
namespace {

constexpr int kBands = 6;

// At the window's priority, as the cut-out that the next picture waits for is.
core::ThreadPool& band_pool() {
  static core::ThreadPool pool("line-bake-band", kBands);
  return pool;
}

// Rows [edge(i), edge(i + 1)) form band i.
int band_edge(int rows, int i) {
  return static_cast<int>(static_cast<long long>(i) * rows / kBands);
}

void cut_out_rows(const std::uint8_t* backdrop, const std::uint8_t* drawn, std::uint8_t* out,
                  std::size_t pixels) {
  for (std::size_t p = 0; p < pixels; ++p, backdrop += 4, drawn += 4, out += 4) {
    // The window's alpha channel is not shown: only colour tells a drawn pixel.
    if (std::equal(drawn, drawn + 3, backdrop)) continue;
    std::copy(drawn, drawn + 3, out);
    out[3] = 255;
  }
}

}  // namespace

BakeJob::BakeJob(BakeArgs args, std::vector<BakeSeriesSpec> series,
                 std::unique_ptr<BakeCanvas> canvas, const Clock& clock, BakeBudget budget)
    : args_(args),
      series_(std::move(series)),
      canvas_(std::move(canvas)),
      clock_(clock),
      budget_(budget) {
  failed = args_.width < 2 || args_.height < 2 || series_.empty() || !canvas_;
}

std::pair<std::span<const BakeSeriesSpec>, std::size_t> BakeJob::take_batch() {
  const bool apart = draws_apart();
  double budget_points = static_cast<double>(budget_.first_points);
  if (per_point_ && *per_point_ != 0.0) {
    const auto max_points = static_cast<double>(budget_.max_points);
    budget_points = apart ? std::min(budget_.apart_seconds / *per_point_, max_points)
                          : std::min({budget_.seconds / *per_point_,
                                      static_cast<double>(last_points_) * GROWTH, max_points});
    if (apart) {
      std::size_t rest = 0;
      for (std::size_t i = next_; i < series_.size(); ++i) rest += series_[i].points;
      if (static_cast<double>(rest) <= 2.0 * budget_points)
        budget_points = std::min(static_cast<double>(rest), max_points);
    }
  }
  const std::size_t first = next_;
  std::size_t points = 0;
  while (next_ < series_.size()) {
    const std::size_t n = series_[next_].points;
    if (next_ > first && static_cast<double>(points + n) > budget_points) break;
    points += n;
    ++next_;
  }
  last_points_ = std::max<std::size_t>(points, 1);
  return {std::span(series_).subspan(first, next_ - first), points};
}

void BakeJob::step() {
  if (done() || !canvas_->ready() || drawing() || failed) return;
  const double start = clock_.now();
  const auto [batch, points] = take_batch();
  const bool drawn = canvas_->draw(batch);
  const double took = clock_.now() - start;
  render_s += took;
  max_step_s = std::max(max_step_s, took);
  ++batches;
  points_drawn += points;
  if (!drawn) {
    failed = true;
    return;
  }
  if (draws_apart())
    apart_since_ = start;  // measured once drawing() finds it done
  else
    measured(took, points);
}

void BakeJob::measured(double seconds, std::size_t points) {
  // The dearest of the last few batches per point: a batch stays within the budget even while
  // other work slows the renderer down.
  recent_.push_back(seconds / static_cast<double>(std::max<std::size_t>(points, 1)));
  if (recent_.size() > RECENT) recent_.pop_front();
  per_point_ = std::max(*std::max_element(recent_.begin(), recent_.end()), MIN_PER_POINT);
}

bool BakeJob::drawing() {
  if (failed || !canvas_) return false;
  const bool busy = canvas_->drawing();
  failed = canvas_->failed();
  if (!busy && apart_since_) {
    measured(canvas_->last_batch_seconds().value_or(clock_.now() - *apart_since_), last_points_);
    apart_since_.reset();
  }
  return busy && !failed;
}

std::vector<std::shared_ptr<plot::GpuSeries>> BakeJob::copies() const {
  std::vector<std::shared_ptr<plot::GpuSeries>> out =
      canvas_ ? canvas_->copies() : std::vector<std::shared_ptr<plot::GpuSeries>>{};
  out.resize(series_.size());
  return out;
}

std::optional<BakeImages> BakeJob::result() {
  if (failed || batches == 0) return std::nullopt;
  return canvas_->read();
}

gui::Image cut_out(const BakeImages& images) {
  const gui::Image& drawn = images.drawn;
  if (images.backdrop.width != drawn.width || images.backdrop.height != drawn.height ||
      images.backdrop.rgba.size() != drawn.rgba.size()) {
    throw std::invalid_argument("the drawn image and its backdrop differ in size");
  }
  gui::Image out;
  out.width = drawn.width;
  out.height = drawn.height;
  out.rgba.assign(drawn.rgba.size(), 0);
  const std::size_t row_bytes = static_cast<std::size_t>(std::max(out.width, 0)) * 4;
  std::vector<std::future<void>> bands;
  bands.reserve(kBands);
  for (int i = 0; i < kBands; ++i) {
    const int first = band_edge(out.height, i), last = band_edge(out.height, i + 1);
    auto task = std::make_shared<std::packaged_task<void()>>([&, first, last] {
      const std::size_t offset = static_cast<std::size_t>(first) * row_bytes;
      cut_out_rows(images.backdrop.rgba.data() + offset, drawn.rgba.data() + offset,
                   out.rgba.data() + offset,
                   static_cast<std::size_t>(last - first) * static_cast<std::size_t>(out.width));
    });
    bands.push_back(task->get_future());
    band_pool().submit([task] { (*task)(); });
  }
  for (auto& band : bands) band.get();
  return out;
}

}  // namespace trazzo::plotting::raster
