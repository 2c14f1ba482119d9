#include "core/thread_pool.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "core/utf8.hpp"

#ifdef __linux__
#include <pthread.h>
#endif

namespace trazzo::core {

void set_current_thread_name(std::string_view name) {
#ifdef __linux__
  // Linux limits thread names to 15 bytes plus the terminator.
  const std::string truncated(utf8_prefix(name, 15));
  pthread_setname_np(pthread_self(), truncated.c_str());
#else
  (void)name;
#endif
}

std::size_t ThreadPool::default_thread_count() {
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

ThreadPool::ThreadPool(std::string name, std::size_t thread_count, ErrorHandler on_error,
                       std::function<void()> on_start)
    : name_(std::move(name)), on_error_(std::move(on_error)) {
  thread_count = std::max<std::size_t>(1, thread_count);
  workers_.reserve(thread_count);
  for (std::size_t i = 0; i < thread_count; ++i) {
    workers_.emplace_back([this, i, on_start] {
      set_current_thread_name(name_ + "-" + std::to_string(i + 1));
      if (on_start) on_start();
      run_worker();
    });
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  workers_.clear();  // joins
}

void ThreadPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  work_ready_.notify_one();
}

void ThreadPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

void ThreadPool::run_worker() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping and drained
      task = std::move(tasks_.front());
      tasks_.pop_front();
      ++running_;
    }
    try {
      task();
    } catch (const std::exception& e) {
      report_error(e.what());
    } catch (...) {
      report_error("unknown exception");
    }
    task = nullptr;  // release captures before reporting idle
    {
      std::lock_guard lock(mutex_);
      --running_;
      if (tasks_.empty() && running_ == 0) idle_.notify_all();
    }
  }
}

void ThreadPool::report_error(std::string_view what) const {
  if (on_error_) {
    try {
      on_error_(name_, what);
      return;
    } catch (...) {
      // fall through to stderr: a failing handler must not stop the worker
    }
  }
  std::fprintf(stderr, "[%s] task failed: %.*s\n", name_.c_str(), static_cast<int>(what.size()),
               what.data());
}

}  // namespace trazzo::core
