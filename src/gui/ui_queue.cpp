#include "gui/ui_queue.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/clock.hpp"
#include "core/logging.hpp"
#include "core/span_trace.hpp"

namespace trazzo::gui {

namespace {

bool timer_later(const auto& a, const auto& b) {
  return a.due != b.due ? a.due > b.due : a.seq > b.seq;
}

}  // namespace

UiQueue::UiQueue() : owner_(std::this_thread::get_id()) {}

UiQueue::~UiQueue() { stop(); }

void UiQueue::push(Entry entry) {
  std::string name = observer_.submitted ? entry.name : std::string{};
  bool dropped = false;
  {
    std::lock_guard lock(mutex_);
    if (stopped_)
      dropped = true;
    else
      ready_.push_back(std::move(entry));
  }
  if (dropped) {
    if (entry.cancel) entry.cancel();
    return;
  }
  if (observer_.submitted) observer_.submitted(name);
  cv_.notify_one();
  interrupt_wait_elsewhere();
}

void UiQueue::interrupt_wait_elsewhere() {
  if (waiting_elsewhere_.load() && interrupt_) interrupt_();
}

void UiQueue::post(Task fn, std::string name) { push(Entry{std::move(name), std::move(fn), {}}); }

void UiQueue::post_after(double seconds, Task fn, std::string name) {
  const double due = core::ui_now() + std::max(seconds, 0.0);
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    timers_.push_back(Timer{due, timer_seq_++, Entry{std::move(name), std::move(fn), {}}});
    std::push_heap(timers_.begin(), timers_.end(),
                   [](auto& a, auto& b) { return timer_later(a, b); });
  }
  cv_.notify_one();
  interrupt_wait_elsewhere();
}

void UiQueue::post_after_frame(Task fn, std::string name) {
  std::lock_guard lock(mutex_);
  if (!stopped_) after_frame_.push_back(Entry{std::move(name), std::move(fn), {}});
}

void UiQueue::frame_ended() {
  end_wait_ = false;  // the frame asked for at once has come
  std::vector<Entry> due;
  {
    std::lock_guard lock(mutex_);
    due.swap(after_frame_);
  }
  for (auto& entry : due) push(std::move(entry));
}

bool UiQueue::timer_due() const {
  return !timers_.empty() && timers_.front().due <= core::ui_now();
}

std::optional<UiQueue::Clock::time_point> UiQueue::next_timer_locked() const {
  if (timers_.empty()) return std::nullopt;
  const double wait = std::max(timers_.front().due - core::ui_now(), 0.0);
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
}

void UiQueue::move_due_timers() {
  auto later = [](auto& a, auto& b) { return timer_later(a, b); };
  const double now = core::ui_now();
  while (!timers_.empty() && timers_.front().due <= now) {
    std::pop_heap(timers_.begin(), timers_.end(), later);
    ready_.push_back(std::move(timers_.back().entry));
    timers_.pop_back();
  }
}

void UiQueue::run_entry(Entry& entry) {
  if (observer_.began) observer_.began(entry.name);
  auto start = Clock::now();
  try {
    entry.run();
  } catch (const std::exception& e) {
    core::error_logger().error("[UI QUEUE] {} failed: {}", entry.name, e.what());
  } catch (...) {
    core::error_logger().error("[UI QUEUE] {} failed with an unknown error", entry.name);
  }
  core::span_trace::record(entry.name.c_str(), start);
  if (observer_.ended) observer_.ended(entry.name, Clock::now() - start);
}

std::size_t UiQueue::run_pending() {
  std::deque<Entry> batch;
  {
    std::lock_guard lock(mutex_);
    move_due_timers();
    batch.swap(ready_);
    queued_at_last_drain_ = batch.size();
  }
  for (auto& entry : batch) run_entry(entry);
  return batch.size();
}

void UiQueue::wait_and_run_until(Clock::time_point deadline) {
  for (;;) {
    run_pending();
    // Entries that keep posting more (a drop's slices) give way to the frame at the deadline.
    if (std::exchange(end_wait_, false) || Clock::now() >= deadline) return;
    std::unique_lock lock(mutex_);
    auto wake_at = deadline;
    if (const auto timer = next_timer_locked()) wake_at = std::min(wake_at, *timer);
    cv_.wait_until(lock, wake_at, [&] { return stopped_ || !ready_.empty() || timer_due(); });
    if (stopped_) return;
  }
}

bool UiQueue::has_ready() const {
  std::lock_guard lock(mutex_);
  return !ready_.empty() || timer_due();
}

std::optional<UiQueue::Clock::time_point> UiQueue::next_timer() const {
  std::lock_guard lock(mutex_);
  return next_timer_locked();
}

void UiQueue::stop() {
  std::deque<Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(ready_);
    for (auto& timer : timers_) dropped.push_back(std::move(timer.entry));
    timers_.clear();
    for (auto& entry : after_frame_) dropped.push_back(std::move(entry));
    after_frame_.clear();
  }
  cv_.notify_all();
  for (auto& entry : dropped)
    if (entry.cancel) entry.cancel();
}

bool UiQueue::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

namespace {

// Guards the installed queue and wake function against a context going away while a
// worker posts. Recursive: a stopped queue drops what is posted to it, and a dropped task's
// captures may post again as they are destroyed (a job's last reference), on the same thread.
std::recursive_mutex g_install_mutex;
UiQueue* g_queue = nullptr;
std::atomic<UiQueue*> g_queue_for_checks{nullptr};
std::function<void()> g_wake;

}  // namespace

namespace ui {

void install(UiQueue* queue) {
  std::lock_guard lock(g_install_mutex);
  g_queue = queue;
  g_queue_for_checks = queue;
}

UiQueue* installed() {
  std::lock_guard lock(g_install_mutex);
  return g_queue;
}

void set_wake(std::function<void()> wake) {
  std::lock_guard lock(g_install_mutex);
  g_wake = std::move(wake);
}

bool is_ui_thread() {
  UiQueue* queue = g_queue_for_checks.load();
  return queue && queue->is_owner_thread();
}

void post(UiQueue::Task fn, std::string name) {
  std::lock_guard lock(g_install_mutex);
  if (g_queue) g_queue->post(std::move(fn), std::move(name));
}

void post_after(double seconds, UiQueue::Task fn, std::string name) {
  std::lock_guard lock(g_install_mutex);
  if (g_queue) g_queue->post_after(seconds, std::move(fn), std::move(name));
}

void post_after_frame(UiQueue::Task fn, std::string name) {
  {
    std::lock_guard lock(g_install_mutex);
    if (g_queue) g_queue->post_after_frame(std::move(fn), std::move(name));
  }
  wake();
}

void submit_call(std::string name, std::function<void()> run, std::function<void()> cancel) {
  std::lock_guard lock(g_install_mutex);
  if (g_queue)
    g_queue->push(UiQueue::Entry{std::move(name), std::move(run), std::move(cancel)});
  else
    cancel();
}

void wake() {
  std::lock_guard lock(g_install_mutex);
  if (g_wake) g_wake();
}

void frame_at_once() {
  {
    std::lock_guard lock(g_install_mutex);
    if (g_queue) g_queue->end_wait();
  }
  wake();
}

}  // namespace ui

#ifndef NDEBUG
void assert_ui_thread_failed(const char* file, int line) {
  std::fprintf(stderr, "%s:%d: GUI state touched off the UI thread\n", file, line);
  std::abort();
}
#endif

}  // namespace trazzo::gui
