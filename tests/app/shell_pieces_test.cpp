// The shell's pure pieces: command line, frame rate setting, date-time fields, config.json
// and the toast timing rules.

#include <gtest/gtest.h>

#include "app/command_line.hpp"
#include "app/config_file.hpp"
#include "app/context_menu.hpp"
#include "app/frame_loop.hpp"
#include "app/icon_glyphs.hpp"
#include "app/software_gl.hpp"
#include "app/toasts.hpp"
#include "support/temp_home.hpp"

namespace trazzo::app {
namespace {

TEST(CommandLine, TakesOptionsByUniquePrefixAndFilesInOrder) {
  const auto outcome = parse_command_line({"a.csv", "--test", "b.parquet", "--proxy"}, "trazzo");
  ASSERT_TRUE(outcome.args);
  EXPECT_TRUE(outcome.args->test_update);
  EXPECT_TRUE(outcome.args->proxy_test);
  EXPECT_EQ(outcome.args->files, (std::vector<std::string>{"a.csv", "b.parquet"}));
  // An abbreviation parses but never starts the report mode, which wants the whole word.
  EXPECT_FALSE(wants_proxy_report({"--proxy"}));
  EXPECT_TRUE(wants_proxy_report({"x.csv", "--proxy-test"}));
}

TEST(CommandLine, HelpAndUsageErrors) {
  const auto help = parse_command_line({"--help"}, "trazzo");
  EXPECT_FALSE(help.args);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.output.find("Trazzo - A plotting application"), std::string::npos);
  EXPECT_NE(help.output.find("Files to open on startup"), std::string::npos);
  const auto unknown = parse_command_line({"--bogus"}, "trazzo");
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_FALSE(unknown.args);
  const auto files_after_dashes = parse_command_line({"--", "--test-update"}, "trazzo");
  ASSERT_TRUE(files_after_dashes.args);
  EXPECT_EQ(files_after_dashes.args->files, (std::vector<std::string>{"--test-update"}));
}

TEST(FrameRate, UsesWholeFramesAndFallsBackOnUnusableValues) {
  struct Case {
    nlohmann::ordered_json value;
    int expected;
  };
  const Case cases[] = {{120, 120}, {59.9, 59}, {1, 1}, {0, 120},    {-5, 120},
                        {0.5, 120}, {"60", 120}, {nullptr, 120}, {true, 120}};
  for (const Case& c : cases) EXPECT_EQ(frame_rate_from_setting(c.value), c.expected) << c.value.dump();
}

TEST(DateTimeField, ShowsTheTwelveHourClockWithMicroseconds) {
  EXPECT_EQ(format_datetime_field(0.5), std::make_pair(std::string("1970-01-01 12:00:00.500000"), std::string("AM")));
  const double afternoon = 1704467220;  // 2024-01-05 15:07:00 UTC
  EXPECT_EQ(format_datetime_field(afternoon),
            std::make_pair(std::string("2024-01-05 03:07:00.000000"), std::string("PM")));
}

TEST(DateTimeField, ReadsTheThreeFormsAndRejectsTheRest) {
  EXPECT_EQ(parse_datetime_field("2024-01-05 03:07:00.000000", "PM"), 1704467220.0);
  EXPECT_EQ(parse_datetime_field(" 2024-01-05 3:07 ", "AM"), 1704467220.0 - 12 * 3600);
  EXPECT_EQ(parse_datetime_field("2024-01-05 12:00:01.5", "AM"), 1704412801.5);
  for (const char* bad : {"2024-01-05 13:07", "2024-01-05 0:07", "2024-02-30 01:00", "2024-01-05 03:07 PM",
                          "yesterday", "", "2024-01-05 03:07:00.1234567"})
    EXPECT_FALSE(parse_datetime_field(bad, "AM")) << bad;
  EXPECT_FALSE(parse_datetime_field("2024-01-05 03:07", "XM"));
}

TEST(ConfigFile, KeepsOtherKeysAndReadsTheAutoUpdateSwitch) {
  test::TempHome home;
  EXPECT_TRUE(auto_update_enabled());  // no file
  test::write_file(config_path(), R"({"news_seen": "abc", "auto_update": false})");
  EXPECT_FALSE(auto_update_enabled());
  write_config_value("auto_update", true);
  const auto config = read_config();
  EXPECT_EQ(config["news_seen"], "abc");
  EXPECT_EQ(config["auto_update"], true);
  test::write_file(config_path(), "not json");
  EXPECT_TRUE(auto_update_enabled());
  write_config_value("auto_update", false);  // a broken file is replaced
  EXPECT_FALSE(auto_update_enabled());
  test::write_file(config_path(), R"({"auto_update": 0})");
  EXPECT_FALSE(auto_update_enabled());
}

TEST(ToastTiming, DurationGrowsWithLongMessagesUpToSixSeconds) {
  EXPECT_DOUBLE_EQ(default_toast_duration(NotificationKind::success, std::string(60, 'x')), 1.5);
  EXPECT_DOUBLE_EQ(default_toast_duration(NotificationKind::info, std::string(100, 'x')), 2.45);
  EXPECT_DOUBLE_EQ(default_toast_duration(NotificationKind::info, std::string(61, 'x')), 1.7675);
  EXPECT_DOUBLE_EQ(default_toast_duration(NotificationKind::error, std::string(200, 'x')), 5.95);
  EXPECT_DOUBLE_EQ(default_toast_duration(NotificationKind::error, std::string(203, 'x')), 6.0);
  EXPECT_DOUBLE_EQ(default_toast_duration(std::nullopt, ""), 1.75);
  EXPECT_DOUBLE_EQ(default_toast_duration(NotificationKind::warning, ""), 2.5);
  EXPECT_DOUBLE_EQ(ease_out_cubic(0.25), 0.578125);
  EXPECT_DOUBLE_EQ(ease_in_cubic(0.75), 0.421875);
}

TEST(ToastTitle, ShowsTheCountAndTheCopyFlash) {
  Toast toast;
  toast.title = "Error";
  EXPECT_EQ(toast.title_text(), "Error");
  toast.count = 3;
  EXPECT_EQ(toast.title_text(), "Error  \u00d73");
  toast.copy_flash = 0.5;
  EXPECT_EQ(toast.title_text(), "Copied to clipboard");
}

}  // namespace
}  // namespace trazzo::app

namespace trazzo::app {
namespace {

TEST(IconGlyphs, MatchTheWorkedExampleAtLineHeightTwenty) {
  const IconSet set = rasterise_icons(20, 16);
  EXPECT_EQ(set.side, 12);
  EXPECT_EQ(set.advance, 16);
  EXPECT_EQ(set.dx, 2);
  EXPECT_EQ(set.dy, 5);
  ASSERT_EQ(set.glyphs.size(), 9u);
  const auto row = [](const IconGlyph& g, int r) {
    return std::vector<int>(g.alpha.begin() + r * g.width, g.alpha.begin() + (r + 1) * g.width);
  };
  const std::vector<int> dot_row = {0, 0, 0, 143, 255, 255, 255, 255, 143, 0, 0, 0};
  EXPECT_EQ(row(set.glyphs[5], 5), dot_row);
  EXPECT_EQ(row(set.glyphs[5], 6), dot_row);
  EXPECT_EQ(row(set.glyphs[0], 0), (std::vector<int>{0, 112, 191, 191, 191, 191, 191, 191, 191, 191, 112, 0}));
  EXPECT_EQ(set.glyphs[4].alpha, std::vector<std::uint8_t>{0});
}

TEST(IconGlyphs, SmallLinesKeepTheMinimumCell) {
  EXPECT_EQ(rasterise_icons(12, 10).side, 7);
  EXPECT_EQ(rasterise_icons(13, 10).side, 8);
  EXPECT_EQ(rasterise_icons(10, 8).advance, 9);
  EXPECT_EQ(rasterise_icons(11, 8).advance, 9);
}

}  // namespace
}  // namespace trazzo::app

namespace trazzo::app {
namespace {

TEST(SoftwareRendering, OnlyOpenGlFailuresRestartAndOnlyOnce) {
  EXPECT_TRUE(is_opengl_failure("OpenGL 3.3 is not available"));
  EXPECT_TRUE(is_opengl_failure("GL3W failed"));
  EXPECT_FALSE(is_opengl_failure("the window system could not start"));
  ::setenv(software_gl_variable, "1", 1);
  try {
    char* argv[] = {nullptr};
    restart_with_software_rendering(argv);
    ADD_FAILURE() << "restarted a second time";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "OpenGL initialization failed even with Mesa3D software renderer. Your system may not support the "
                 "required OpenGL version.");
  }
  ::unsetenv(software_gl_variable);
}

}  // namespace
}  // namespace trazzo::app
