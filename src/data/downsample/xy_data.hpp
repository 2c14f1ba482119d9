#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>

namespace trazzo::data::downsample {

// The points of one series or one pyramid level: X (64-bit seconds) and Y (32-bit values) of
// equal length, in two contiguous arrays. Shared as XYPtr and never changed once published,
// so readers on any thread see X and Y of the same build; a drawn series swaps its whole
// XYPtr, never one array.
class XYData {
 public:
  // Arrays of `size` elements left for the builder to fill.
  explicit XYData(std::size_t size);
  // Copies; throws std::invalid_argument when the lengths differ.
  XYData(std::span<const double> x, std::span<const float> y);
  XYData(const XYData& other);
  XYData& operator=(const XYData&) = delete;
  XYData(XYData&&) noexcept = default;
  XYData& operator=(XYData&&) noexcept = default;

  // The points of arrays that live elsewhere (a file's immutable columns), read in place:
  // `x_owner` and `y_owner` keep them alive as long as the result. Series over one time axis
  // share its X this way. Throws std::invalid_argument when the lengths differ.
  static std::shared_ptr<const XYData> borrow(std::shared_ptr<const void> x_owner,
                                              std::span<const double> x,
                                              std::shared_ptr<const void> y_owner,
                                              std::span<const float> y);

  // Arrays of `y.size()` X values left for the builder to fill beside Y values that live
  // elsewhere (`y_owner` keeps them alive): points moved along X keep the Y they had.
  static std::shared_ptr<XYData> over_y(std::shared_ptr<const void> y_owner,
                                        std::span<const float> y);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const double> x() const { return {x_, size_}; }
  std::span<const float> y() const { return {y_, size_}; }
  // A builder's arrays; borrowed points are never written (and give none here).
  std::span<double> x() { return {own_x_.get(), own_x_ ? size_ : 0}; }
  std::span<float> y() { return {own_y_.get(), own_y_ ? size_ : 0}; }

 private:
  struct Borrowed {
    explicit Borrowed() = default;
  };

 public:
  XYData(Borrowed, std::shared_ptr<const void> x_owner, std::span<const double> x,
         std::shared_ptr<const void> y_owner, std::span<const float> y);
  XYData(Borrowed, std::shared_ptr<const void> y_owner, std::span<const float> y);

 private:
  std::size_t size_ = 0;
  std::unique_ptr<double[]> own_x_;
  std::unique_ptr<float[]> own_y_;
  std::shared_ptr<const void> x_owner_;
  std::shared_ptr<const void> y_owner_;
  const double* x_ = nullptr;
  const float* y_ = nullptr;
};

using XYPtr = std::shared_ptr<const XYData>;

inline XYPtr make_xy(std::span<const double> x, std::span<const float> y) {
  return std::make_shared<const XYData>(x, y);
}

// A value shared with readers on other threads and replaced whole: a reader gets the old
// snapshot or the new one, never a mix (the drawn X/Y of a series, a series' pyramid).
template <class T>
class SnapshotSlot {
 public:
  SnapshotSlot() = default;
  explicit SnapshotSlot(std::shared_ptr<const T> value) : value_(std::move(value)) {}

  std::shared_ptr<const T> load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void store(std::shared_ptr<const T> value) {
    std::lock_guard lock(mutex_);
    value_.swap(value);  // the old value dies with the parameter, after the lock is released
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> value_;
};

}  // namespace trazzo::data::downsample
