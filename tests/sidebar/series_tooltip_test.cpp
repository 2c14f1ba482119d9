// What a series row's tooltip says of a live column: its buffered span, newest value and
// statistics to six significant digits.

#include <cmath>

#include <gtest/gtest.h>

#include "data/statistics.hpp"
#include "sidebar/series_tooltip.hpp"

namespace trazzo::sidebar {
namespace {

TEST(LiveTooltip, SpanReadsInSecondsBelowTwoMinutesAndInMinutesFromThere) {
  const struct {
    double span;
    const char* text;
  } cases[] = {{90, "LIVE, last 90 s"},
               {119.6, "LIVE, last 120 s"},
               {120, "LIVE, last 2.0 min"},
               {3600, "LIVE, last 60.0 min"},
               {0, "LIVE, last 0 s"}};
  for (const auto& c : cases) EXPECT_EQ(live_window_text(c.span), c.text) << c.span;
}

TEST(LiveTooltip, ContentTakesTheNewestValueAndTheSpanOfTheValuesPresent) {
  const data::Column time(std::vector<double>{0, 10, 20, 30});
  const data::Column values(std::vector<float>{1.5f, 2.5f, NAN, NAN});
  const auto content = tooltip_content(time, values, data::column_statistics(values), true);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->count, 2u);
  EXPECT_EQ(content->latest, 2.5);
  EXPECT_EQ(content->live, "LIVE, last 10 s");
  EXPECT_FALSE(tooltip_content(time, values, data::column_statistics(values))->live)
      << "not a live file";

  EXPECT_EQ(format_value(49.98765), "49.99");
  EXPECT_EQ(format_value(49.98765, true), "49.9877");
  EXPECT_EQ(format_value(1234567.891, true), "1.23457e+06");
}

}  // namespace
}  // namespace trazzo::sidebar
