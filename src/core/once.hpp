#pragma once
// Work done once, on first need, by whichever thread needs it first.

#include <atomic>
#include <mutex>
#include <utility>

namespace trazzo::core {

// As std::once_flag with std::call_once, but a call that throws leaves the flag unset and
// unlocked on every platform, so that the next call runs the work again. MinGW's call_once
// (pthread_once) stays locked after a throw: every later call on that flag, or on another
// flag that comes to lie at its address, would wait for ever.
class OnceFlag {
 public:
  template <class Work>
  void call(Work&& work) {
    if (done()) return;
    const std::lock_guard lock(mutex_);
    if (done_.load(std::memory_order_relaxed)) return;
    std::forward<Work>(work)();
    done_.store(true, std::memory_order_release);
  }
  bool done() const { return done_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<bool> done_{false};
};

}  // namespace trazzo::core
