#pragma once
// A monotonic clock the test moves by hand.

#include <functional>

namespace trazzo::perf::test {

struct FakeClock {
  double now = 100.0;
  std::function<double()> fn() {
    return [this] { return now; };
  }
};

}  // namespace trazzo::perf::test
