#include "data/downsample/xy_data.hpp"

#include <algorithm>
#include <stdexcept>

namespace trazzo::data::downsample {

XYData::XYData(std::size_t size)
    : size_(size),
      x_(std::make_unique_for_overwrite<double[]>(size)),
      y_(std::make_unique_for_overwrite<float[]>(size)) {}

XYData::XYData(std::span<const double> x, std::span<const float> y) : XYData(x.size()) {
  if (x.size() != y.size()) throw std::invalid_argument("x and y differ in length");
  std::copy(x.begin(), x.end(), x_.get());
  std::copy(y.begin(), y.end(), y_.get());
}

XYData::XYData(const XYData& other) : XYData(other.x(), other.y()) {}

}  // namespace trazzo::data::downsample
