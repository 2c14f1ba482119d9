#pragma once
// Where line annotations meet a series: the series' value at an x (vertical lines) and the x
// positions at which it crosses a level (horizontal lines). The maths reads one consistent
// pair of arrays: the full-resolution data of the series when it has some, else what it
// draws. Data stored in descending x (a negative X factor of a transform) is read backwards,
// so every function here sees ascending x.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "data/downsample/xy_data.hpp"
#include "plot/items.hpp"

namespace trazzo::plotting {

// How a series holds its value between samples, in ascending-x terms: None draws straight
// segments; Post holds each sample's value up to the next sample on its right; Pre holds it
// back to the previous sample.
enum class HoldMode { None, Post, Pre };

// What the maths needs of a plotted series.
struct IntersectionSource {
  bool stairs = false;                            // drawn as sample-and-hold steps
  bool pre_step = false;                          // the steps' flag in stored order
  data::downsample::XYPtr normal_series;          // full resolution, may be null
  std::shared_ptr<const plot::SeriesData> drawn;  // what the series draws, may be null
};

// A series' samples in ascending x, read without copying; keeps its arrays alive.
class IntersectionSeries {
 public:
  IntersectionSeries() = default;
  static IntersectionSeries of(data::downsample::XYPtr data);
  static IntersectionSeries of(std::shared_ptr<const plot::SeriesData> data);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  double x(std::size_t i) const { return x_[at(i)]; }
  double y(std::size_t i) const {
    return yf_.empty() ? yd_[at(i)] : static_cast<double>(yf_[at(i)]);
  }
  bool reversed() const { return reversed_; }

 private:
  std::size_t at(std::size_t i) const { return reversed_ ? size_ - 1 - i : i; }
  void settle_order();

  std::shared_ptr<const void> keep_;
  std::span<const double> x_;
  std::span<const float> yf_;
  std::span<const double> yd_;
  std::size_t size_ = 0;
  bool reversed_ = false;
};

HoldMode hold_mode(const IntersectionSource& series);
IntersectionSeries get_intersection_series(const IntersectionSource& series);

// The series' y at `x_pos` (both ends of the data inside), or absent outside the data or
// when the value is not finite.
std::optional<double> interpolate_y_at_x(const IntersectionSeries& series, double x_pos,
                                         HoldMode hold = HoldMode::None);

// The x values within [x_min, x_max] at which the series crosses or touches `y_pos`. Steps
// cross only on their jumps; a step or flat segment lying on the level gives its midpoint.
std::vector<double> find_x_crossings(const IntersectionSeries& series, double y_pos, double x_min,
                                     double x_max, HoldMode hold = HoldMode::None);

}  // namespace trazzo::plotting
