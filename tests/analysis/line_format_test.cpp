#include "analysis/line_format.hpp"

#include <cmath>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace trazzo::analysis {
namespace {

using nlohmann::json;

// A settings store: stored values, else the store's defaults, else the fallback.
struct FakeSettings {
  std::map<std::string, json, std::less<>> stored;
  std::map<std::string, json, std::less<>> defaults{{"line_decimal_places", 3},
                                                    {"vline_show_date", false},
                                                    {"vline_subseconds", "none"},
                                                    {"hline_show_date", true},
                                                    {"hline_subseconds", "us"}};

  SettingReader reader() const {
    return [this](std::string_view key, const json& fallback) {
      if (auto it = stored.find(key); it != stored.end()) return it->second;
      if (auto it = defaults.find(key); it != defaults.end()) return it->second;
      return fallback;
    };
  }
};

TEST(LineFormat, DecimalPlacesFromTheSetting) {
  const std::vector<std::pair<json, int>> cases{{12, 10},
                                                {-2, 0},
                                                {4.9, 4},
                                                {"5", 5},
                                                {" 7 ", 7},
                                                {"5.5", 3},
                                                {nullptr, 3},
                                                {json::array({1}), 3},
                                                {true, 1},
                                                {"-4", 0},
                                                {"99999999999999999999", 10},
                                                {std::nan(""), 3}};
  for (const auto& [stored, decimals] : cases) {
    FakeSettings settings;
    settings.stored["line_decimal_places"] = stored;
    EXPECT_EQ(decimal_places(settings.reader()), decimals) << stored.dump();
  }
}

TEST(LineFormat, NumbersAndNonTimeLabels) {
  FakeSettings settings;
  const auto read = settings.reader();
  EXPECT_EQ(format_number(2.0, read), "2.000");
  EXPECT_EQ(format_number(-0.0001, read), "-0.000");
  EXPECT_EQ(format_number(NAN, read), "nan");
  EXPECT_EQ(format_number(-INFINITY, read), "-inf");
  EXPECT_EQ(format_hline_x(1.5, false, read), "t=1.500s");
  EXPECT_EQ(format_vline_x(1.5, false, read), "1.500");
  settings.stored["line_decimal_places"] = 5;
  EXPECT_EQ(format_zoom_x(1.23456, false, read), "1.23");
  settings.stored["line_decimal_places"] = 0;
  EXPECT_EQ(format_number(2.5, read), "2");
}

TEST(LineFormat, TimeAxisLabelsFollowTheirSettings) {
  FakeSettings settings;
  const auto read = settings.reader();
  const double t = 1709643909.123456;
  EXPECT_EQ(format_hline_x(t, true, read), "2024-03-05 1:05:09.123456pm");
  EXPECT_EQ(format_vline_x(t, true, read), "1:05:09pm");
  settings.stored["vline_subseconds"] = "ms";
  settings.stored["vline_show_date"] = true;
  EXPECT_EQ(format_vline_x(t, true, read), "2024-03-05 1:05:09.123pm");
  EXPECT_EQ(format_zoom_x(t, true, read), "1:05:09.123pm");  // never the date

  EXPECT_EQ(format_vline_x(NAN, true, read), "nan");
  EXPECT_EQ(format_hline_x(NAN, true, read), "nan");
  EXPECT_EQ(format_zoom_x(NAN, true, read), "nan");
  EXPECT_EQ(format_hline_x(1e300, true, read), format_number(1e300, 3));
}

// A vertical line's tag reads at least as finely as the axis labels under it.
TEST(LineFormat, AVerticalLinesTagKeepsTheFractionTheAxisShows) {
  FakeSettings settings;
  const auto read = settings.reader();
  const double t = 1709630100.55;  // 2024-03-05 09:15:00.55
  const struct {
    const char* preference;
    const char* axis;
    const char* tag;
  } cases[] = {
      {"none", "none", "9:15:00am"},      {"none", "ms", "9:15:00.550am"},
      {"none", "us", "9:15:00.550000am"}, {"us", "ms", "9:15:00.550000am"},
      {"ms", "none", "9:15:00.550am"},    {"none", "bad", "9:15:00am"},
  };
  for (const auto& c : cases) {
    settings.stored["vline_subseconds"] = c.preference;
    EXPECT_EQ(format_vline_x(t, true, read, c.axis), c.tag) << c.preference << " " << c.axis;
  }
  EXPECT_EQ(format_vline_x(1.55, false, read, "ms"), "1.550") << "a plain number as before";
}

TEST(LineFormat, SubsecondChoicesAndLabels) {
  EXPECT_EQ(SUBSECOND_CHOICES[0], "none");
  EXPECT_EQ(subsecond_label("none"), "Seconds");
  EXPECT_EQ(subsecond_label("ms"), "Milliseconds");
  EXPECT_EQ(subsecond_label("us"), "Microseconds");
}

}  // namespace
}  // namespace trazzo::analysis
