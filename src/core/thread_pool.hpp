#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace trazzo::core {

// A fixed set of named worker threads that run submitted tasks in order of submission.
// A task that throws does not take its worker down: the error goes to the error handler
// (stderr unless one is given) and the worker takes the next task.
class ThreadPool {
 public:
  // Receives the pool name and the text of what a task threw.
  using ErrorHandler = std::function<void(std::string_view pool_name, std::string_view what)>;

  // Workers are named "<name>-<n>" (n from 1); the name shows in debuggers and `top -H`.
  // Each worker runs `on_start` first (e.g. to run at background priority).
  explicit ThreadPool(std::string name, std::size_t thread_count = default_thread_count(),
                      ErrorHandler on_error = {}, std::function<void()> on_start = {});
  // Runs every task already submitted, then joins the workers.
  ~ThreadPool();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> task);

  // Blocks until every submitted task has finished. Not to be called from one of its own tasks.
  void wait_idle();

  std::size_t thread_count() const { return workers_.size(); }
  const std::string& name() const { return name_; }

  static std::size_t default_thread_count();

 private:
  void run_worker();
  void report_error(std::string_view what) const;

  std::string name_;
  ErrorHandler on_error_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> workers_;
};

// Names the calling thread (truncated to what the system allows).
void set_current_thread_name(std::string_view name);

}  // namespace trazzo::core
