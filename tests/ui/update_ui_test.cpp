// The update window and the feedback form opened from the main window's menus.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "ui/harness/harness.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::app {
namespace {

class UpdateMenuTest : public ui_test::MainWindowTest {
 protected:
  UpdateMenuTest() {
    show_main_window();
    ui.frame(3);
  }
  std::shared_ptr<gui::Window> top_window(std::string_view label) {
    for (const auto& child : ui.root().children())
      if (child->label() == label) return std::dynamic_pointer_cast<gui::Window>(child);
    return nullptr;
  }
  void choose(std::string_view label) {
    auto item = ui.find(label);
    ASSERT_TRUE(item) << label;
    ASSERT_TRUE(item->enabled()) << label;
    const auto fns = item->hooks.callback.fns();
    for (const auto& fn : fns) fn(*item);
    ui.frame(3);
  }
};

TEST_F(UpdateMenuTest, CheckForUpdatesOpensACentredWindowWaitingForACheck) {
  choose("Check for Updates...");
  auto window = top_window("Check for Updates");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->state().visible);
  EXPECT_NE(window->find("Click 'Check for Updates' to begin..."), nullptr);
  EXPECT_FALSE(window->find("Download Update")->enabled());
  EXPECT_FALSE(window->find("Install & Restart")->enabled());

  // A development run has no update framework: the check reports it in the window.
  ui.click(*window->find("Check for Updates"));
  ui.frame(3);
  EXPECT_NE(window->find("Error checking for updates"), nullptr);
  EXPECT_NE(
      window->find_as<gui::InputText>("##update_log")->value.find("Error checking for updates: "),
      std::string::npos);
}

// The README's list of what the program does not do yet says what the window shows, for each
// platform the program is built for.
TEST_F(UpdateMenuTest, TheReadmeSaysTheCheckEndsInAnErrorOnLinuxAndWindows) {
  std::ifstream readme(std::filesystem::path(TRAZZO_SOURCE_DIR) / "README.md");
  std::string note, line;
  bool in_item = false;
  while (std::getline(readme, line)) {
    if (line.starts_with("- self-update downloads:"))
      in_item = true;
    else if (in_item && !line.starts_with("  "))
      break;
    if (in_item) note += line + " ";
  }
  EXPECT_NE(note.find("on Linux and on Windows"), std::string::npos) << note;
  EXPECT_NE(note.find("\"Check for Updates...\""), std::string::npos) << note;
  EXPECT_NE(note.find("\"Error checking for updates\""), std::string::npos) << note;

  choose("Check for Updates...");
  auto window = top_window("Check for Updates");
  ASSERT_TRUE(window);
  ui.click(*window->find("Check for Updates"));
  ui.frame(3);
  EXPECT_NE(window->find("Error checking for updates"), nullptr) << "what the README quotes";
}

TEST_F(UpdateMenuTest, TheUpdateWindowsCloseButtonClosesIt) {
  choose("Check for Updates...");
  auto window = top_window("Check for Updates");
  ASSERT_TRUE(window);
  const gui::Rect r = window->state().rect;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float font = ImGui::GetFontSize();
  ui.click({r.max.x - style.FramePadding.x - font / 2, r.min.y + style.FramePadding.y + font / 2});
  ui.frame(2);
  EXPECT_EQ(top_window("Check for Updates"), nullptr);
  // The menu opens it again.
  choose("Check for Updates...");
  ASSERT_TRUE(top_window("Check for Updates"));
  EXPECT_TRUE(top_window("Check for Updates")->state().visible);
}

TEST_F(UpdateMenuTest, LeaveFeedbackOpensTheFormAndCancelClosesIt) {
  choose("Leave Feedback");
  auto form = top_window("Leave Feedback");
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->state().visible);
  EXPECT_EQ(form->find_as<gui::Combo>("##category")->value, "General Feedback");
  ui.click(*form->find("Cancel"));
  ui.frame(3);
  EXPECT_FALSE(top_window("Leave Feedback"));
}

}  // namespace
}  // namespace trazzo::app
