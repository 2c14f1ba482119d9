#pragma once
// The clock that timing of UI behaviour reads: the UI queue's timers, delays before popups
// and tooltips, debounces, animations, the readout's refresh spacing and its "idle". The
// program runs it on the steady clock; tests install a clock they move by hand, in step with
// the frames they draw. Measurements of real work (durations in logs and the performance
// monitor, time budgets, timeouts of waits on other threads, the freeze watchdog) read the
// steady clock itself through monotonic_seconds().

#include <atomic>

namespace trazzo::core {

// Seconds of the steady clock.
double monotonic_seconds();

// Monotonic seconds.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  double now() const override { return monotonic_seconds(); }
};

// Stands still until moved, or runs with the steady clock once told to; any thread may read
// it, one thread moves it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start) : offset_(start) {}
  double now() const override {
    const double offset = offset_.load();
    return running_.load() ? monotonic_seconds() + offset : offset;
  }
  void advance(double seconds) { offset_.store(offset_.load() + seconds); }
  // From here on the clock runs with the steady clock, on from where it stands: for code
  // that waits in real time for what the clock brings due (a frame loop's pacing).
  void run_in_real_time() {
    if (!running_.load()) offset_.store(offset_.load() - monotonic_seconds());
    running_.store(true);
  }

 private:
  std::atomic<double> offset_;
  std::atomic<bool> running_{false};
};

// The UI clock: whichever clock is installed, the steady clock when none is. The object
// returned lives for the whole program and follows later installs.
const Clock& ui_clock();
inline double ui_now() { return ui_clock().now(); }

// Installs `clock` as the UI clock for the length of a scope (tests).
class ScopedUiClock {
 public:
  explicit ScopedUiClock(const Clock& clock);
  ~ScopedUiClock();
  ScopedUiClock(const ScopedUiClock&) = delete;
  ScopedUiClock& operator=(const ScopedUiClock&) = delete;

 private:
  const Clock* previous_;
};

}  // namespace trazzo::core
