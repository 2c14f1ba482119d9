// The stepper: clicks move the value by one within the bounds; writes clamp silently.

#include <gtest/gtest.h>

#include <vector>

#include "plotting/stepper.hpp"

namespace trazzo::plotting {
namespace {

struct Recorder {
  std::vector<int> calls;
  Stepper::Callback callback() {
    return [this](Stepper&, int v) { calls.push_back(v); };
  }
};

TEST(StepperTest, ClicksStopAtTheBounds) {
  Recorder r;
  Stepper s("Rows", 1, 1, 5, r.callback());
  s.decrement();
  EXPECT_EQ(s.value(), 1);
  s.increment();
  EXPECT_EQ(s.value(), 2);
  for (int i = 0; i < 5; ++i) s.increment();
  EXPECT_EQ(s.value(), 5);
  EXPECT_EQ(r.calls, (std::vector<int>{2, 3, 4, 5}));
}

TEST(StepperTest, ValueOutsideTheBoundsStaysUntilClicked) {
  Recorder r;
  Stepper s("x", 12, 1, 10, r.callback());
  EXPECT_EQ(s.value(), 12);
  s.increment();
  s.decrement();
  EXPECT_EQ(s.value(), 11);
  EXPECT_EQ(r.calls, (std::vector<int>{11}));
}

TEST(StepperTest, WritesClampAndNeverCallTheOwner) {
  Recorder r;
  Stepper s("x", 2, 1, 5, r.callback());
  const std::pair<int, int> writes[] = {{0, 1}, {9, 5}, {3, 3}};
  for (auto [written, expected] : writes) {
    s.set_value(written);
    EXPECT_EQ(s.value(), expected);
  }
  s.set_value(2);
  s.set_min_value(4);
  EXPECT_EQ(s.value(), 4);
  s.set_max_value(3);
  EXPECT_EQ(s.value(), 3);
  s.set_min_value(5);
  s.set_value(0);
  EXPECT_EQ(s.value(), 5);  // crossed bounds: the lower one wins
  EXPECT_TRUE(r.calls.empty());
}

}  // namespace
}  // namespace trazzo::plotting
