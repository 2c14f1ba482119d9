#pragma once
// A live buffer whose rings go round while readers hold windows of it, as an add-on holds the
// zero-copy arrays of a live series: a writer thread appends rows of a 10 kHz stream as fast as
// it can, and each reader that calls hold_next() keeps its last few windows, checking every row
// of the one it lets go against what the writer wrote there.

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "live/live_buffer.hpp"

namespace trazzo::test {

class RingUnderHeldWindows {
 public:
  static constexpr double period_s = 1e-4;
  // The value of row `i` of the one channel.
  static double value_of(std::int64_t i) {
    return 100.0 * std::sin(static_cast<double>(i) * 1e-3) + static_cast<double>(i % 7);
  }

  explicit RingUnderHeldWindows(std::size_t byte_budget)
      : buffer_({"v"}, 1e9, period_s, byte_budget), writer_([this] { write(); }) {}
  ~RingUnderHeldWindows() {
    stop_ = true;
    writer_.join();
  }
  RingUnderHeldWindows(const RingUnderHeldWindows&) = delete;
  RingUnderHeldWindows& operator=(const RingUnderHeldWindows&) = delete;

  live::LiveBuffer& buffer() { return buffer_; }
  std::int64_t rows_written() const { return written_.load(); }

  // One reader's windows, the newest last.
  using Held = std::deque<live::LiveBuffer::Window>;
  // Takes a window into `held` and lets go of the oldest beyond `keep`, after checking it.
  void hold_next(Held& held, std::size_t keep) {
    held.push_back(buffer_.window());
    while (held.size() > keep) {
      check(held.front());
      held.pop_front();
    }
  }
  // Lets go of every window of `held`, after checking each.
  void let_go(Held& held) {
    for (const auto& w : held) check(w);
    held.clear();
  }
  // Windows whose rows had changed when they were checked.
  std::size_t changed_windows() const { return changed_.load(); }

 private:
  void write() {
    std::int64_t i = 0;
    while (!stop_) {
      const double v = value_of(i);
      buffer_.append(static_cast<double>(i) * period_s, std::span<const double>(&v, 1));
      written_ = ++i;
      if (i % 256 == 0) std::this_thread::yield();
    }
  }

  void check(const live::LiveBuffer::Window& w) {
    for (std::size_t r = 0; r < w.rows(); ++r) {
      const auto i = std::llround(w.t[r] / period_s);
      if (w.values[0][r] != value_of(i)) {
        ++changed_;
        return;
      }
    }
  }

  live::LiveBuffer buffer_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> written_{0};
  std::atomic<std::size_t> changed_{0};
  std::thread writer_;  // last: it starts once the rest is there
};

}  // namespace trazzo::test
