// Times of day as line labels write them, as Python's datetime does (the numbers, through the
// label settings: tests/analysis/line_format_test.cpp).

#include "core/label_text.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace trazzo::core {
namespace {

TEST(LabelText, TimesOfDay) {
  struct Case {
    double seconds;
    bool show_date;
    const char* subseconds;
    const char* text;
  };
  const std::vector<Case> cases{
      {0, false, "none", "12:00:00am"},
      {0, true, "none", "1970-01-01 12:00:00am"},
      {43200, false, "none", "12:00:00pm"},
      {46800, false, "none", "1:00:00pm"},
      {3723, false, "none", "1:02:03am"},
      {46800.5, false, "ms", "1:00:00.500pm"},
      {46800.5, false, "us", "1:00:00.500000pm"},
      {46800.5, false, "none", "1:00:00pm"},
      {0.9999, false, "ms", "12:00:00.999am"},
      {59.9999996, false, "none", "12:01:00am"},
      {46800.5, false, "seconds", "1:00:00pm"},
      {1709643909.123456, true, "us", "2024-03-05 1:05:09.123456pm"},
      {-1.5, true, "ms", "1969-12-31 11:59:58.500pm"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_timestamp(c.seconds, c.show_date, c.subseconds), c.text) << c.seconds;
  EXPECT_FALSE(format_timestamp(NAN, false, "none").has_value());
  EXPECT_FALSE(format_timestamp(1e300, false, "none").has_value());
}

}  // namespace
}  // namespace trazzo::core
