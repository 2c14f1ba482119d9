#pragma once
// The bytes asked of operator new, on any thread, while a CountedAllocations lives: what a
// piece of code allocates, counted exactly whatever else the machine runs. A test program
// that uses it links tests/support/counted_allocations.cpp, which replaces operator new.

#include <cstddef>

namespace trazzo::test {

// One at a time.
class CountedAllocations {
 public:
  CountedAllocations();
  ~CountedAllocations();
  CountedAllocations(const CountedAllocations&) = delete;
  CountedAllocations& operator=(const CountedAllocations&) = delete;

  // Bytes asked for since the object was made (freed ones too).
  std::size_t bytes() const;
};

}  // namespace trazzo::test
