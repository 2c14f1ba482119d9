#pragma once

#include <mutex>
#include <utility>

namespace trazzo::live {

// A value that one thread replaces whole while others read copies of it.
template <class T>
class SharedValue {
 public:
  SharedValue() = default;
  explicit SharedValue(T initial) : value_(std::move(initial)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Stores `value` and returns what was held before, in one step.
  T exchange(T value) {
    std::lock_guard lock(mutex_);
    std::swap(value_, value);
    return value;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace trazzo::live
