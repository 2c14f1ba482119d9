#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "core/logging.hpp"
#include "live/connection_settings.hpp"
#include "live/connection_sink.hpp"
#include "live/shared_value.hpp"

namespace trazzo::live {

// A socket or operating-system failure, a closed connection or a time-out.
class SystemFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// SystemFailure with the text of errno `error`, prefixed by `what`.
[[noreturn]] void throw_system_failure(std::string_view what, int error);

// The common shape of the connection threads. The thread writes every field; other threads
// read them at any time (each is read whole) and call only stop(), stopped() and join().
class StreamConnection {
 public:
  StreamConnection(ConnectionSettings settings, std::unique_ptr<ConnectionSink> sink,
                   std::string thread_name, std::string_view status_failure_prefix);
  virtual ~StreamConnection();
  StreamConnection(const StreamConnection&) = delete;
  StreamConnection& operator=(const StreamConnection&) = delete;

  // Starts the thread; only the first call does anything.
  void start();
  // Asks the thread to end and returns at once; any thread, any number of times.
  void stop();
  bool stopped() const { return stop_requested_.load(); }
  // Waits at most `timeout_s` for the thread to end; true when it has ended (or never started).
  bool join(double timeout_s);
  bool running_on_this_thread() const;

  const ConnectionSettings& settings() const { return settings_; }
  const std::string& thread_name() const { return thread_name_; }
  std::string state() const { return state_.get(); }
  std::string last_error() const { return last_error_.get(); }

  std::atomic<std::uint64_t> frames_received{0};
  std::atomic<std::uint64_t> bad_frames{0};  // data frames that did not match the configuration
  // Of a client connection, over all its attempts: frames whose check word did not match, and
  // bytes that were no frame at all.
  std::atomic<std::uint64_t> rejected_frames{0};
  std::atomic<std::uint64_t> stray_bytes{0};
  // Of a client connection: the last thing the peer sent that could not be read as the
  // protocol's frames ("" while there was none), kept over its attempts.
  std::string peer_fault() const { return peer_fault_.get(); }

 protected:
  virtual void run() = 0;

  // Stores `state`, then tells the sink; a failure of the sink's on_status is logged.
  void report_status(std::string_view state, std::string_view message = "");
  // Where what the thread receives goes.
  ConnectionSink& sink() const { return *sink_; }
  // Stops the thread and waits for its end; derived destructors call it first, so that
  // the thread never outlives the members its body uses.
  void stop_and_wait();
  // Waits up to `seconds` for a stop request; true when one came.
  bool wait_for_stop(double seconds);
  void set_last_error(std::string text) { last_error_.set(std::move(text)); }
  void set_peer_fault(std::string text) { peer_fault_.set(std::move(text)); }

  const core::Logger& log() const { return log_; }

 private:
  void thread_body();

  const ConnectionSettings settings_;
  const std::unique_ptr<ConnectionSink> sink_;
  const std::string thread_name_;
  const std::string status_failure_prefix_;
  core::Logger log_;

  SharedValue<std::string> state_{std::string(CONNECTING)};
  SharedValue<std::string> last_error_;
  SharedValue<std::string> peer_fault_;

  std::atomic<bool> stop_requested_{false};
  std::mutex mutex_;  // guards the two flags below with stop_cv_
  std::condition_variable stop_cv_;
  bool finished_ = false;
  bool started_ = false;
  std::thread thread_;
  std::atomic<std::thread::id> thread_id_{};  // set by the thread itself
};

// Datagram counters by reason ("ignored" packets of the listening receivers). Reasons
// name senders and ID codes, which a hostile stream can vary without end: past
// MAX_REASONS distinct reasons, new ones are counted together under OTHER_REASONS.
class ReasonCounts {
 public:
  static constexpr std::size_t MAX_REASONS = 256;
  static constexpr std::string_view OTHER_REASONS = "other reasons";

  void add(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (counts_.size() >= MAX_REASONS && !counts_.contains(reason))
      ++counts_[std::string(OTHER_REASONS)];
    else
      ++counts_[reason];
  }
  std::map<std::string, std::uint64_t> get() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::uint64_t> counts_;
};

// Names as log lines show them: "['a', 'b']".
std::string quoted_list(const std::vector<std::string>& names);

using core::monotonic_seconds;
// Wall-clock time in seconds since the Unix epoch.
double wall_seconds();

}  // namespace trazzo::live
