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
  static const InstalledClock clock;
  return clock;
}

ScopedUiClock::ScopedUiClock(const Clock& clock) : previous_(g_installed.exchange(&clock)) {}

ScopedUiClock::~ScopedUiClock() { g_installed.store(previous_); }

}  // namespace trazzo::core
