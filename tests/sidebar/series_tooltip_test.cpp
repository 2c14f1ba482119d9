// What a series row's tooltip says of a live column: its buffered span, newest value and
// statistics to six significant digits.

#include <cmath>

#include <gtest/gtest.h>

#include "data/statistics.hpp"
#include "sidebar/series_tooltip.hpp"
#include "support/counted_allocations.hpp"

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

// A file's tooltip reads the time axis and the channel where they are: hovering a channel of
// many millions of points must not copy it (it once took four copies as doubles). A channel
// with gaps copies its valued points once.
TEST(SeriesTooltip, ReadsTheColumnsInPlaceAndCopiesOnlyTheValuedPointsOfAGappedOne) {
  constexpr std::size_t points = 2'000'000;
  constexpr std::size_t small = std::size_t{1} << 20;
  std::vector<double> seconds(points);
  for (std::size_t i = 0; i < points; ++i) seconds[i] = static_cast<double>(i) * 1e-3;
  const data::Column time(std::move(seconds));
  const auto column_of = [&](bool wide, bool gap) {
    std::vector<double> values(points);
    for (std::size_t i = 0; i < points; ++i) values[i] = std::sin(static_cast<double>(i) * 1e-4);
    if (gap) values[points / 2] = NAN;
    return wide ? data::Column(std::move(values))
                : data::Column(std::vector<float>(values.begin(), values.end()));
  };
  const struct {
    const char* name;
    bool wide;
    bool gap;
    std::size_t most_bytes;
  } cases[] = {
      {"float32", false, false, small},
      {"float64", true, false, small},
      {"float32 with a gap", false, true, points * (8 + 4) + small},
      {"float64 with a gap", true, true, points * (8 + 8) + small},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const data::Column values = column_of(c.wide, c.gap);
    const auto stats = data::column_statistics(values);
    std::optional<TooltipContent> content;
    std::size_t bytes = 0;
    {
      const test::CountedAllocations counted;
      content = tooltip_content(time, values, stats);
      bytes = counted.bytes();
    }
    ASSERT_TRUE(content);
    EXPECT_EQ(content->count, c.gap ? points - 1 : points);
    EXPECT_FALSE(content->sample_values.empty());
    EXPECT_LE(bytes, c.most_bytes);
  }
}

}  // namespace
}  // namespace trazzo::sidebar
