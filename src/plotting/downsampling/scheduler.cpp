#include "plotting/downsampling/scheduler.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>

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

void DownsampleScheduler::request(const ViewRequest& view) {
  if (on_request_) on_request_();
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    pending_ = view;
    latest_ = view;
    final_due_->store(clock_.now() + settings_.final_delay_seconds);
    if (running_ && running_final_) running_->cancel();
    wake = wake_;
  }
  if (wake) wake();
}

void DownsampleScheduler::cancel() {
  std::lock_guard lock(mutex_);
  if (running_) running_->cancel();
  pending_.reset();
  latest_.reset();
  final_due_->store(never);
}

void DownsampleScheduler::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

std::optional<double> DownsampleScheduler::next_due_locked() const {
  double due = latest_ ? final_due_->load() : never;
  if (pending_) due = std::min(due, last_pass_start_ + settings_.throttle_seconds);
  if (due == never) return std::nullopt;
  return due;
}

std::optional<double> DownsampleScheduler::run_due() {
  PassTicket ticket;
  {
    std::lock_guard lock(mutex_);
    const double now = clock_.now();
    if (latest_ && now >= final_due_->load()) {
      final_due_->store(never);
      pending_.reset();
      ticket.view = *latest_;
      ticket.final = true;
      ticket.cancel = std::make_shared<CancelToken>();
    } else if (pending_ && now >= last_pass_start_ + settings_.throttle_seconds) {
      ticket.view = *pending_;
      pending_.reset();
      ticket.cancel = std::make_shared<CancelToken>(&clock_, final_due_);
    } else {
      return next_due_locked();
    }
    ticket.seq = ++seq_;
    last_pass_start_ = now;
    running_ = ticket.cancel;
    running_final_ = ticket.final;
  }
  try {
    if (ticket.final && read_view_) ticket.view = read_view_(ticket.view);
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

DownsampleWorker::DownsampleWorker(DownsampleScheduler& scheduler, const Clock& clock,
                                   std::string thread_name)
    : scheduler_(scheduler), clock_(clock) {
  scheduler_.set_wake([signal = signal_] {
    std::lock_guard lock(signal->mutex);
    signal->woken = true;
    signal->changed.notify_all();
  });
  thread_ = std::jthread([this, name = std::move(thread_name)](std::stop_token stop) {
    core::run_thread_body(name, [&] {
      platform::run_current_thread_in_background();
      run(stop);
    });
  });
}

DownsampleWorker::~DownsampleWorker() {
  scheduler_.set_wake({});
  scheduler_.cancel();
  thread_.request_stop();
}

void DownsampleWorker::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    const std::optional<double> due = scheduler_.run_due();
    std::unique_lock lock(signal_->mutex);
    auto woken = [&] { return signal_->woken; };
    if (!due) {
      signal_->changed.wait(lock, stop, woken);
    } else if (const double wait = *due - clock_.now(); wait > 0) {
      signal_->changed.wait_for(lock, stop, std::chrono::duration<double>(wait), woken);
    }
    signal_->woken = false;
  }
}

}  // namespace trazzo::plotting::downsampling
