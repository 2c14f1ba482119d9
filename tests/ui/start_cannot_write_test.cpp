// The program started where it cannot write its settings or its crash log: the window comes,
// and one warning in it says where and why they are not kept.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app_context.hpp"
#include "core/paths.hpp"
#include "core/preferences.hpp"
#include "core/utf8_path.hpp"
#include "gui/toasts.hpp"
#include "ui/program_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

struct StartCase {
  const char* name;
  bool settings_folder_a_file;  // a file where the settings folder belongs
  platform::CrashLogPlace crash_log;
  const char* told;                // the start of the warning; empty: no warning
  std::vector<std::string> names;  // what the warning says besides
  friend std::ostream& operator<<(std::ostream& out, const StartCase& c) { return out << c.name; }
};

class StartCannotWriteTest : public ProgramWindowTest,
                             public ::testing::WithParamInterface<StartCase> {
 protected:
  // The toasts whose text starts with `text`, drawn in this test's window.
  // With `settled`, only those that have come in whole.
  int shown_toasts(const std::string& text, bool settled = false) {
    int shown = 0;
    for (const auto& toast : gui::toasts().toasts())
      if (toast->message.starts_with(text) && toast->window && ui.find(toast->window->label()) &&
          toast->window->state().visible && (!settled || toast->state == gui::ToastState::shown))
        ++shown;
    return shown;
  }
};

TEST_P(StartCannotWriteTest, TheWindowComesAndSaysOnceWhatIsNotKept) {
  const StartCase& c = GetParam();
  const auto folder = core::user_folder();
  // Toasts of earlier tests leave, so that the ones of this start are not folded into them.
  gui::toasts().dismiss_all();
  std::filesystem::remove_all(folder);
  if (c.settings_folder_a_file) test::write_file(folder, "not a folder");
  show_program_window({.crash_log = c.crash_log});
  const std::string told = c.told;
  if (told.empty()) {
    ui.frame(10);
    EXPECT_EQ(shown_toasts("Trazzo cannot write"), 0);
    EXPECT_EQ(shown_toasts("Crash reports"), 0);
  } else {
    ASSERT_TRUE(ui.frames_until([&] { return shown_toasts(told, true) == 1; }, 60, told));
    ui.save_screenshot(std::string("start_cannot_write_") + c.name);
    for (const auto& toast : gui::toasts().toasts()) {
      if (!toast->message.starts_with(told)) continue;
      SCOPED_TRACE(toast->message);
      EXPECT_EQ(toast->kind, gui::NotificationKind::warning);
      for (const std::string& named : c.names)
        EXPECT_NE(toast->message.find(named), std::string::npos) << named;
    }
  }
  // A setting changed now stays in force for the session, and its failed save says nothing
  // the user was told already.
  core::preferences().set("line_decimal_places", 5);
  core::app().events().publish(
      core::PreferencesNotSaved{core::preferences_path(), "Read-only file system"});
  ui.frame(10);
  EXPECT_EQ(core::preferences().get("line_decimal_places"), 5);
  EXPECT_EQ(shown_toasts("Could not save your settings"), c.settings_folder_a_file ? 0 : 1);
}

const std::filesystem::path in_temp =
    std::filesystem::temp_directory_path() / "trazzo-faulthandler.log";
const std::string settings_folder = core::utf8_path(std::filesystem::path(".trazzo"));
const std::string crash_log = core::utf8_path(std::filesystem::path("logs") / "faulthandler.log");

INSTANTIATE_TEST_SUITE_P(
    Places, StartCannotWriteTest,
    ::testing::Values(
        StartCase{"settings_folder_a_file",
                  true,
                  {in_temp, "Not a directory"},
                  "Trazzo cannot write to its settings folder ",
                  {settings_folder + " (Not a directory), so settings you change stay in force "
                                     "only until Trazzo ends.",
                   "Crash reports go to " + core::utf8_path(in_temp) + ", as ",
                   crash_log + " cannot be opened (Not a directory)."}},
        StartCase{"settings_folder_a_file_crash_log_kept",
                  true,
                  {},
                  "Trazzo cannot write to its settings folder ",
                  {"only until Trazzo ends."}},
        StartCase{"crash_log_elsewhere",
                  false,
                  {in_temp, "Is a directory"},
                  "Crash reports go to ",
                  {core::utf8_path(in_temp), crash_log + " cannot be opened (Is a directory)."}},
        StartCase{"crash_log_nowhere",
                  false,
                  {{}, "Is a directory"},
                  "Crash reports are not written: ",
                  {crash_log + " cannot be opened (Is a directory)."}},
        StartCase{"all_kept", false, {}, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trazzo::ui_test
