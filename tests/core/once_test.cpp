#include "core/once.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace trazzo::core {
namespace {

// A call that throws leaves the work to the next call; once it has run, no call runs it again,
// however many threads ask at once.
TEST(OnceFlag, RunsTheWorkOnceItSucceedsAndAgainAfterAThrow) {
  OnceFlag once;
  EXPECT_THROW(once.call([] { throw std::runtime_error("stopped"); }), std::runtime_error);
  EXPECT_FALSE(once.done());
  std::atomic<int> runs{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) callers.emplace_back([&] { once.call([&] { ++runs; }); });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(once.done());
}

}  // namespace
}  // namespace trazzo::core
