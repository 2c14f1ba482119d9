#include "core/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace trazzo::core {
namespace {

TEST(ThreadPool, RunsEveryTaskBeforeWaitIdleReturns) {
  ThreadPool pool("test", 4);
  std::atomic<int> done{0};
  for (int i = 0; i < 1000; ++i) pool.submit([&] { done.fetch_add(1); });
  pool.wait_idle();
  EXPECT_EQ(done.load(), 1000);
}

TEST(ThreadPool, ThrowingTaskIsReportedAndWorkerKeepsRunning) {
  std::mutex m;
  std::vector<std::string> errors;
  ThreadPool pool("test", 1, [&](std::string_view pool_name, std::string_view what) {
    std::lock_guard lock(m);
    errors.push_back(std::string(pool_name) + ": " + std::string(what));
  });
  std::atomic<bool> later_ran{false};
  pool.submit([] { throw std::runtime_error("boom"); });
  pool.submit([&] { later_ran = true; });
  pool.wait_idle();
  EXPECT_TRUE(later_ran);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "test: boom");
}

TEST(ThreadPool, EachWorkerRunsItsStartBeforeAnyTask) {
  thread_local bool started = false;
  std::atomic<int> starts{0}, unstarted_tasks{0};
  {
    ThreadPool pool("test", 3, {}, [&] {
      started = true;
      starts.fetch_add(1);
    });
    for (int i = 0; i < 100; ++i) pool.submit([&] { unstarted_tasks += started ? 0 : 1; });
    pool.wait_idle();
  }
  EXPECT_EQ(starts.load(), 3);
  EXPECT_EQ(unstarted_tasks.load(), 0);
}

TEST(ThreadPool, DestructorDrainsQueuedTasks) {
  std::atomic<int> done{0};
  {
    ThreadPool pool("test", 2);
    for (int i = 0; i < 100; ++i) pool.submit([&] { done.fetch_add(1); });
  }
  EXPECT_EQ(done.load(), 100);
}

}  // namespace
}  // namespace trazzo::core
