// The UI clock and the clock tests move by hand.

#include <gtest/gtest.h>

#include "core/clock.hpp"

namespace trazzo::core {
namespace {

TEST(UiClock, FollowsTheInstalledClockAndReturnsToTheSteadyOneAfterItsScope) {
  const Clock& clock = ui_clock();  // held across installs, as long-lived users hold it
  ManualClock manual(100.0);
  {
    ScopedUiClock installed(manual);
    EXPECT_EQ(ui_now(), 100.0);
    manual.advance(0.25);
    EXPECT_EQ(clock.now(), 100.25);
  }
  const double steady = monotonic_seconds();
  EXPECT_GE(clock.now(), steady);
  EXPECT_LT(clock.now(), steady + 1.0);
}

TEST(UiClock, AManualClockRunsInRealTimeOnFromWhereItStood) {
  ManualClock manual(5.0);
  manual.advance(1.0);
  manual.run_in_real_time();
  const double first = manual.now();
  EXPECT_GE(first, 6.0);
  EXPECT_LT(first, 7.0);
  manual.run_in_real_time();  // a second call changes nothing
  EXPECT_GE(manual.now(), first);
  EXPECT_LT(manual.now(), 7.0);
}

}  // namespace
}  // namespace trazzo::core
