// The context menu's date-time field: its text and what it accepts.

#include <gtest/gtest.h>

#include "gui/context_menu.hpp"

namespace trazzo::gui {
namespace {

TEST(DateTimeField, ShowsTheTwelveHourClockWithMicroseconds) {
  EXPECT_EQ(format_datetime_field(0.5),
            std::make_pair(std::string("1970-01-01 12:00:00.500000"), std::string("AM")));
  const double afternoon = 1704467220;  // 2024-01-05 15:07:00 UTC
  EXPECT_EQ(format_datetime_field(afternoon),
            std::make_pair(std::string("2024-01-05 03:07:00.000000"), std::string("PM")));
}

TEST(DateTimeField, ReadsTheThreeFormsAndRejectsTheRest) {
  EXPECT_EQ(parse_datetime_field("2024-01-05 03:07:00.000000", "PM"), 1704467220.0);
  EXPECT_EQ(parse_datetime_field(" 2024-01-05 3:07 ", "AM"), 1704467220.0 - 12 * 3600);
  EXPECT_EQ(parse_datetime_field("2024-01-05 12:00:01.5", "AM"), 1704412801.5);
  for (const char* bad : {"2024-01-05 13:07", "2024-01-05 0:07", "2024-02-30 01:00",
                          "2024-01-05 03:07 PM", "yesterday", "", "2024-01-05 03:07:00.1234567"})
    EXPECT_FALSE(parse_datetime_field(bad, "AM")) << bad;
  EXPECT_FALSE(parse_datetime_field("2024-01-05 03:07", "XM"));
}

}  // namespace
}  // namespace trazzo::gui
