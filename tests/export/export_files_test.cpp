#include "export/svg_export.hpp"

#include <gtest/gtest.h>

#include "core/preferences.hpp"
#include "core/utf8_path.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"
#include "svg_check.hpp"

namespace trazzo::exporting {
namespace {

TEST(SvgFileNames, UnsafeCharactersBecomeUnderscores) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"Book 1 - Run 3: A/B", "Book 1 - Run 3_ A_B"},
               {"a<b>c\"d\\e|f?g*h", "a_b_c_d_e_f_g_h"},
               {"  .name.  ", "name"},
               {" .. ", "Plot"},
               {"Book 1 - Plot 1", "Book 1 - Plot 1"},
               {"..x..", "x"},
               {"??", "__"},
               {"", "Plot"}};
  for (const auto& c : cases) EXPECT_EQ(sanitize_filename(c.in), c.out) << c.in;
  EXPECT_EQ(sanitize_filename(std::string(150, 'x')).size(), 100u);
  std::string umlauts;
  for (int i = 0; i < 120; ++i) umlauts += "\xc3\xa4";  // cut at 100 characters, not bytes
  EXPECT_EQ(sanitize_filename(umlauts).size(), 200u);
}

TEST(SvgFileNames, CarryThePlotNameAndTheLocalTime) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 16;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
  EXPECT_EQ(timestamped_file_name("Book 1 - Plot 1", ".svg", when),
            "Book 1 - Plot 1_20261216_134500.svg");
}

TEST(SvgFiles, AutomaticPathUsesTheScreenshotFolderPreference) {
  test::TempHome home;
  EXPECT_EQ(automatic_output_path("P", ".svg").parent_path(), get_default_screenshot_folder());
  EXPECT_TRUE(std::filesystem::is_directory(get_default_screenshot_folder()));
  const test::ScopedPreferences folder{{"screenshot_folder", (home.path() / "shots").string()}};
  EXPECT_EQ(automatic_output_path("P", ".svg").parent_path(), home.path() / "shots");
}

// A plot named in letters outside ASCII gives its name to the file, whatever the code page.
TEST(SvgFiles, AutomaticPathKeepsTheLettersOfThePlotName) {
  test::TempHome home;
  const std::string name =
      core::utf8_path(automatic_output_path("Подстанция 変電所", ".svg").filename());
  EXPECT_TRUE(name.starts_with("Подстанция 変電所_")) << name;
}

TEST(ScreenshotFolders, DefaultFolderDependsOnTheOperatingSystem) {
  EXPECT_EQ(default_screenshot_folder("Windows", "C:/Users/user"),
            std::filesystem::path("C:/Users/user/Pictures/Trazzo"));
  EXPECT_EQ(default_screenshot_folder("Darwin", "/Users/user"),
            std::filesystem::path("/Users/user/Documents/Trazzo"));
  EXPECT_EQ(default_screenshot_folder("Linux", "/home/user"),
            std::filesystem::path("/home/user/Trazzo"));
}

TEST(ScreenshotFolders, AFolderThatCannotBeMadeIsReportedAndTheWorkingFolderServes) {
  test::TempHome home;
  test::LogCapture errors("ERROR");
  EXPECT_TRUE(ensure_screenshot_folder_exists(home.path()));
  test::write_file(home.path() / "file", "x");
  EXPECT_FALSE(ensure_screenshot_folder_exists(home.path() / "file" / "sub"));
  ASSERT_EQ(errors.lines().size(), 1u);
  EXPECT_TRUE(errors.lines()[0].starts_with("error Failed to create screenshot folder "))
      << errors.lines()[0];
  test::ScopedPreferences folder{{"screenshot_folder", (home.path() / "file").string()}};
  EXPECT_EQ(automatic_output_path("P", ".png").parent_path(), std::filesystem::current_path());
  folder.set("screenshot_folder", "");
  EXPECT_EQ(automatic_output_path("P", ".png").parent_path(), get_default_screenshot_folder());
}

TEST(SvgFiles, WriteReplacesTheTargetWhole) {
  test::TempFolder folder;
  const auto target = folder.path() / "plot.svg";
  test::write_file(target, "old");
  SubplotSnapshot snapshot;
  snapshot.crop = {0, 0, 100, 50};
  snapshot.font =
      std::make_shared<const FontMetrics>(12, 12.0, 9.0, std::unordered_map<char32_t, double>{});
  snapshot.background = {1, 2, 3, 255};
  write_svg(snapshot, target, false);
  const std::string written = test::read_file(target);
  EXPECT_TRUE(testing::parse_svg(written).well_formed);
  EXPECT_NE(written.find("fill=\"#010203\""), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

}  // namespace
}  // namespace trazzo::exporting
