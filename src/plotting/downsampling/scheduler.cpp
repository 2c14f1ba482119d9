#include "plotting/downsampling/scheduler.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

#include "core/logging.hpp"
#include "core/thread_guard.hpp"
#include "platform/background.hpp"

namespace trazzo::plotting::downsampling {
namespace {
constexpr double never = std::numeric_limits<double>::infinity();
}

bool CancelToken::cancelled() const {
  if (flag_.load()) return true;
  return final_due_ && clock_ && clock_->now() >= final_due_->load();
}

DownsampleScheduler::DownsampleScheduler(const Clock& clock, RunPass run_pass, ReadView read_view,
                                         std::function<void()> on_request)
    : DownsampleScheduler(clock, std::move(run_pass), std::move(read_view), std::move(on_request),
                          Settings{}) {}

DownsampleScheduler::DownsampleScheduler(const Clock& clock, RunPass run_pass, ReadView read_view,
                                         std::function<void()> on_request, Settings settings)
    : clock_(clock),
      run_pass_(std::move(run_pass)),
      read_view_(std::move(read_view)),
      on_request_(std::move(on_request)),
      settings_(settings),
      final_due_(std::make_shared<std::atomic<double>>(never)),
      last_pass_start_(-never) {}

std::uint64_t DownsampleScheduler::request(const ViewRequest& view) {
  if (on_request_) on_request_();
  std::function<void()> wake;
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    number = ++requests_;
    pending_ = view;
    pending_->number = number;
    latest_ = pending_;
    final_due_->store(clock_.now() + settings_.final_delay_seconds);
    if (running_ && running_final_) running_->cancel();
    wake = wake_;
  }
  if (wake) wake();
  return number;
}

std::uint64_t DownsampleScheduler::request_final(const ViewRequest& view) {
  if (on_request_) on_request_();
  std::function<void()> wake;
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    number = ++requests_;
    pending_.reset();
    latest_ = view;
    latest_->number = number;
    final_due_->store(clock_.now());
    if (running_ && running_final_) running_->cancel();
    wake = wake_;
  }
  if (wake) wake();
  return number;
}

std::uint64_t DownsampleScheduler::request_redraw(const ViewRequest& view) {
  if (on_request_) on_request_();
  std::function<void()> wake;
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    number = ++requests_;
    redraw_ = view;
    redraw_->number = number;
    wake = wake_;
  }
  if (wake) wake();
  return number;
}

void DownsampleScheduler::cancel() {
  std::lock_guard lock(mutex_);
  if (running_) running_->cancel();
  pending_.reset();
  latest_.reset();
  redraw_.reset();
  final_due_->store(never);
}

bool DownsampleScheduler::at_rest() const {
  std::lock_guard lock(mutex_);
  return !pending_ && !redraw_ && !running_ && final_due_->load() == never;
}

void DownsampleScheduler::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

bool DownsampleScheduler::settled_due_locked(double now) const {
  return redraw_ || (latest_ && now >= final_due_->load());
}

DueWork DownsampleScheduler::next_due_locked() const {
  const auto due = [](double at) { return at == never ? std::nullopt : std::optional(at); };
  DueWork work;
  if (redraw_)
    work.settled = clock_.now();
  else if (latest_)
    work.settled = due(final_due_->load());
  // Settled work due now serves the pending view.
  if (pending_ && !settled_due_locked(clock_.now()))
    work.moving = last_pass_start_ + settings_.throttle_seconds;
  return work;
}

DueWork DownsampleScheduler::run_due(PassLane lane) { return run_due(std::optional(lane)); }

std::optional<double> DownsampleScheduler::run_due() {
  const DueWork next = run_due(std::optional<PassLane>());
  if (next.settled && next.moving) return std::min(*next.settled, *next.moving);
  return next.settled ? next.settled : next.moving;
}

DueWork DownsampleScheduler::run_due(std::optional<PassLane> lane) {
  PassTicket ticket;
  {
    std::lock_guard lock(mutex_);
    const double now = clock_.now();
    const bool settled = lane != PassLane::moving;
    if (settled && redraw_) {
      ticket.view = *redraw_;
      redraw_.reset();
      pending_.reset();  // asked for before the redraw: the redraw serves its view
      ticket.final = true;
      ticket.new_data = true;
      ticket.cancel = std::make_shared<CancelToken>();
    } else if (settled && latest_ && now >= final_due_->load()) {
      final_due_->store(never);
      pending_.reset();
      ticket.view = *latest_;
      ticket.final = true;
      ticket.cancel = std::make_shared<CancelToken>();
    } else if (lane != PassLane::settled && pending_ && !settled_due_locked(now) &&
               now >= last_pass_start_ + settings_.throttle_seconds) {
      ticket.view = *pending_;
      pending_.reset();
      ticket.cancel = std::make_shared<CancelToken>(&clock_, final_due_);
    } else {
      return next_due_locked();
    }
    ticket.seq = ++seq_;
    last_pass_start_ = now;
    running_ = ticket.cancel;
    // A redraw serves new data rather than a view, so a later view change does not stale it.
    running_final_ = ticket.final && !ticket.new_data;
  }
  try {
    if (ticket.final && read_view_) {
      const std::uint64_t number = ticket.view.number;
      ticket.view = read_view_(ticket.view);
      ticket.view.number = number;
    }
    run_pass_(ticket);
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Downsample failed: ") + e.what());
  } catch (...) {
    core::error_logger().error("Downsample failed: unknown error");
  }
  std::lock_guard lock(mutex_);
  running_.reset();
  return next_due_locked();
}

DownsamplePool& DownsamplePool::shared() {
  // Never destroyed: a tab may still close while the program's statics go.
  static auto* pool =
      new DownsamplePool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4));
  return *pool;
}

DownsamplePool::DownsamplePool(std::size_t moving_threads) {
  // The settled lane first: without it no picture would settle; the moving lane may run on
  // fewer threads, only slower.
  const auto start = [this](PassLane lane) {
    threads_.emplace_back([this, lane](std::stop_token stop) {
      core::run_thread_body(lane == PassLane::settled ? "final-pass" : "downsample",
                            [&] { run(stop, lane); });
    });
  };
  start(PassLane::settled);
  for (std::size_t i = 0; i < std::max<std::size_t>(moving_threads, 1); ++i) {
    try {
      start(PassLane::moving);
    } catch (const std::system_error& e) {
      if (threads_.size() == 1) throw;
      core::error_logger().warning("Downsampling runs on {} threads: {}", threads_.size(),
                                   e.what());
      break;
    }
  }
}

DownsamplePool::~DownsamplePool() {
  for (auto& thread : threads_) thread.request_stop();
  threads_.clear();  // joins
}

DownsamplePool::EntryPtr DownsamplePool::add(DownsampleScheduler& scheduler, const Clock& clock) {
  auto entry = std::make_shared<Entry>();
  entry->scheduler = &scheduler;
  entry->clock = &clock;
  entry->due.fill(never);
  std::lock_guard lock(mutex_);
  entries_.push_back(entry);
  return entry;
}

void DownsamplePool::remove(const EntryPtr& entry) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !entry->running; });
  std::erase(entries_, entry);
}

void DownsamplePool::wake(const EntryPtr& entry) {
  {
    std::lock_guard lock(mutex_);
    entry->due.fill(-never);
    ++changes_;
  }
  changed_.notify_all();
}

DownsamplePool::EntryPtr DownsamplePool::take_due_locked(PassLane lane, double& wait) {
  wait = never;
  const std::size_t n = entries_.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (next_ + k) % n;
    Entry& entry = *entries_[i];
    double& due = entry.due[static_cast<std::size_t>(lane)];
    if (entry.running || due == never) continue;
    const double left = due == -never ? 0.0 : due - entry.clock->now();
    if (left > 0) {
      wait = std::min(wait, left);
      continue;
    }
    next_ = i + 1;
    entry.running = true;
    due = never;  // a wake while it runs asks again
    return entries_[i];
  }
  return nullptr;
}

void DownsamplePool::run(std::stop_token stop, PassLane lane) {
  bool in_background = false;
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    double wait = never;
    if (const EntryPtr entry = take_due_locked(lane, wait)) {
      lock.unlock();
      // Only once there is work: the pool outlives the program's statics, and a thread still
      // starting as the process ends must not reach into the task scheduler while it goes.
      if (lane == PassLane::moving && !std::exchange(in_background, true))
        platform::run_current_thread_in_background();
      const DueWork next = entry->scheduler->run_due(lane);
      lock.lock();
      entry->running = false;
      const auto keep = [](double& due, const std::optional<double>& at) {
        if (at && due != -never) due = std::min(due, *at);
      };
      keep(entry->due[static_cast<std::size_t>(PassLane::settled)], next.settled);
      keep(entry->due[static_cast<std::size_t>(PassLane::moving)], next.moving);
      ++changes_;
      changed_.notify_all();
      continue;
    }
    const auto changed = [this, seen = changes_] { return changes_ != seen; };
    if (wait == never)
      changed_.wait(lock, stop, changed);
    else
      changed_.wait_for(lock, stop, std::chrono::duration<double>(wait), changed);
  }
}

DownsampleWorker::DownsampleWorker(DownsampleScheduler& scheduler, const Clock& clock,
                                   DownsamplePool& pool)
    : scheduler_(scheduler), pool_(pool), entry_(pool.add(scheduler, clock)) {
  scheduler_.set_wake([&pool, entry = std::weak_ptr(entry_)] {
    if (const auto alive = entry.lock()) pool.wake(alive);
  });
}

DownsampleWorker::~DownsampleWorker() {
  scheduler_.set_wake({});
  scheduler_.cancel();
  pool_.remove(entry_);
}

}  // namespace trazzo::plotting::downsampling
