#pragma once
// The UI queue: the one place where work for the UI thread waits. Any thread posts;
// the UI thread drains it between frames and during the frame loop's pacing wait.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

namespace trazzo::gui {

class UiQueue;
namespace ui {
void submit_call(std::string name, std::function<void()> run, std::function<void()> cancel);
}

// The error a pending ui::call fails with when the queue stops.
class QueueStopped : public std::runtime_error {
 public:
  QueueStopped() : std::runtime_error("the UI queue is stopping") {}
};

class UiQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using Task = std::function<void()>;

  // What the performance monitor and the freeze watchdog see of every entry.
  struct Observer {
    std::function<void(const std::string& name)> submitted;
    std::function<void(const std::string& name)> began;
    std::function<void(const std::string& name, Clock::duration took)> ended;
  };

  // The queue belongs to the thread that creates it.
  UiQueue();
  ~UiQueue();
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  void post(Task fn, std::string name = "post");
  // Runs fn once `seconds` of the UI clock (core/clock.hpp) have passed.
  void post_after(double seconds, Task fn, std::string name = "post_after");
  // Runs fn once the next frame has been drawn (or tried, in a window not shown): what the user
  // should see first is on the screen before fn holds the thread.
  void post_after_frame(Task fn, std::string name = "post_after_frame");
  // Owner thread, the frame loop after each frame: the entries waiting for it become due.
  void frame_ended();

  // Runs fn on the owner thread and hands back its result; inline when called there.
  template <class F>
  auto call(F fn, std::string name = "call") -> std::future<std::invoke_result_t<F>>;

  bool is_owner_thread() const { return std::this_thread::get_id() == owner_; }

  // Owner thread only. Runs every entry that is due now, in order of posting; entries
  // posted while draining wait for the next drain. Returns how many ran.
  std::size_t run_pending();
  // Owner thread only. Sleeps until `deadline`, running entries as they become due; an entry
  // that calls end_wait ends the sleep once it has run. Entries due at the deadline run, but
  // those they post wait for the next drain.
  void wait_and_run_until(Clock::time_point deadline);
  // Owner thread only: the wait under way, or the next before a frame ends, ends after the
  // entry running now.
  void end_wait() { end_wait_ = true; }

  bool has_ready() const;
  // When the earliest timer comes due, on the steady clock.
  std::optional<Clock::time_point> next_timer() const;
  std::size_t queued_at_last_drain() const { return queued_at_last_drain_; }

  // Drops every pending entry (pending calls fail with QueueStopped); later posts are
  // dropped the same way.
  void stop();
  bool stopped() const;

  // Set before other threads post: the observer itself is not guarded.
  void set_observer(Observer observer) { observer_ = std::move(observer); }
  // How a post ends the owner thread's wait elsewhere (for the window system); set before
  // other threads post.
  void set_interrupt(Task interrupt) { interrupt_ = std::move(interrupt); }
  // Owner thread: while on, every post also calls the interrupt. Switch it on before looking
  // for due work, so that no post between the look and the wait goes unseen.
  void set_waiting_elsewhere(bool waiting) { waiting_elsewhere_.store(waiting); }

 private:
  struct Entry {
    std::string name;
    Task run;
    Task cancel;  // fails a waiting caller when the entry is dropped
  };
  struct Timer {
    double due;  // UI clock
    std::uint64_t seq;
    Entry entry;
  };

  friend void ui::submit_call(std::string, Task, Task);
  void push(Entry entry);
  void run_entry(Entry& entry);
  void move_due_timers();  // caller holds mutex_
  bool timer_due() const;  // caller holds mutex_
  // The earliest timer's due time on the steady clock; caller holds mutex_.
  std::optional<Clock::time_point> next_timer_locked() const;
  void interrupt_wait_elsewhere();

  std::thread::id owner_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Entry> ready_;
  std::vector<Timer> timers_;  // a min-heap on (due, seq)
  std::vector<Entry> after_frame_;
  std::uint64_t timer_seq_ = 0;
  bool stopped_ = false;
  std::size_t queued_at_last_drain_ = 0;
  Observer observer_;
  Task interrupt_;
  std::atomic<bool> waiting_elsewhere_{false};
  bool end_wait_ = false;
};

namespace detail {
// A call split into its run and cancel halves, with the future the caller waits on.
template <class F>
auto make_call(F fn) {
  using R = std::invoke_result_t<F>;
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  UiQueue::Task run = [promise, fn = std::move(fn)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        promise->set_value();
      } else {
        promise->set_value(fn());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  };
  UiQueue::Task cancel = [promise] {
    promise->set_exception(std::make_exception_ptr(QueueStopped{}));
  };
  return std::tuple{std::move(future), std::move(run), std::move(cancel)};
}
}  // namespace detail

template <class F>
auto UiQueue::call(F fn, std::string name) -> std::future<std::invoke_result_t<F>> {
  auto [future, run, cancel] = detail::make_call(std::move(fn));
  if (is_owner_thread())
    run();
  else
    push(Entry{std::move(name), std::move(run), std::move(cancel)});
  return std::move(future);
}

// The program-wide UI queue, installed by the GUI context (or by a test).
namespace ui {

void install(UiQueue* queue);
UiQueue* installed();
// Asks for a frame: installed by the viewport, glfwPostEmptyEvent underneath.
void set_wake(std::function<void()> wake);

bool is_ui_thread();
void post(UiQueue::Task fn, std::string name = "post");
void post_after(double seconds, UiQueue::Task fn, std::string name = "post_after");
// Asks for a frame, and runs fn once it has been drawn.
void post_after_frame(UiQueue::Task fn, std::string name = "post_after_frame");
void wake();
// Asks for a frame at once, not after the frame period of the last one: for a picture that
// should show the moment it is ready. UI thread only.
void frame_at_once();

template <class F>
auto call(F fn, std::string name = "call") -> std::future<std::invoke_result_t<F>> {
  auto [future, run, cancel] = detail::make_call(std::move(fn));
  if (is_ui_thread())
    run();
  else
    submit_call(std::move(name), std::move(run), std::move(cancel));
  return std::move(future);
}

}  // namespace ui

// A UI queue installed for the length of a scope, making the current thread the UI
// thread: for tests and tools that build items without a window. The queue it stood in for
// comes back when the scope ends.
class ScopedUiQueue {
 public:
  ScopedUiQueue() : before_(ui::installed()) { ui::install(&queue_); }
  ~ScopedUiQueue() { ui::install(before_); }
  ScopedUiQueue(const ScopedUiQueue&) = delete;
  ScopedUiQueue& operator=(const ScopedUiQueue&) = delete;
  UiQueue& queue() { return queue_; }

 private:
  UiQueue* before_;
  UiQueue queue_;
};

// Debug builds check that GUI state is touched only on the UI thread.
#ifdef NDEBUG
#define TRAZZO_ASSERT_UI_THREAD() ((void)0)
#else
void assert_ui_thread_failed(const char* file, int line);
#define TRAZZO_ASSERT_UI_THREAD()              \
  (::trazzo::gui::ui::is_ui_thread() ? (void)0 \
                                     : ::trazzo::gui::assert_ui_thread_failed(__FILE__, __LINE__))
#endif

}  // namespace trazzo::gui
