#pragma once

#include <cstddef>
#include <optional>

namespace trazzo::platform {

// `size()` bytes of memory mapped twice, back to back: [data(), data() + 2 * size()) is one
// contiguous range in which byte i and byte i + size() are the same memory, so a run that
// wraps past the end of the ring still reads as one span. The pages are the system's
// (committed as they are first written), not the heap's.
class MirroredRing {
 public:
  // The unit a ring's size is a multiple of: the page size, or on Windows the allocation
  // granularity.
  static std::size_t granularity();
  // A ring of `bytes` (a multiple of granularity()); none where the system cannot map one.
  static std::optional<MirroredRing> create(std::size_t bytes);

  MirroredRing(MirroredRing&& other) noexcept;
  MirroredRing& operator=(MirroredRing&& other) noexcept;
  MirroredRing(const MirroredRing&) = delete;
  MirroredRing& operator=(const MirroredRing&) = delete;
  ~MirroredRing();

  // The first of 2 * size() bytes.
  std::byte* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Takes the pages of [data() + from, data() + from + bytes) (whole units) out of the
  // process's resident set, leaving the memory as it is: the next access maps them back. The
  // system counts a page reached through both halves twice; forgetting the half no longer used
  // keeps the count to the memory.
  void forget_pages(std::size_t from, std::size_t bytes) const;

 private:
  MirroredRing(std::byte* data, std::size_t size) : data_(data), size_(size) {}
  void unmap();

  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace trazzo::platform
