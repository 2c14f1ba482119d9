#pragma once
// Threads that features start for one piece of work each (sending feedback, checking for an
// update) and that nothing waits for while the program runs. They are never detached: the
// program stops them and waits for them before it takes down what they use (the UI queue, the
// app's services, the log sinks), so that none runs on into freed state.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace trazzo::core {

class BackgroundWork {
 public:
  BackgroundWork() = default;
  // Stops and waits for what still runs.
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Runs `body` on a new thread named `name`, guarded (core/thread_guard.hpp). The token is
  // raised when the work is to end early (the program is closing); a body that waits on the
  // network or a peer passes it on. Threads that have ended are joined first.
  void start(std::string name, std::function<void(std::stop_token)> body);

  // Waits until every thread started so far, and any they start meanwhile, has ended. From one
  // of these threads, it leaves that thread out.
  void wait();
  // Raises every thread's stop token, then waits as wait() does.
  void stop_and_wait();

  // How many threads have not yet ended.
  std::size_t running() const;

 private:
  struct Worker {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  // Takes the threads to join out of the list (all but the caller's).
  std::vector<Worker> take_all(bool request_stop);
  void join_all(bool request_stop);

  mutable std::mutex mutex_;
  std::vector<Worker> workers_;
};

// The program's background work. Never destroyed: the program waits for it explicitly when it
// closes (app/), and tests wait for what they started.
BackgroundWork& background_work();

}  // namespace trazzo::core
