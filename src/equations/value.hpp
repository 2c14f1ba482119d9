#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace trazzo::equations {

// What one node of an expression evaluates to: a single number or a whole series.
// A series either views samples owned elsewhere (an input, never written) or owns its
// samples, which later operations may then reuse in place.
class Value {
 public:
  Value() = default;
  static Value number(double v) {
    Value value;
    value.number_ = v;
    return value;
  }
  static Value view(std::span<const double> samples) {
    Value value;
    value.is_series_ = true;
    value.view_ = samples;
    return value;
  }
  static Value owned(std::vector<double> samples) {
    Value value;
    value.is_series_ = true;
    value.storage_ = std::move(samples);
    value.owns_ = true;
    return value;
  }

  Value(Value&&) noexcept = default;
  Value& operator=(Value&&) noexcept = default;
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

  bool is_series() const { return is_series_; }
  double number() const { return number_; }
  std::span<const double> samples() const {
    return owns_ ? std::span<const double>(storage_) : view_;
  }
  std::size_t size() const { return is_series_ ? samples().size() : 1; }
  double at(std::size_t i) const { return is_series_ ? samples()[i] : number_; }

  // The owned samples, handed over for reuse; empty when the value owns none.
  std::vector<double> take_storage() {
    if (!owns_) return {};
    owns_ = false;
    is_series_ = false;
    return std::move(storage_);
  }

 private:
  bool is_series_ = false;
  bool owns_ = false;
  double number_ = 0.0;
  std::span<const double> view_;
  std::vector<double> storage_;
};

}  // namespace trazzo::equations
