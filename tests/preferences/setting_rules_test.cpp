#include "preferences/setting_rules.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace trazzo::preferences {
namespace {

const std::vector<std::string> themes = {"dark", "light", "paper"};

TEST(SettingRules, EditedValuesInsideTheirRulesPass) {
  const std::pair<const char*, Json> good[] = {
      {"query_decimal_places", 0},
      {"query_decimal_places", 10},
      {"screenshot_folder", nullptr},
      {"theme", "paper"},
      {"screenshot_theme", ""},
      {"screenshot_theme", "light"},
      {"datetime_formats", nullptr},
      {"datetime_formats", Json::array({"%d.%m.%Y %H:%M"})},
      {"lazy_load_threshold_mb", 10.0},
      {"lazy_load_threshold_mb", 10000},
      {"file_naming_mode", "grandparent"},
      {"sidebar_view", "split"},
      {"downsample_multiplier", 0.1},
      {"interaction_points", 0},
      {"raster_at_rest", false},
      {"frame_rate", 30},
      {"live_mode", "append"},
      {"line_decimal_places", 7},
      {"vline_subseconds", "ms"},
      {"hline_show_date", true},
      {"proxy_url", ""},
      {"proxy_url", "proxy.corp:3128"},
      {"proxy_url", "socks5h://[::1]:1080"},
      {"proxy_url", "http://u:p@proxy"},
      {"proxy_user", "CORP\\jo"},
      {"proxy_pass", " p@ss w "},
      {"log_rotation_mb", 1.0},
      {"perf_overlay", true},
      {"sidebar_split_ratio", "anything"},
  };
  for (const auto& [key, value] : good)
    EXPECT_FALSE(validate_setting(key, value, themes)) << key << " " << value;
}

TEST(SettingRules, WrongValuesNameTheFieldAndTheRule) {
  struct Case {
    const char* key;
    Json value;
    const char* section;
    const char* message;
  };
  const Case cases[] = {
      {"query_decimal_places", 11, "General",
       "Query Decimal Places: must be a whole number from 0 to 10."},
      {"query_decimal_places", 2.5, "General",
       "Query Decimal Places: must be a whole number from 0 to 10."},
      {"screenshot_folder", "", "General", "Screenshot folder: must be a folder or the default."},
      {"screenshot_folder", "relative/shots", "General", "Screenshot folder: must be a full path."},
      {"theme", "neon", "Appearance", "Theme: must be one of the available themes."},
      {"screenshot_theme", nullptr, "Appearance",
       "Screenshot theme: must be one of the available themes or the current theme."},
      {"datetime_formats", Json::array({"%Y-%m-%d", "%H:%M"}), "Files",
       "Date/Time formats: \"%H:%M\" needs a year, a month and a day (%Y or %y, %m, %b or %B, "
       "%d)."},
      {"datetime_formats", "%Y", "Files", "Date/Time formats: must be a list of formats."},
      {"lazy_load_threshold_mb", 5, "Files",
       "Lazy load threshold: must be a number from 10 to 10000."},
      {"file_naming_mode", "uncle", "Files",
       "Name new files after: must be one of \"Filename\", \"Parent / filename\", \"Grandparent / "
       "parent / "
       "filename\", \"Grandparent / filename\", \"Parent folder only\", \"Grandparent folder "
       "only\"."},
      {"sidebar_view", "grid", "Files", "File list view: must be one of \"Tree\", \"Split\"."},
      {"downsample_multiplier", 4.5, "Plotting",
       "Downsample multiplier: must be a number from 0.1 to 4."},
      {"interaction_points", -1, "Plotting",
       "Points while panning: must be a whole number from 0 to 4000."},
      {"raster_at_rest", 1, "Plotting", "Freeze idle plots: must be on or off."},
      {"frame_rate", 144, "Plotting", "Frame rate: must be 30, 60 or 120 frames per second."},
      {"frame_rate", "60", "Plotting", "Frame rate: must be 30, 60 or 120 frames per second."},
      {"hline_subseconds", "ns", "Plotting",
       "Horizontal line label: must be one of \"Seconds\", \"Milliseconds\", \"Microseconds\"."},
      {"proxy_url", "proxy:99999", "Network",
       "Proxy URL: the port must be a number from 1 to 65535."},
      {"proxy_url", "proxy corp:80", "Network", "Proxy URL: must not contain blanks."},
      {"proxy_url", "ftp://proxy:21", "Network",
       "Proxy URL: the scheme \"ftp\" is not one of http, https, socks4, socks4a, socks5, "
       "socks5h."},
      {"proxy_url", "http://:8080", "Network", "Proxy URL: needs a host name."},
      {"proxy_url", "proxy:", "Network", "Proxy URL: has a \":\" without a port number."},
      {"proxy_user", "jo\nInjected: 1", "Network",
       "Username: must not contain control characters."},
      {"proxy_pass", 1234, "Network", "Password: must be text."},
      {"log_rotation_mb", 501, "Misc", "Log file max size: must be a number from 1 to 500."},
      {"experimental_features_enabled", "yes", "Misc",
       "Enable experimental features: must be on or off."},
  };
  for (const auto& c : cases) {
    const auto error = validate_setting(c.key, c.value, themes);
    ASSERT_TRUE(error) << c.key << " " << c.value;
    EXPECT_EQ(error->key, c.key);
    EXPECT_EQ(error->section, c.section) << c.key;
    EXPECT_EQ(error->message, c.message) << c.key;
  }
}

TEST(SettingRules, AFolderPathThatNamesAFileIsRefused) {
  test::TempFolder folder;
  test::write_file(folder.path() / "shots.png", "x");
  EXPECT_FALSE(validate_setting("screenshot_folder", folder.path().string(), themes));
  EXPECT_FALSE(validate_setting("screenshot_folder", (folder.path() / "not_yet").string(), themes));
  const auto error =
      validate_setting("screenshot_folder", (folder.path() / "shots.png").string(), themes);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "Screenshot folder: names a file, not a folder.");
}

TEST(SettingRules, DateTimeFormatsUseTheCodesTheLoadersRead) {
  for (const auto& format : default_datetime_formats())
    EXPECT_FALSE(datetime_format_problem(format)) << format;
  for (const char* format :
       {"%d %b %Y", "%B %d, %y %I%p", "%Y%m%d%H%M%S%3f", "%Y-%m-%dT%H:%M:%S%z", "100%% %Y%m%d"})
    EXPECT_FALSE(datetime_format_problem(format)) << format;
  EXPECT_EQ(datetime_format_problem("%Y-%m-%d %Q"), "has the unknown code \"%Q\"");
  EXPECT_EQ(datetime_format_problem("%Y-%m-%d %.x"), "has the unknown code \"%.\"");
  EXPECT_EQ(datetime_format_problem("%Y-%m-%d %"), "ends with a lone \"%\"");
  EXPECT_TRUE(datetime_format_problem("%m/%d %H:%M"));
}

TEST(SettingRules, StoredValuesOfAnyTypeReadLeniently) {
  EXPECT_EQ(text_of("split"), "split");
  EXPECT_EQ(text_of(8080), "8080");
  EXPECT_EQ(text_of(nullptr, "tree"), "tree");
  EXPECT_EQ(text_of(Json::array(), "tree"), "tree");
  for (const Json& yes : {Json(true), Json(2), Json("x"), Json::array({1})})
    EXPECT_TRUE(truth_of(yes)) << yes;
  for (const Json& no : {Json(false), Json(0.0), Json(""), Json(nullptr), Json::object()})
    EXPECT_FALSE(truth_of(no)) << no;
  EXPECT_EQ(number_of(12, 5), 12.0);
  EXPECT_EQ(number_of(" 7.5 ", 5), 7.5);
  EXPECT_EQ(number_of("lots", 5), 5.0);
  EXPECT_EQ(number_of(nullptr, 1024), 1024.0);
}

TEST(SettingRules, ChoiceLabelsMapBackToIds) {
  EXPECT_EQ(label_of(live_mode_choices(), "append"), "Append lines");
  EXPECT_EQ(label_of(live_mode_choices(), "reload"), "Replace lines");
  EXPECT_EQ(label_of(subsecond_choices(), "us"), "Microseconds");
  EXPECT_EQ(id_of(subsecond_choices(), "Milliseconds"), "ms");
  EXPECT_EQ(id_of(sidebar_view_choices(), "Grid"), std::nullopt);
  const Choices shared_label = {{"mine", "Ocean"}, {"theirs", "Ocean"}};
  EXPECT_EQ(id_of(shared_label, "Ocean"), "theirs");
  EXPECT_EQ(label_of(file_naming_choices(), "parent"), "Parent folder only");
}

}  // namespace
}  // namespace trazzo::preferences
