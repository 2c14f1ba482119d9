// The Preferences dialog in the real window: opened from the Settings menu, sections switched
// from its list, values edited with the mouse and keyboard, applied, cancelled and refused.

#include <cmath>
#include <functional>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "core/background_work.hpp"
#include "core/paths.hpp"
#include "core/preferences.hpp"
#include "core/proxy.hpp"
#include "core/scope_guard.hpp"
#include "data/downsample/pyramid.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/menu.hpp"
#include "gui/toasts.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_items.hpp"
#include "preferences/dialog.hpp"
#include "sidebar/split_view.hpp"
#include "support/desktop_secret_store.hpp"
#include "support/file_size_limit.hpp"
#include "support/loopback_http_server.hpp"
#include "support/plotted_series.hpp"
#include "support/scoped_preferences.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::preferences {
namespace {

using ::testing::ElementsAre;

class PreferencesUiTest : public ui_test::MainWindowTest {
 protected:
  PreferencesUiTest() {
    show_main_window();
    ui.frame(2);
  }
  ~PreferencesUiTest() override {
    // A connection test still running ends before the proxy settings and the store it reads go.
    core::background_work().stop_and_wait();
    core::configure_proxies(store);
  }

  // A dialog on the test's own store, whose Apply runs the test's own steps.
  std::shared_ptr<PreferencesDialog> open(bool python_folder_choice = python_loaded_at_run_time,
                                          std::function<bool()> python_found = {}) {
    DialogServices services;
    services.python_found = std::move(python_found);
    services.store = &store;
    services.appearance = &appearance;
    services.appliers = &appliers;
    services.probe_url = "http://probe.invalid/";
    services.python_folder_choice = python_folder_choice;
    auto dialog = show_preferences(ui.context(), std::move(services));
    ui.frame(3);
    return dialog;
  }

  // An item of the dialog window.
  std::shared_ptr<gui::Item> item(std::string_view label) {
    auto window = ui.find("Preferences");
    return window ? window->find(label) : nullptr;
  }
  template <class T>
  std::shared_ptr<T> item_as(std::string_view label) {
    return std::dynamic_pointer_cast<T>(item(label));
  }
  gui::Item& panel(std::string_view section) { return *item("##" + std::string(section)); }
  std::vector<std::string> shown_panels() {
    std::vector<std::string> shown;
    for (const auto section : SECTIONS)
      if (panel(section).show()) shown.emplace_back(section);
    return shown;
  }
  void choose_section(std::string_view section) {
    ui.click(*item(section));
    ui.frame(2);
  }
  // Picks an entry of a drop-down the way its list does.
  static void pick(gui::Combo& combo, const std::string& label) {
    combo.value = label;
    for (const auto& fn : combo.hooks.callback.fns()) fn(combo);
  }
  void type_into(const std::string& field_label, const std::string& text) {
    auto field = item_as<gui::InputText>(field_label);
    ui.click(*field);
    ui.key_down(GLFW_KEY_LEFT_CONTROL);
    ui.press_key(GLFW_KEY_A);
    ui.key_up(GLFW_KEY_LEFT_CONTROL);
    ui.press_key(GLFW_KEY_DELETE);
    ui.type_text(text);
    ui.frame(2);
  }
  std::vector<std::string> format_rows() {
    std::vector<std::string> rows;
    for (const auto& row : item("##datetime_formats")->children())
      rows.push_back(std::static_pointer_cast<LiteralText>(row->children().back())->text);
    return rows;
  }

  // The program's folder dialog titled `title`, once it is open.
  std::shared_ptr<gui::Item> open_folder_dialog(const std::string& title) {
    if (!ui.frames_until([&] { return ui.find(title) != nullptr; }, 5, title)) return nullptr;
    ui.frame(2);
    return ui.find(title);
  }
  static gui::InputText& folder_field(gui::Item& chooser) {
    return *std::dynamic_pointer_cast<gui::InputText>(chooser.find("##folder"));
  }
  static std::vector<std::string> listed_entries(gui::Item& chooser) {
    std::vector<std::string> entries;
    for (const auto& row : chooser.find("##entries")->children())
      entries.emplace_back(row->display_label());
    return entries;
  }
  // Types `typed` into the folder dialog's path field and presses "Select".
  void select_folder(gui::Item& chooser, const std::string& typed) {
    ui.click(folder_field(chooser));
    ui.key_down(GLFW_KEY_LEFT_CONTROL);
    ui.press_key(GLFW_KEY_A);
    ui.key_up(GLFW_KEY_LEFT_CONTROL);
    ui.press_key(GLFW_KEY_DELETE);
    ui.type_text(typed);
    ui.click(*chooser.find("Select"));
    ui.frame(3);
  }

  test::TempFolder folder;
  core::Preferences store{folder.path() / "preferences.json", test::desktop_secret_store()};
  core::PreferenceAppliers appliers;
};

TEST_F(PreferencesUiTest, SettingsMenuOpensTheDialogCentredOnGeneral) {
  ui.click(*ui.find("Settings"));
  ui.frame(2);
  ui.click(*ui.find("Preferences..."));
  ui.frame(3);
  auto window = ui.find_as<gui::Window>("Preferences");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->modal);
  const gui::Rect rect = window->state().rect;
  EXPECT_NEAR(rect.min.x, 800 / 2 - 280, 1);
  EXPECT_NEAR(rect.min.y, 600 / 2 - 250, 1);
  EXPECT_NEAR(rect.width(), 560, 1);
  EXPECT_TRUE(item_as<gui::Selectable>("General")->value);
  EXPECT_THAT(shown_panels(), ElementsAre("General"));
  EXPECT_TRUE(item("Query Decimal Places:")->state().visible);
  EXPECT_FALSE(item("Debug")->show()) << "experimental features are off";

  ui.click(*item("Cancel"));
  ui.frame(2);
  EXPECT_FALSE(ui.find("Preferences"));
}

TEST_F(PreferencesUiTest, ApplyFromTheSettingsMenuRunsTheStepsThePartsOfTheProgramRegistered) {
  // The view mode is the program's store, which later tests read.
  const core::AtExit tree_again([] { sidebar::set_view_mode(sidebar::view_tree); });
  ui.click(*ui.find("Settings"));
  ui.frame(2);
  ui.click(*ui.find("Preferences..."));
  ui.frame(3);
  choose_section("Files");
  pick(*item_as<gui::Combo>("##sidebar_view"), "Split");
  ui.click(*item("Apply Preferences"));
  ui.frame(2);
  EXPECT_FALSE(ui.find("Preferences"));
  EXPECT_EQ(sidebar::current_view_mode(), sidebar::view_split);
}

TEST_F(PreferencesUiTest, SectionListKeepsExactlyOneSectionShown) {
  open();
  choose_section("Plotting");
  EXPECT_THAT(shown_panels(), ElementsAre("Plotting"));
  EXPECT_TRUE(item("Downsample multiplier:")->state().visible);
  EXPECT_FALSE(item("Query Decimal Places:")->state().visible);
  choose_section("Plotting");  // the selected entry stays selected
  EXPECT_TRUE(item_as<gui::Selectable>("Plotting")->value);
  EXPECT_THAT(shown_panels(), ElementsAre("Plotting"));
  choose_section("Network");
  EXPECT_THAT(shown_panels(), ElementsAre("Network"));
  int selected = 0;
  for (const auto section : SECTIONS) selected += item_as<gui::Selectable>(section)->value;
  EXPECT_EQ(selected, 1);
}

TEST_F(PreferencesUiTest, ExperimentalFeaturesShowTheDebugSectionAtOnce) {
  open();
  choose_section("Misc");
  EXPECT_FALSE(item("##diagnostics")->state().visible);
  ui.click(*item("Enable experimental features"));
  ui.frame(2);
  EXPECT_TRUE(item("Debug")->state().visible);
  EXPECT_TRUE(item("Show performance readout")->state().visible);
  EXPECT_EQ(item("Show performance readout")->parent(), item("##diagnostics").get())
      << "the frame-rate counter's switch sits in the Diagnostics group";
  EXPECT_TRUE(item("##diagnostics")->find("Diagnostics")) << "under its header";
  choose_section("Debug");
  EXPECT_THAT(shown_panels(), ElementsAre("Debug"));
  EXPECT_TRUE(item("Staggered x5")->state().visible);
  choose_section("Misc");
  ui.click(*item("Enable experimental features"));
  ui.frame(2);
  EXPECT_FALSE(item("Debug")->state().visible);
  EXPECT_FALSE(item("##diagnostics")->state().visible);
  EXPECT_EQ(store.get("experimental_features_enabled"), false) << "nothing is stored before Apply";
}

TEST_F(PreferencesUiTest, EditsAreAppliedSavedAndRefreshed) {
  std::vector<std::string> refreshed;
  appliers.add("Refreshing the plots", [&](const core::AppliedPreferences& applied) {
    refreshed.push_back(applied.changed("interaction_points") ? "plots+ds" : "plots");
  });
  appliers.add("Switching the sidebar view", [&](const core::AppliedPreferences& applied) {
    refreshed.push_back(applied.store.get("sidebar_view").get<std::string>());
  });
  open();

  choose_section("Files");
  pick(*item_as<gui::Combo>("##sidebar_view"), "Split");
  pick(*item_as<gui::Combo>("##file_naming_mode"), "Parent folder only");
  ui.frame();
  std::vector<std::string> texts;
  for (const auto& child : panel("Files").children())
    if (auto text = std::dynamic_pointer_cast<LiteralText>(child)) texts.push_back(text->text);
  EXPECT_THAT(texts, ::testing::Contains("  e.g. case_a - applies to files added from now on."));

  EXPECT_EQ(format_rows().size(), 14u);
  ui.click(
      *item("##datetime_formats")->children().front()->children()[1]);  // first row, down arrow
  ui.frame(2);
  type_into("##add_format", "  %d.%m.%Y %H:%M  ");
  ui.click(*item("Add"));
  ui.frame(2);
  auto rows = format_rows();
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows[0], "  %d/%m/%Y %I:%M:%S%.f%p");
  EXPECT_EQ(rows[1], "  DT#%Y-%m-%d-%H:%M:%S");
  EXPECT_EQ(rows.back(), "  %d.%m.%Y %H:%M");
  EXPECT_FALSE(item("##datetime_formats")->children().front()->children()[0]->enabled())
      << "first row: no up";

  choose_section("Plotting");
  ui.click(*item("Freeze idle plots to an image (raster at rest)"));
  pick(*item_as<gui::Combo>("##frame_rate"), "30");
  pick(*item_as<gui::Combo>("##hline_subseconds"), "Milliseconds");
  auto points = item_as<gui::InputDouble>("##interaction_points");
  points->value = 1234.6;
  for (const auto& fn : points->hooks.callback.fns()) fn(*points);
  ui.frame(2);
  EXPECT_EQ(store.get("raster_at_rest"), true) << "nothing is stored before Apply";

  ui.click(*item("Apply Preferences"));
  ui.frame(2);
  EXPECT_FALSE(ui.find("Preferences"));
  EXPECT_THAT(refreshed, ElementsAre("plots+ds", "split"));
  const Json saved = Json::parse(test::read_file(store.file()));
  EXPECT_EQ(saved["sidebar_view"], "split");
  EXPECT_EQ(saved["file_naming_mode"], "parent");
  EXPECT_EQ(saved["raster_at_rest"], false);
  EXPECT_EQ(saved["frame_rate"], 30);
  EXPECT_EQ(saved["hline_subseconds"], "ms");
  EXPECT_EQ(saved["interaction_points"], 1235);
  ASSERT_EQ(saved["datetime_formats"].size(), 15u);
  EXPECT_EQ(saved["datetime_formats"].back(), "%d.%m.%Y %H:%M");
}

// A settings file the program could not read at start (a trailing comma) is not replaced
// silently by the first Apply: it is kept beside the new one, and a warning says so, once. A
// second window started on the same file applies after it: its settings go into the first one's
// new file, and it says nothing, since it set nothing aside.
TEST_F(PreferencesUiTest, AnUnreadableSettingsFileIsKeptBesideTheNewOneAndTheUserIsTold) {
  const auto file = folder.path() / "unreadable" / "preferences.json";
  const std::string text = "{\"theme\": \"light\", \"frame_rate\": 60,}";
  test::write_file(file, text);
  core::Preferences unreadable{file, test::desktop_secret_store()};
  core::Preferences second_window{file, test::desktop_secret_store()};
  DialogServices services;
  services.store = &unreadable;
  services.appearance = &appearance;
  services.appliers = &appliers;
  services.probe_url = "http://probe.invalid/";
  const auto warnings = [] {
    std::vector<std::string> found;
    for (const auto& toast : gui::toasts().toasts())
      if (toast->message.starts_with("Your settings file could not be read"))
        found.push_back(toast->message);
    return found;
  };
  for (int apply = 0; apply < 2; ++apply) {
    show_preferences(ui.context(), services);
    ui.frame(3);
    choose_section("Plotting");
    pick(*item_as<gui::Combo>("##frame_rate"), "30");
    ui.click(*item("Apply Preferences"));
    ASSERT_TRUE(ui.frames_until([&] { return !warnings().empty(); }, 5, "the warning"));
  }
  services.store = &second_window;
  show_preferences(ui.context(), services);
  ui.frame(3);
  choose_section("Files");
  pick(*item_as<gui::Combo>("##sidebar_view"), "Split");
  ui.click(*item("Apply Preferences"));
  ASSERT_TRUE(ui.frames_until([&] { return !ui.find("Preferences"); }, 5, "the dialog to close"));
  ui.frame(3);  // room for a second warning, which must not come
  auto aside = file;
  aside += ".unreadable";
  EXPECT_EQ(test::read_file(aside), text);
  const Json saved = Json::parse(test::read_file(file));
  EXPECT_EQ(saved["frame_rate"], 30);
  EXPECT_EQ(saved["sidebar_view"], "split");
  ASSERT_EQ(warnings().size(), 1u) << "said once";
  EXPECT_NE(warnings()[0].find(aside.string()), std::string::npos) << warnings()[0];
  // Shown in the window (the harness starts no toasts of its own and runs no frame hooks).
  gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  const core::AtExit detached([] { gui::toasts().detach(); });
  EXPECT_TRUE(ui.frames_until(
      [] {
        gui::toasts().tick();
        for (const auto& toast : gui::toasts().toasts())
          if (toast->message.starts_with("Your settings file") &&
              toast->state == gui::ToastState::shown)
            return true;
        return false;
      },
      10, "the warning to be shown"));
  ui.save_screenshot("unreadable_settings_kept");
}

TEST_F(PreferencesUiTest, WrongValuesGetAClearErrorAndChangeNothing) {
  auto prefs_dialog = open();
  choose_section("Files");
  type_into("##add_format", "%H:%M");
  ui.click(*item("Add"));
  ui.frame(2);
  EXPECT_EQ(format_rows().size(), 14u);
  std::vector<std::string> texts;
  for (const auto& child : panel("Files").children())
    if (auto text = std::dynamic_pointer_cast<LiteralText>(child)) texts.push_back(text->text);
  EXPECT_THAT(texts,
              ::testing::Contains(
                  "  \"%H:%M\" needs a year, a month and a day (%Y or %y, %m, %b or %B, %d)."));
  EXPECT_EQ(item_as<gui::InputText>("##add_format")->value, "%H:%M") << "the field keeps its text";

  choose_section("Network");
  type_into("##proxy_url", " proxy.corp:99999 ");
  choose_section("General");
  ui.click(*item("Apply Preferences"));
  ui.frame(2);
  auto dialog = ui.find("Preferences");
  ASSERT_TRUE(dialog) << "the dialog stays open";
  EXPECT_EQ(prefs_dialog->status(), "Proxy URL: the port must be a number from 1 to 65535.");
  EXPECT_THAT(shown_panels(), ElementsAre("Network")) << "the section of the wrong value is shown";
  EXPECT_FALSE(std::filesystem::exists(store.file()));
  EXPECT_EQ(store.get("proxy_url"), "");

  type_into("##proxy_url", "proxy.corp:3128");
  ui.click(*item("Apply Preferences"));
  ui.frame(2);
  EXPECT_FALSE(ui.find("Preferences"));
  EXPECT_EQ(store.get("proxy_url"), "proxy.corp:3128");
}

// A save that fails on a full disk says so with the file's path: the message wraps inside the
// dialog, which grows to hold it, and the buttons stay in view below it.
TEST_F(PreferencesUiTest, AFullDiskMessageIsShownWholeInsideTheDialog) {
  core::Preferences deep_store{folder.path() / std::string(120, 'd') / "preferences.json",
                               test::desktop_secret_store()};
  DialogServices services;
  services.store = &deep_store;
  services.appearance = &appearance;
  services.appliers = &appliers;
  auto prefs_dialog = show_preferences(ui.context(), std::move(services));
  ui.frame(3);
  {
    const test::ScopedFileSizeLimit full_disk(8);
    ui.click(*item("Apply Preferences"));
    ui.frame(3);
  }
  const std::string message = prefs_dialog->status();
  ASSERT_NE(message.find("Could not save the preferences: cannot write "), std::string::npos)
      << message;
  ASSERT_NE(message.find(std::string(120, 'd')), std::string::npos) << message;
  const auto window = ui.find("Preferences");
  ASSERT_TRUE(window);
  const gui::Rect frame = window->state().rect;
  std::shared_ptr<gui::Item> status;
  for (const auto& child : window->children())
    if (auto text = std::dynamic_pointer_cast<LiteralText>(child); text && text->text == message)
      status = text;
  ASSERT_TRUE(status);
  const gui::Rect shown = status->state().rect;
  EXPECT_GT(shown.height(), 2.5f * ImGui::GetTextLineHeight()) << "the message wraps";
  EXPECT_LE(shown.max.x, frame.max.x);
  EXPECT_GE(shown.min.x, frame.min.x);
  for (const char* button : {"Cancel", "Apply Preferences"}) {
    const gui::Rect rect = item(button)->state().rect;
    EXPECT_GE(rect.min.y, shown.max.y) << button << " stays below the message";
    EXPECT_LE(rect.max.y, frame.max.y) << button << " stays inside the dialog";
  }
  ui.click(*item("Cancel"));
  ui.frame(2);
}

TEST_F(PreferencesUiTest, ThemePreviewRevertsOnCancelAndOnTheCloseButton) {
  open();
  choose_section("Appearance");
  pick(*item_as<gui::Combo>("##theme"), appearance.registry().get("light").label);
  ui.frame();
  EXPECT_EQ(appearance.current_theme_id(), "light");
  ui.click(*item("Cancel"));
  ui.frame(2);
  EXPECT_EQ(appearance.current_theme_id(), "dark");
  EXPECT_EQ(store.get("theme"), "dark");

  auto dialog = open();
  choose_section("Appearance");
  pick(*item_as<gui::Combo>("##theme"), "Paper White");
  for (const auto& fn : dialog->window()->hooks.close.fns()) fn(*dialog->window());
  ui.frame(2);
  EXPECT_EQ(appearance.current_theme_id(), "dark");
  EXPECT_FALSE(ui.find("Preferences"));

  open();
  choose_section("Appearance");
  pick(*item_as<gui::Combo>("##theme"), appearance.registry().get("light").label);
  ui.click(*item("Apply Preferences"));
  ui.frame(2);
  EXPECT_EQ(appearance.current_theme_id(), "light");
  EXPECT_EQ(store.get("theme"), "light");
  appearance.set_global_theme("dark");
}

TEST_F(PreferencesUiTest, ConnectionTestReportsThroughTheValuesOnScreen) {
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  test::LoopbackHttpServer proxy(407);
  open();
  choose_section("Network");
  type_into("##proxy_url", "127.0.0.1:" + std::to_string(proxy.port()));
  EXPECT_FALSE(item("Username:")->state().visible);
  ui.click(*item("Authentication"));
  ui.frame(2);
  EXPECT_TRUE(item("Username:")->state().visible);
  type_into("##proxy_user", "alice");
  type_into("##proxy_pass", "s3cretPW");
  ui.click(*item("Test Connection"));
  ui.frame();
  std::shared_ptr<LiteralText> result;
  for (const auto& child : panel("Network").children())
    if (auto text = std::dynamic_pointer_cast<LiteralText>(child)) result = text;
  ASSERT_TRUE(result);
  EXPECT_TRUE(
      ui.frames_until([&] { return result->text.find("FAILED") != std::string::npos; }, 15));
  EXPECT_NE(result->text.find("requires authentication (HTTP 407)"), std::string::npos)
      << result->text;
  EXPECT_EQ(result->text.find("s3cretPW"), std::string::npos);
  // The report wraps to the space beside the section list: its long lines are read whole.
  ui.frame(2);
  const gui::Rect report = result->state().rect;
  const gui::Rect content = item("##content")->state().rect;
  EXPECT_GT(report.max.y - report.min.y, 2 * ImGui::GetFontSize()) << "the report wraps";
  EXPECT_LE(report.max.x, content.max.x) << result->text;
  ui.save_screenshot("preferences_connection_report");
  ASSERT_TRUE(result->color);
  const ImVec4 error = appearance.error_color();
  EXPECT_EQ(result->color->x, error.x);
  EXPECT_EQ(result->color->y, error.y);
  // The tested values are neither in the store nor in its file.
  EXPECT_EQ(store.get("proxy_user"), "");
  EXPECT_EQ(store.get("proxy_pass"), "");
  EXPECT_FALSE(std::filesystem::exists(store.file()));

  type_into("##proxy_url", "proxy:http");
  ui.click(*item("Test Connection"));
  ui.frame(2);
  EXPECT_EQ(result->text, "Proxy URL: the port must be a number from 1 to 65535.");
}

// Credentials typed, tested and cancelled are kept nowhere: a later save of the settings (the
// sidebar's Tree/Split switch) leaves the stored proxy as it was, and the next opening shows it.
TEST_F(PreferencesUiTest, ACancelledConnectionTestLeavesTheStoredProxyThroughALaterSave) {
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  test::LoopbackHttpServer proxy(200);
  core::Preferences& program_store = core::preferences();
  trazzo::test::ScopedPreferences restored{{"sidebar_view", "tree"}};
  program_store.save();
  const core::Json stored_before = core::Json::parse(test::read_file(program_store.file()));
  const auto secrets_before = program_store.get("proxy_pass");

  // The dialog on the program's own store, probing through the loopback proxy only.
  DialogServices services;
  services.appearance = &appearance;
  services.appliers = &appliers;
  services.probe_url = "http://probe.invalid/";
  show_preferences(ui.context(), services);
  ui.frame(3);
  choose_section("Network");
  type_into("##proxy_url", "127.0.0.1:" + std::to_string(proxy.port()));
  ui.click(*item("Authentication"));
  ui.frame(2);
  type_into("##proxy_user", "alice");
  type_into("##proxy_pass", "s3cretPW");
  ui.click(*item("Test Connection"));
  std::shared_ptr<LiteralText> result;
  for (const auto& child : panel("Network").children())
    if (auto text = std::dynamic_pointer_cast<LiteralText>(child)) result = text;
  ASSERT_TRUE(result);
  ASSERT_TRUE(
      ui.frames_until([&] { return result->text.find("OK - reached") != std::string::npos; }, 15,
                      "the test's report"))
      << result->text;
  ui.click(*item("Cancel"));
  ui.frame(2);
  ASSERT_FALSE(ui.find("Preferences"));

  // The sidebar's Tree/Split button (beyond the edge of this fixture's narrow sidebar, so
  // pressed through its callback).
  auto toggle = ui.find(std::string(gui::icon_tree) + "##view_toggle");
  ASSERT_TRUE(toggle);
  for (const auto& press : toggle->hooks.callback.fns()) press(*toggle);
  ui.frame(2);
  ASSERT_EQ(sidebar::current_view_mode(), sidebar::view_split);
  core::background_work().wait();  // the choice is saved off the window's thread
  const std::string written = test::read_file(program_store.file());
  core::Json expected = stored_before;
  expected["sidebar_view"] = "split";
  EXPECT_EQ(core::Json::parse(written), expected) << "only the view changed";
  EXPECT_EQ(written.find("s3cretPW"), std::string::npos);
  EXPECT_EQ(program_store.get("proxy_pass"), secrets_before);
  EXPECT_EQ(program_store.get("proxy_user"), stored_before["proxy_user"]);

  show_preferences(ui.context(), services);
  ui.frame(3);
  choose_section("Network");
  EXPECT_EQ(item_as<gui::InputText>("##proxy_url")->value, "");
  EXPECT_EQ(item_as<gui::InputText>("##proxy_pass")->value, "");
  ui.click(*item("Cancel"));
  ui.frame(2);
  sidebar::set_view_mode(sidebar::view_tree);
}

// An Apply refused while another program holds the settings lock says why at once, and the
// dialog stays. After a Cancel, and once the lock is free, a later save of the settings (the
// sidebar's view switch) writes only what it changed, and the next start reads none of the
// refused edits.
TEST_F(PreferencesUiTest, ARefusedApplyThenCancelLeavesTheStoredSettingsThroughALaterSave) {
  core::Preferences& program_store = core::preferences();
  trazzo::test::ScopedPreferences restored{{"sidebar_view", "tree"}, {"raster_at_rest", true}};
  program_store.save();
  const core::Json stored_before = core::Json::parse(test::read_file(program_store.file()));
  const std::filesystem::path lock_file = program_store.file().string() + ".lock";
  const int holder = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  const core::AtExit let_go([&] { ::close(holder); });
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  DialogServices services;
  services.appearance = &appearance;
  services.appliers = &appliers;
  services.probe_url = "http://probe.invalid/";
  const auto dialog = show_preferences(ui.context(), services);
  ui.frame(3);
  choose_section("Plotting");
  ui.click(*item("Freeze idle plots to an image (raster at rest)"));
  ui.frame(2);
  ui.click(*item("Apply Preferences"));
  ui.frame(2);
  EXPECT_EQ(dialog->status(),
            "Could not save the preferences: another running program keeps holding " +
                lock_file.string() + ": " + std::make_error_code(std::errc::timed_out).message());
  ASSERT_TRUE(ui.find("Preferences")) << "the dialog stays open";
  ui.save_screenshot("preferences_apply_refused");
  ui.click(*item("Cancel"));
  ui.frame(2);
  ASSERT_FALSE(ui.find("Preferences"));
  ::flock(holder, LOCK_UN);
  EXPECT_EQ(program_store.get("raster_at_rest"), true) << "the store is as it was";

  // The sidebar's Tree/Split button (beyond the edge of this fixture's narrow sidebar, so
  // pressed through its callback).
  auto toggle = ui.find(std::string(gui::icon_tree) + "##view_toggle");
  ASSERT_TRUE(toggle);
  for (const auto& press : toggle->hooks.callback.fns()) press(*toggle);
  ui.frame(2);
  ASSERT_EQ(sidebar::current_view_mode(), sidebar::view_split);
  core::background_work().wait();  // the choice is saved off the window's thread
  core::Json expected = stored_before;
  expected["sidebar_view"] = "split";
  EXPECT_EQ(core::Json::parse(test::read_file(program_store.file())), expected)
      << "only the view changed";
  const core::Preferences next_start(program_store.file(), test::desktop_secret_store());
  EXPECT_EQ(next_start.get("raster_at_rest"), true);
  sidebar::set_view_mode(sidebar::view_tree);
}

TEST_F(PreferencesUiTest, ApplyThawsFrozenPlots) {
  auto grid = plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  ASSERT_TRUE(grid);
  auto& cell = *grid->plot_list()[0];
  std::vector<double> x(5000);
  std::vector<float> y(5000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<double>(i) / 50.0;
    y[i] = static_cast<float>(std::sin(x[i]));
  }
  auto draw_data = std::make_shared<plotting::SeriesDrawData>();
  draw_data->set_normal_series(data::downsample::make_xy(x, y));
  draw_data->set_pyramid(
      std::make_shared<const plotting::Pyramid>(data::downsample::build_pyramid(x, y)));
  plotting::plot_named_record(cell, "wave", "wave", draw_data);
  plotting::notify_content_changed(cell);
  const auto frozen = [&] { return plotting::raster::LineRaster::instance().is_frozen(cell); };
  ui.move_mouse({2, 2});
  ASSERT_TRUE(ui.frames_until(frozen));

  ui.click(*ui.find("Settings"));
  ui.frame(2);
  ui.click(*ui.find("Preferences..."));
  ui.frame(3);
  ui.click(*item("Apply Preferences"));
  ui.frame();
  EXPECT_FALSE(frozen());
  EXPECT_TRUE(ui.frames_until(frozen)) << "it freezes again once still";
}

TEST_F(PreferencesUiTest, DebugButtonsRaiseToastsClosingTheDialogFirstWhenAsked) {
  const auto toasts_with = [](const std::string& message) {
    std::vector<std::shared_ptr<gui::Toast>> found;
    for (const auto& toast : gui::toasts().toasts())
      if (toast->message == message && toast->state != gui::ToastState::dead)
        found.push_back(toast);
    return found;
  };
  store.set("experimental_features_enabled", true);
  open();
  choose_section("Appearance");
  pick(*item_as<gui::Combo>("##theme"), "Paper White");
  choose_section("Debug");
  ui.click(*item("Success"));
  ui.frame(2);
  EXPECT_FALSE(ui.find("Preferences")) << "closed as Cancel closes it";
  EXPECT_EQ(appearance.current_theme_id(), "dark");
  ASSERT_EQ(toasts_with("Workspace saved").size(), 1u);
  EXPECT_EQ(toasts_with("Workspace saved").front()->kind, gui::NotificationKind::success);

  open();
  choose_section("Debug");
  ui.click(*item("Close Preferences when firing"));
  auto duration = item_as<gui::InputDouble>("##toast_duration");
  duration->value = 2.5;
  for (const auto& fn : duration->hooks.callback.fns()) fn(*duration);
  ui.click(*item("Staggered x5"));
  ASSERT_TRUE(
      ui.frames_until([&] { return !toasts_with("Staggered notification 5 of 5").empty(); }, 5));
  EXPECT_TRUE(ui.find("Preferences")) << "the dialog stays open";
  for (int i = 1; i <= 5; ++i) {
    const auto found = toasts_with("Staggered notification " + std::to_string(i) + " of 5");
    ASSERT_EQ(found.size(), 1u) << i;
    EXPECT_EQ(found.front()->duration, 2.5);
  }
  const auto fifth = toasts_with("Staggered notification 5 of 5").front();
  EXPECT_EQ(fifth->title, "Success");
  EXPECT_EQ(fifth->kind, gui::NotificationKind::success);
  EXPECT_EQ(toasts_with("Staggered notification 4 of 5").front()->kind,
            gui::NotificationKind::error);

  ui.click(*item("Duplicate x3"));
  ui.frame(2);
  ASSERT_EQ(toasts_with("Same message three times").size(), 1u);
  EXPECT_EQ(toasts_with("Same message three times").front()->count, 3);
  gui::toasts().dismiss_all();
}

// "Choose Folder" opens the program's folder dialog in the folder chosen so far (the default
// one to begin with); it lists folders only, and its "Select" takes the folder its path field
// names. Cancelling it changes nothing; "Reset to Default" stores no value.
TEST_F(PreferencesUiTest, ScreenshotFolderIsChosenInTheFolderDialogAndReset) {
  const std::filesystem::path default_folder = core::home_folder() / "Trazzo";
  std::filesystem::create_directories(default_folder / "earlier shots");
  test::write_file(default_folder / "notes.txt", "not a folder");
  const std::filesystem::path shots = core::home_folder() / "shots";
  std::filesystem::create_directories(shots);
  auto dialog = open();
  const auto folder_label = [&] {
    for (const auto& child : panel("General").children())
      if (auto text = std::dynamic_pointer_cast<LiteralText>(child)) return text->text;
    return std::string();
  };
  const std::string default_label = default_folder.string() + " (default)";
  EXPECT_EQ(folder_label(), default_label);

  ui.click(*item("Choose Folder"));
  auto chooser = open_folder_dialog("Screenshot Location");
  ASSERT_TRUE(chooser);
  EXPECT_EQ(folder_field(*chooser).value, default_folder.string()) << "starts in the default";
  EXPECT_EQ(listed_entries(*chooser), std::vector<std::string>{"earlier shots/"});
  EXPECT_TRUE(chooser->find("Select"));
  ui.save_screenshot("preferences_folder_dialog");
  select_folder(*chooser, "~/shots");
  EXPECT_EQ(dialog->status(), "");
  EXPECT_EQ(folder_label(), shots.string());
  EXPECT_EQ(dialog->working().get("screenshot_folder"), shots.string());
  EXPECT_TRUE(store.get("screenshot_folder").is_null()) << "nothing is stored before Apply";

  ui.click(*item("Choose Folder"));
  chooser = open_folder_dialog("Screenshot Location");
  ASSERT_TRUE(chooser);
  EXPECT_EQ(folder_field(*chooser).value, shots.string()) << "starts in the chosen folder";
  ui.click(*chooser->find("Cancel"));
  ui.frame(3);
  EXPECT_FALSE(ui.find("Screenshot Location"));
  EXPECT_EQ(folder_label(), shots.string()) << "cancelling changes nothing";

  ui.click(*item("Reset to Default"));
  ui.frame(2);
  EXPECT_EQ(folder_label(), default_label);
  EXPECT_TRUE(dialog->working().get("screenshot_folder").is_null());
  EXPECT_TRUE(dialog->working().values().contains("screenshot_folder"));
}

// Where Python is looked for when add-ons first run (Windows), the Misc panel names its folder;
// where the program is linked with the system's Python (Linux), it offers no such field.
TEST_F(PreferencesUiTest, AddonsPythonFolderIsChosenCheckedAndReset) {
  {
    open(false);
    choose_section("Misc");
    EXPECT_FALSE(panel("Misc").find("Add-ons Python"));
    EXPECT_FALSE(panel("Misc").find("Choose Folder"));
    ui.click(*item("Cancel"));
    ui.frame(2);
  }
  auto dialog = open(true);
  choose_section("Misc");
  gui::Item& misc = panel("Misc");
  ASSERT_TRUE(misc.find("Add-ons Python"));
  const auto folder_label = [&] {
    std::string last;
    for (const auto& child : misc.children())
      if (auto text = std::dynamic_pointer_cast<LiteralText>(child)) last = text->text;
    return last;
  };
  const std::string default_label = "The program's folder (default)";
  EXPECT_EQ(folder_label(), default_label);
  EXPECT_TRUE(misc.find("  CPython 3.11 (64-bit) with NumPy. Takes effect after restart."));

  const auto choose = [&](const std::string& typed) {
    ui.click(*misc.find("Choose Folder"));
    auto chooser = open_folder_dialog("Python for Add-ons: the folder of python311.dll");
    ASSERT_TRUE(chooser) << "the dialog says what it asks for";
    select_folder(*chooser, typed);
  };
  const std::string chosen = (folder.path() / "Python311").string();
  std::filesystem::create_directories(chosen);
  choose(chosen);
  EXPECT_EQ(dialog->status(), "");
  EXPECT_EQ(folder_label(), chosen);
  EXPECT_EQ(dialog->working().get("addons_python_folder"), chosen);
  EXPECT_TRUE(store.get("addons_python_folder").is_null()) << "nothing is stored before Apply";

  ui.click(*misc.find("Reset to Default"));
  ui.frame(2);
  EXPECT_EQ(folder_label(), default_label);
  EXPECT_TRUE(dialog->working().get("addons_python_folder").is_null());

  choose(chosen);
  ui.click(*item("Apply Preferences"));
  ui.frame(3);
  EXPECT_EQ(store.get("addons_python_folder"), chosen);
}

// Without python311.dll where the program looks, the field says so, as the Add-ons menu does;
// with it, nothing more is said.
TEST_F(PreferencesUiTest, AddonsPythonFieldSaysWhenPythonIsNotFound) {
  const std::string missing =
      "  Add-ons are not available: no python311.dll in this folder or beside the program.";
  for (const bool found : {false, true}) {
    open(true, [found] { return found; });
    choose_section("Misc");
    EXPECT_EQ(panel("Misc").find(missing) != nullptr, !found) << "python311.dll found: " << found;
    ui.click(*item("Cancel"));
    ui.frame(2);
  }
}

}  // namespace
}  // namespace trazzo::preferences
