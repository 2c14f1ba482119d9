#include "data/downsample/xy_data.hpp"

#include <algorithm>
#include <stdexcept>

namespace trazzo::data::downsample {

XYData::XYData(std::size_t size)
    : size_(size),
      own_x_(std::make_unique_for_overwrite<double[]>(size)),
      own_y_(std::make_unique_for_overwrite<float[]>(size)),
      x_(own_x_.get()),
      y_(own_y_.get()) {}

XYData::XYData(std::span<const double> x, std::span<const float> y) : XYData(x.size()) {
  if (x.size() != y.size()) throw std::invalid_argument("x and y differ in length");
  std::copy(x.begin(), x.end(), own_x_.get());
  std::copy(y.begin(), y.end(), own_y_.get());
}

XYData::XYData(const XYData& other) : XYData(other.x(), other.y()) {}

std::shared_ptr<const XYData> XYData::borrow(std::shared_ptr<const void> x_owner,
                                             std::span<const double> x,
                                             std::shared_ptr<const void> y_owner,
                                             std::span<const float> y) {
  if (x.size() != y.size()) throw std::invalid_argument("x and y differ in length");
  return std::make_shared<const XYData>(Borrowed{}, std::move(x_owner), x, std::move(y_owner), y);
}

XYData::XYData(Borrowed, std::shared_ptr<const void> x_owner, std::span<const double> x,
               std::shared_ptr<const void> y_owner, std::span<const float> y)
    : size_(x.size()),
      x_owner_(std::move(x_owner)),
      y_owner_(std::move(y_owner)),
      x_(x.data()),
      y_(y.data()) {}

std::shared_ptr<XYData> XYData::over_y(std::shared_ptr<const void> y_owner,
                                       std::span<const float> y) {
  return std::make_shared<XYData>(Borrowed{}, std::move(y_owner), y);
}

XYData::XYData(Borrowed, std::shared_ptr<const void> y_owner, std::span<const float> y)
    : size_(y.size()),
      own_x_(std::make_unique_for_overwrite<double[]>(y.size())),
      y_owner_(std::move(y_owner)),
      x_(own_x_.get()),
      y_(y.data()) {}

}  // namespace trazzo::data::downsample
