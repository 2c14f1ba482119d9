#include "live/stream_connection.hpp"

#include <chrono>
#include <cstring>
#include <new>

#include "core/thread_guard.hpp"
#include "live/socket_system.hpp"
#include "platform/thread.hpp"

namespace trazzo::live {

void throw_system_failure(std::string_view what, int error) {
  throw SystemFailure(std::string(what) + ": " + net::error_text(error));
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "'" : ", '") + name + "'";
  return "[" + text + "]";
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

StreamConnection::StreamConnection(ConnectionSettings settings,
                                   std::unique_ptr<ConnectionSink> sink, std::string thread_name,
                                   std::string_view status_failure_prefix)
    : settings_(std::move(settings)),
      sink_(std::move(sink)),
      thread_name_(std::move(thread_name)),
      status_failure_prefix_(status_failure_prefix),
      log_(core::get_logger("PMU")) {}

StreamConnection::~StreamConnection() {
  stop();
  if (thread_.joinable()) {
    if (running_on_this_thread())
      thread_.detach();
    else
      thread_.join();
  }
}

void StreamConnection::start() {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this] {
    thread_id_ = std::this_thread::get_id();
    core::run_thread_body(thread_name_, [this] {
      platform::set_current_thread_name(thread_name_);
      // Whatever ends the thread is shown as the connection's state, then logged as usual.
      const auto fail = [this](std::string text) {
        set_last_error(text);
        report_status(FAILED, "Connection failed: " + text);
      };
      try {
        run();
      } catch (const std::bad_alloc&) {
        fail("out of memory");
        throw;
      } catch (const std::exception& e) {
        fail(e.what());
        throw;
      } catch (...) {
        fail("unknown error");
        throw;
      }
    });
    thread_body();
  });
}

void StreamConnection::thread_body() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  stop_cv_.notify_all();
}

void StreamConnection::stop() {
  std::lock_guard lock(mutex_);
  stop_requested_ = true;
  stop_cv_.notify_all();
}

bool StreamConnection::join(double timeout_s) {
  std::unique_lock lock(mutex_);
  if (!started_) return true;
  if (running_on_this_thread()) return false;
  const bool ended = stop_cv_.wait_for(lock, std::chrono::duration<double>(timeout_s),
                                       [this] { return finished_; });
  lock.unlock();
  return ended;
}

void StreamConnection::stop_and_wait() {
  stop();
  std::unique_lock lock(mutex_);
  if (!started_ || running_on_this_thread()) return;
  stop_cv_.wait(lock, [this] { return finished_; });
}

bool StreamConnection::running_on_this_thread() const {
  return thread_id_.load() == std::this_thread::get_id();
}

void StreamConnection::report_status(std::string_view state, std::string_view message) {
  state_.set(std::string(state));
  try {
    sink_->on_status(state, message);
  } catch (const std::exception& e) {
    log_.error(status_failure_prefix_ + e.what());
  } catch (...) {
    log_.error(status_failure_prefix_ + "unknown error");
  }
}

bool StreamConnection::wait_for_stop(double seconds) {
  std::unique_lock lock(mutex_);
  return stop_cv_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [this] { return stop_requested_.load(); });
}

}  // namespace trazzo::live
