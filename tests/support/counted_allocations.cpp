#include "support/counted_allocations.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> counted{0};

void* counted_new(std::size_t size) noexcept {
  if (counting.load(std::memory_order_relaxed)) counted.fetch_add(size, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}

void* counted_new_or_throw(std::size_t size) {
  if (void* block = counted_new(size)) return block;
  throw std::bad_alloc();
}

}  // namespace

// Every form that a sanitizer would otherwise supply itself, so that new and delete always
// pair (the aligned forms are left to the library: they pair among themselves).
void* operator new(std::size_t size) { return counted_new_or_throw(size); }
void* operator new[](std::size_t size) { return counted_new_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace trazzo::test {

CountedAllocations::CountedAllocations() {
  counted = 0;
  counting = true;
}
CountedAllocations::~CountedAllocations() { counting = false; }
std::size_t CountedAllocations::bytes() const { return counted.load(); }

}  // namespace trazzo::test
