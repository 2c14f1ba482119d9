#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace trazzo::formats::excel {

// Values kept one after another in one block that grows with realloc: where the C library maps a
// large block on its own (glibc), growing it moves the block's pages rather than copying them
// into pages touched afresh. A sheet's store of cells, the largest thing a read makes, grows so:
// a vector's doubling took half as many pages again and a copy of every cell stored.
template <class T>
class GrowingBlock {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  GrowingBlock() = default;
  GrowingBlock(GrowingBlock&& other) noexcept
      : values_(std::exchange(other.values_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  GrowingBlock& operator=(GrowingBlock&& other) noexcept {
    if (this != &other) {
      std::free(values_);
      values_ = std::exchange(other.values_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  GrowingBlock(const GrowingBlock&) = delete;
  GrowingBlock& operator=(const GrowingBlock&) = delete;
  ~GrowingBlock() { std::free(values_); }

  void push_back(const T& value) {
    if (size_ == capacity_) grow();
    values_[size_++] = value;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return values_; }
  const T* data() const { return values_; }
  T& operator[](std::size_t i) { return values_[i]; }
  const T& operator[](std::size_t i) const { return values_[i]; }
  T& back() { return values_[size_ - 1]; }
  const T* begin() const { return values_; }
  const T* end() const { return values_ + size_; }

 private:
  void grow() {
    const std::size_t capacity = capacity_ == 0 ? 1024 : 2 * capacity_;
    void* grown = std::realloc(values_, capacity * sizeof(T));
    if (!grown) throw std::bad_alloc();
    values_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }

  T* values_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace trazzo::formats::excel
