#include "support/counted_allocations.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> counted{0};

}  // namespace

void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) counted.fetch_add(size, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace trazzo::test {

CountedAllocations::CountedAllocations() {
  counted = 0;
  counting = true;
}
CountedAllocations::~CountedAllocations() { counting = false; }
std::size_t CountedAllocations::bytes() const { return counted.load(); }

}  // namespace trazzo::test
