#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace trazzo::platform {

// `size()` bytes of memory mapped twice, back to back: [data(), data() + 2 * size()) is one
// contiguous range in which byte i and byte i + size() are the same memory, so a run that
// wraps past the end of the ring still reads as one span. The pages are the system's
// (committed as they are first written), not the heap's.
// A ring may be made from another (`create_from`) sharing the memory of the bytes it takes
// over instead of copying them, where the system can: the memory goes once the last ring that
// maps it goes. Such bytes are one memory in both rings, so neither may write them while
// readers of the other read them.
class MirroredRing {
 public:
  // The unit a ring's size is a multiple of: the page size, or on Windows the allocation
  // granularity.
  static std::size_t granularity();
  // A ring of `bytes` (a multiple of granularity()); none where the system cannot map one.
  static std::optional<MirroredRing> create(std::size_t bytes);
  // Whether rings made from others share the memory of what they take over.
  static bool shares_memory();
  // A ring of `bytes` whose bytes [to, to + count) hold what `source`'s bytes [from, from +
  // count) hold (both within their rings' doubled range, `count` at most either ring's size).
  // Where `from` and `to` lie a whole number of units apart and the system can, the units
  // wholly inside the range are the source's own memory; the rest of the range is copied.
  static std::optional<MirroredRing> create_from(std::size_t bytes, const MirroredRing& source,
                                                 std::size_t from, std::size_t to,
                                                 std::size_t count);

  MirroredRing(MirroredRing&& other) noexcept;
  MirroredRing& operator=(MirroredRing&& other) noexcept;
  MirroredRing(const MirroredRing&) = delete;
  MirroredRing& operator=(const MirroredRing&) = delete;
  ~MirroredRing();

  // The first of 2 * size() bytes.
  std::byte* data() const { return data_; }
  std::size_t size() const { return size_; }
  // The bytes of this ring that were the source's memory when it was made from one.
  std::size_t shared_bytes() const { return shared_bytes_; }
  // Lets go of the ring; returns the bytes of memory that went with it (none that another ring
  // made of it still maps).
  std::size_t release();
  // Takes the pages of [data() + from, data() + from + bytes) (whole units) out of the
  // process's resident set, leaving the memory as it is: the next access maps them back. The
  // system counts a page reached through both halves (or through two rings) twice; forgetting
  // the half no longer used keeps the count to the memory.
  void forget_pages(std::size_t from, std::size_t bytes) const;

  // The memory of the rings made from one another, and which of its pages each maps.
  struct Pages;
  // `count` pages of a ring from its page `ring_page` on are the memory's pages from
  // `memory_page` on.
  struct Run {
    std::size_t ring_page;
    std::size_t memory_page;
    std::size_t count;
  };

 private:
  MirroredRing(std::byte* data, std::size_t size, std::shared_ptr<Pages> pages,
               std::vector<Run> runs, std::size_t shared_bytes);

  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  std::shared_ptr<Pages> pages_;  // none where each ring is memory of its own
  std::vector<Run> runs_;
  std::size_t shared_bytes_ = 0;
};

}  // namespace trazzo::platform
