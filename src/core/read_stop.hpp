#pragma once
// Stopping a long file read from another thread. The thread that runs the read installs a
// ReadStop for its duration (ScopedReadStop); the readers take `current_read_stop()` before they
// spread work over other threads and call `check_read_stop` between blocks of work, which throws
// ReadStopped once the stop was asked for.

#include <atomic>
#include <memory>

namespace trazzo::core {

// Thrown by check_read_stop. Deliberately not a std::exception: the loaders turn every
// std::exception into an error message, and a read the user stopped is not an error, so it
// passes through them to the code that installed the stop.
struct ReadStopped {};

class ReadStop {
 public:
  void request() { requested_.store(true, std::memory_order_relaxed); }
  bool requested() const { return requested_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> requested_{false};
};

// The stop of the read the calling thread runs, or null when it runs none that can be stopped.
const ReadStop* current_read_stop();

inline void check_read_stop(const ReadStop* stop) {
  if (stop && stop->requested()) throw ReadStopped{};
}

// Makes `stop` the calling thread's read stop until the end of the scope.
class ScopedReadStop {
 public:
  explicit ScopedReadStop(std::shared_ptr<const ReadStop> stop);
  ~ScopedReadStop();
  ScopedReadStop(const ScopedReadStop&) = delete;
  ScopedReadStop& operator=(const ScopedReadStop&) = delete;

 private:
  std::shared_ptr<const ReadStop> stop_;
  const ReadStop* previous_;
};

}  // namespace trazzo::core
