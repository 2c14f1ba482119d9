#include "core/clock.hpp"

#include <chrono>

namespace trazzo::core {

namespace {

std::atomic<const Clock*> g_installed{nullptr};

class InstalledClock final : public Clock {
 public:
  double now() const override {
    const Clock* clock = g_installed.load();
    return clock ? clock->now() : monotonic_seconds();
  }
};

}  // namespace

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const Clock& ui_clock() {
  // Never destroyed: threads that are never joined (the downsample pool's) and pools' last
  // tasks read it while the program's static objects go.
  static const auto* clock = new InstalledClock;
  return *clock;
}

ScopedUiClock::ScopedUiClock(const Clock& clock) : previous_(g_installed.exchange(&clock)) {}

ScopedUiClock::~ScopedUiClock() { g_installed.store(previous_); }

}  // namespace trazzo::core
