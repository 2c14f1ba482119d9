#include "core/background_work.hpp"

#include <algorithm>

#include "core/thread_guard.hpp"
#include "core/thread_pool.hpp"

namespace trazzo::core {

BackgroundWork::~BackgroundWork() { stop_and_wait(); }

void BackgroundWork::start(std::string name, std::function<void(std::stop_token)> body) {
  std::vector<Worker> ended;
  {
    std::lock_guard lock(mutex_);
    const auto first_ended = std::stable_partition(workers_.begin(), workers_.end(),
                                                   [](const Worker& w) { return !w.done->load(); });
    ended.assign(std::make_move_iterator(first_ended), std::make_move_iterator(workers_.end()));
    workers_.erase(first_ended, workers_.end());

    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({done, std::jthread([name = std::move(name), body = std::move(body),
                                            done](std::stop_token stop) mutable {
                          set_current_thread_name(name);
                          run_thread_body(name, [&] { body(stop); });
                          done->store(true);
                        })});
  }
  // The ended threads are joined (at once: they have returned) outside the lock.
}

std::vector<BackgroundWork::Worker> BackgroundWork::take_all(bool request_stop) {
  std::lock_guard lock(mutex_);
  std::vector<Worker> taken;
  std::vector<Worker> kept;
  for (Worker& worker : workers_) {
    if (worker.thread.get_id() == std::this_thread::get_id()) {
      kept.push_back(std::move(worker));
      continue;
    }
    if (request_stop) worker.thread.request_stop();
    taken.push_back(std::move(worker));
  }
  workers_ = std::move(kept);
  return taken;
}

void BackgroundWork::join_all(bool request_stop) {
  // A thread may start another while we wait: go on until none is left.
  for (auto taken = take_all(request_stop); !taken.empty(); taken = take_all(request_stop))
    for (Worker& worker : taken) worker.thread.join();
}

void BackgroundWork::wait() { join_all(false); }

void BackgroundWork::stop_and_wait() { join_all(true); }

std::size_t BackgroundWork::running() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(workers_.begin(), workers_.end(),
                                                [](const Worker& w) { return !w.done->load(); }));
}

BackgroundWork& background_work() {
  static BackgroundWork* const instance = new BackgroundWork;
  return *instance;
}

}  // namespace trazzo::core
