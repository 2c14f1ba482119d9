// The application shell driven through the real window: the main window, closing through the
// unsaved-changes guard, toasts, theme switching and context menus.

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "analysis/query_settings.hpp"
#include "app/frame_hooks.hpp"
#include "app/main_window.hpp"
#include "app/news.hpp"
#include "core/config_file.hpp"
#include "core/freeze_watchdog.hpp"
#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
#include "core/workspace_state.hpp"
#include "gui/appearance.hpp"
#include "gui/context_menu.hpp"
#include "gui/dialogs.hpp"
#include "gui/menu.hpp"
#include "gui/popups.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "perf/monitor.hpp"
#include "perf/perf_hud.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"
#include "ui/harness/harness.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::app {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> child_labels(const gui::Item& item) {
  std::vector<std::string> labels;
  for (const auto& child : item.children())
    if (std::dynamic_pointer_cast<gui::Menu>(child) || std::dynamic_pointer_cast<gui::Tab>(child) ||
        std::dynamic_pointer_cast<gui::MenuItem>(child))
      labels.emplace_back(child->display_label());
  return labels;
}

class ShellTest : public ui_test::MainWindowTest {
 protected:
  explicit ShellTest(bool experimental = false) {
    preferences.set("experimental_features_enabled", experimental);
    show_main_window();
    core::workspace_state().init({.set_title = [](const std::string&) {}, .wake = [] {}});
    ui.frame(3);
  }
  std::shared_ptr<gui::Item> menu_bar() const { return window->children().front(); }

  test::ScopedPreferences preferences;
};

TEST_F(ShellTest, MainWindowShowsMenusSidebarAndTheFirstBook) {
  EXPECT_THAT(child_labels(*menu_bar()), ElementsAre("File", "Edit", "Settings", "About"));
  for (const char* name : {"sidebar", "file_area", "0 selected"}) {
    auto item = ui.find(name);
    ASSERT_TRUE(item) << name;
    EXPECT_TRUE(item->state().visible) << name;
  }
  EXPECT_FALSE(ui.find("split_view_area")->state().visible);
  auto bar = main_window().plot_book_tab_bar.lock();
  ASSERT_TRUE(bar);
  EXPECT_THAT(child_labels(*bar), ElementsAre("Book 1"));
  EXPECT_EQ(bar->selected()->display_label(), "Book 1");
  EXPECT_TRUE(bar->selected()->state().visible);
}

TEST_F(ShellTest, DraggingTheSidebarsRightEdgeChangesItsWidth) {
  auto sidebar = ui.find_as<gui::ChildWindow>("sidebar");
  const gui::Rect before = sidebar->state().rect;
  EXPECT_FLOAT_EQ(before.width(), 200);
  ui.drag({before.max.x, before.center().y}, {before.max.x + 60, before.center().y});
  ui.frame(2);
  EXPECT_NEAR(sidebar->state().rect.width(), 260, 2);
  EXPECT_NEAR(ui.find("plot_area")->state().rect.min.x, sidebar->state().rect.max.x, 1);
  const gui::Rect wide = sidebar->state().rect;
  ui.drag({wide.max.x, wide.center().y}, {wide.min.x - 100, wide.center().y});
  ui.frame(2);
  EXPECT_NEAR(sidebar->state().rect.width(), sidebar->min_width, 2)
      << "never narrower than its minimum";
  EXPECT_NEAR(ui.find("plot_area")->state().rect.min.x, sidebar->state().rect.max.x, 1);
}

TEST_F(ShellTest, FileMenuListsItsItemsAndThePlusButtonAddsBooks) {
  ui.click(*ui.find("File"));
  ui.frame(2);
  auto file = ui.find_as<gui::Menu>("File");
  EXPECT_THAT(child_labels(*file),
              ElementsAre("New Workspace", "Open Workspace...", "Save Workspace",
                          "Save Workspace As...", "Open Data Files...", "Purge Unused Data Files"));
  EXPECT_TRUE(ui.find("Open Data Files...")->enabled());
  ui.press_key(GLFW_KEY_ESCAPE);

  auto bar = main_window().plot_book_tab_bar.lock();
  ui.click(*ui.find("+"));
  ui.frame(2);
  EXPECT_THAT(child_labels(*bar), ElementsAre("Book 1", "Book 2"));
  EXPECT_EQ(bar->selected()->display_label(), "Book 2");
  // The "+" button trails the books.
  EXPECT_GT(ui.find("+")->state().rect.min.x, ui.find("Book 2")->state().rect.max.x);
  EXPECT_EQ(add_plot_book(*bar, "Named")->display_label(), "Named");
}

TEST_F(ShellTest, EditMenuStartsDisabledAndSettingsItemsAreWired) {
  ui.click(*ui.find("Edit"));
  ui.frame(3);
  EXPECT_FALSE(ui.find("Undo")->enabled());
  EXPECT_FALSE(ui.find("Redo")->enabled());
  ui.press_key(GLFW_KEY_ESCAPE);
  ui.frame();

  auto rms = ui.find_as<gui::Checkbox>("RMS");
  ASSERT_TRUE(rms);
  EXPECT_FALSE(rms->value);
  EXPECT_TRUE(ui.find_as<gui::Checkbox>("Mean")->value);
  {
    const core::ScopedOverride switches(analysis::query_settings());
    rms->value = true;
    for (const auto& fn : rms->hooks.callback.fns()) fn(*rms);
    EXPECT_TRUE(analysis::query_settings().show_rms);
  }

  auto auto_update = ui.find_as<gui::Checkbox>("Auto-Update");
  EXPECT_TRUE(auto_update->value);  // no config.json yet
  auto_update->value = false;
  for (const auto& fn : auto_update->hooks.callback.fns()) fn(*auto_update);
  EXPECT_FALSE(core::auto_update_enabled());
}

TEST_F(ShellTest, AboutMenuShowsTheReleaseAndOpensTheNotices) {
  ui.click(*ui.find("About"));
  ui.frame(3);
  ui.click(*ui.find("Third Party Licenses"));
  ui.frame(3);
  std::shared_ptr<gui::Window> notices;  // the menu item carries the same label
  for (const auto& child : ui.root().children())
    if (child->label() == "Third Party Licenses")
      notices = std::dynamic_pointer_cast<gui::Window>(child);
  ASSERT_TRUE(notices);
  EXPECT_TRUE(notices->state().visible);
  auto text = notices->find_as<gui::InputText>("##notices");
  EXPECT_TRUE(text->readonly);
  EXPECT_NE(text->value.find("Dear ImGui"), std::string::npos);
}

TEST_F(ShellTest, NewsWindowRecordsTheTextAndCanSwitchNewsOff) {
  show_notification_window("Version 0.3 is out.", 1.0f);
  ui.frame(3);
  auto never = ui.find_as<gui::Checkbox>("Don't show future news");
  ASSERT_TRUE(never);
  ui.click(*never);
  ui.frame();
  EXPECT_TRUE(never->value);
  ui.click(*ui.find("Close"));
  ui.frame(2);
  EXPECT_FALSE(ui.find("Trazzo News")->show());
  const auto config = core::read_config();
  EXPECT_EQ(config["last_push_notification"], "Version 0.3 is out.");
  EXPECT_EQ(config["push_notifications_disabled"], true);
}

class ExperimentalShellTest : public ShellTest {
 protected:
  ExperimentalShellTest() : ShellTest(true) {}
};

TEST_F(ExperimentalShellTest, AddOnsMenuStandsBeforeAbout) {
  EXPECT_THAT(child_labels(*menu_bar()),
              ElementsAre("File", "Edit", "Settings", "Add-ons", "About"));
}

TEST_F(ExperimentalShellTest,
       FrameRateCounterShowsFramesPerSecondAtTheRightEndWhileTheReadoutIsOn) {
  perf::PerfHud* hud = perf::hud();
  ASSERT_TRUE(hud);
  const auto& counter = hud->text();
  EXPECT_EQ(counter->display_label(), "") << "off with fresh settings";
  preferences.set("perf_overlay", true);
  hud->refresh_visibility();
  for (int i = 0; i < 40; ++i) {
    ui.frame();
    perf::tick(ui.viewport().metrics());
    perf::update();
  }
  ui.frame();
  EXPECT_THAT(std::string(counter->display_label()), ::testing::MatchesRegex("[0-9]+ FPS"));
  const float width = ui.viewport().size().x;
  const gui::Rect text = counter->state().rect;
  EXPECT_GT(text.min.x, width / 2) << "at the right end of the menu bar";
  EXPECT_LE(text.max.x, width - 12 * ui.viewport().dpi());
  EXPECT_LT(text.max.y, ui.find("sidebar")->state().rect.min.y) << "in the menu bar";
  preferences.set("perf_overlay", false);
  hud->refresh_visibility();
  EXPECT_EQ(counter->display_label(), "") << "turned off, the value is blanked at once";
}

TEST_F(ShellTest, ClosingWithoutChangesQuitsAtOnce) {
  on_close_request(ui.viewport());
  ui.frame(2);
  EXPECT_TRUE(ui.viewport().closed());
}

TEST_F(ShellTest, ClosingWithChangesAsksFirst) {
  core::workspace_state().mark_dirty();
  on_close_request(ui.viewport());
  ui.frame(3);
  auto prompt = ui.find_as<gui::Window>("Unsaved Changes");
  ASSERT_TRUE(prompt);
  EXPECT_TRUE(ui.find("Save changes to \"Untitled\" before quitting?"));
  ui.click(*ui.find("Cancel"));
  ui.frame(2);
  EXPECT_FALSE(ui.viewport().closed());
  EXPECT_FALSE(ui.find("Unsaved Changes"));

  on_close_request(ui.viewport());
  ui.frame(3);
  ui.click(*ui.find("Don't Save"));
  ui.frame(2);
  EXPECT_TRUE(ui.viewport().closed());
}

TEST_F(ShellTest, TheQuitQuestionIsDrawnWholeWithoutWaitingForInput) {
  ui.viewport().wait_for_input = true;
  ui.idle_frames();
  core::workspace_state().mark_dirty();
  on_close_request(ui.viewport());
  const int drawn = ui.idle_frames();
  EXPECT_GT(drawn, 0);
  EXPECT_LT(drawn, 30);
  auto prompt = ui.find_as<gui::Window>("Unsaved Changes");
  ASSERT_TRUE(prompt);
  const gui::Rect window = prompt->state().rect;
  float right_of_last = window.min.x;
  for (const char* label : {"Cancel", "Don't Save", "Save"}) {
    SCOPED_TRACE(label);
    auto button = prompt->find(label);
    ASSERT_TRUE(button);
    const gui::Rect r = button->state().rect;
    EXPECT_TRUE(button->state().visible);
    EXPECT_GT(r.width(), 20);
    EXPECT_GE(r.min.x, right_of_last);
    EXPECT_LE(r.max.x, window.max.x);
    right_of_last = r.max.x;
  }
  ui.click(*prompt->find("Cancel"));
  ui.frame(2);
}

TEST_F(ShellTest, CtrlNAsksBeforeDiscardingChanges) {
  core::workspace_state().mark_dirty();
  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.press_key(GLFW_KEY_N);
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ui.frame(3);
  EXPECT_TRUE(ui.find("Save changes to \"Untitled\" before creating a new workspace?"));
  ui.press_key(GLFW_KEY_ESCAPE);  // Escape answers Cancel
  ui.frame(2);
  EXPECT_FALSE(ui.find("Unsaved Changes"));
  EXPECT_TRUE(core::workspace_state().dirty());
}

TEST_F(ShellTest, NewWorkspaceResetsTheBooks) {
  add_plot_book(*main_window().plot_book_tab_bar.lock());
  core::workspace_state().reset_new();  // a new book is an edit: no prompt wanted here
  new_workspace_callback();
  ui.frame(2);
  EXPECT_THAT(child_labels(*main_window().plot_book_tab_bar.lock()), ElementsAre("Book 1"));
  EXPECT_EQ(core::workspace_state().title(), "Untitled - Trazzo");
}

TEST_F(ShellTest, ThemeSwitchRecoloursTheWindowIncludingAUserTheme) {
  test::write_file(gui::themes_folder() / "mine.json",
                   R"({"base": "light", "imgui": {"window_bg": "#123456"}})");
  gui::Appearance themed{gui::themes_folder()};
  ui.viewport().theme = themed.main_theme();
  const auto background = [&] {
    const gui::Image image = ui.screenshot();
    const int x = image.width - 20, y = image.height - 20;
    const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const std::pair<const char*, std::array<int, 3>> expected[] = {{"dark", {0x1d, 0x1f, 0x2a}},
                                                                 {"light", {0xef, 0xf1, 0xf5}},
                                                                 {"paper", {0xf8, 0xf8, 0xf9}},
                                                                 {"mine", {0x12, 0x34, 0x56}}};
  for (const auto& [id, color] : expected) {
    themed.set_global_theme(id);
    ui.frame(2);
    EXPECT_EQ(background(), color) << id;
  }
  EXPECT_EQ(themed.current_theme_id(), "mine");
}

TEST_F(ShellTest, RegisteredColoursAndCallbacksFollowASwitch) {
  auto theme = std::make_shared<gui::Theme>();
  appearance.register_theme_color(theme, ImGuiCol_Border,
                                  [this] { return appearance.panel_border_color(); });
  int callbacks = 0;
  appearance.register_theme_switch_callback([&] { ++callbacks; });
  appearance.set_global_theme("light");
  const ImVec4 light = theme->colors.front().second;
  appearance.set_global_theme("paper");
  EXPECT_EQ(callbacks, 2);
  EXPECT_NE(theme->colors.front().second.x, light.x);
  appearance.set_global_theme("no such theme");
  EXPECT_EQ(appearance.current_theme_id(), "dark");
}

TEST(FrameLoop, IdlePassesTickWithoutDrawingAndAWakeDraws) {
  ui_test::Harness ui;
  ui.viewport().wait_for_input = true;
  ui.frame(2);
  int passes = 0;
  std::uint64_t frames_when_idle = 0, frames_after_wake = 0;
  double heartbeat_before = core::last_frame_loop_pass();
  const auto program_hooks = ui.viewport().frame_hooks().attach(program_frame_hooks(ui.viewport()));
  const auto test_hooks = ui.viewport().frame_hooks().attach({.after_pass = [&] {
    ++passes;
    if (passes == 5) frames_when_idle = ui.viewport().frame_count();
    if (passes == 10) {
      EXPECT_EQ(ui.viewport().frame_count(), frames_when_idle);  // no input, no frame
      std::thread([] { gui::ui::wake(); }).join();
    }
    if (passes == 12) frames_after_wake = ui.viewport().frame_count();
    if (passes == 15) ui.viewport().close();
  }});
  ui.context().loop().frame_rate = 240;
  ui.context().loop().run();
  EXPECT_EQ(passes, 15);
  EXPECT_GT(frames_after_wake, frames_when_idle);
  EXPECT_GT(core::last_frame_loop_pass(), heartbeat_before);
}

// Toasts with a clock the test moves.
class ToastTest : public ui_test::UiTest {
 protected:
  ToastTest() {
    gui::ToastCenter::Services services;
    services.clock = [this] { return now; };
    services.wake = [] { gui::ui::wake(); };
    services.copy_to_clipboard = [this](const std::string& text) { copied = text; };
    services.accent = [](std::optional<gui::NotificationKind>) { return ImVec4(1, 0, 0, 1); };
    services.text_color = [] { return ImVec4(1, 1, 1, 1); };
    center.set_services(services);
    center.attach(ui.root(), [this] { return ui.viewport().size().x; });
  }
  // One frame-loop pass `dt` seconds after the last.
  void pass(double dt = 1.0 / 60) {
    now += dt;
    ui.frame();
    center.tick();
  }
  std::vector<std::shared_ptr<gui::Toast>> live() const {
    std::vector<std::shared_ptr<gui::Toast>> out;
    for (const auto& t : center.toasts())
      if (t->state != gui::ToastState::leaving && t->state != gui::ToastState::dead)
        out.push_back(t);
    return out;
  }

  double now = 100;
  std::string copied;
  gui::ToastCenter center;
};

TEST_F(ToastTest, WorkerToastsStackTopRightAtMostFive) {
  std::thread worker([this] {
    for (int i = 0; i < 7; ++i)
      center.show("Info", "message " + std::to_string(i), gui::NotificationKind::info);
  });
  worker.join();
  for (int i = 0; i < 40; ++i) pass();
  const auto toasts = center.toasts();
  EXPECT_LE(live().size(), 5u);
  ASSERT_FALSE(toasts.empty());
  const auto newest = toasts.back();
  ASSERT_TRUE(newest->window);
  const gui::Rect rect = newest->window->state().rect;
  EXPECT_NEAR(rect.max.x, ui.viewport().size().x - gui::ToastLayout::margin_right, 2);
  EXPECT_NEAR(rect.min.y, gui::ToastLayout::top_offset, 2);
  // Older toasts stack below the newest.
  EXPECT_GT(toasts[toasts.size() - 2]->window->state().rect.min.y, rect.min.y);
}

TEST_F(ToastTest, RepeatBumpsTheCounterAndHoverPausesTheCountdown) {
  center.show("Error", "disk full", gui::NotificationKind::error);
  for (int i = 0; i < 30; ++i) pass();
  center.show("Error", "disk full", gui::NotificationKind::error);
  ASSERT_EQ(center.toasts().size(), 1u);
  auto toast = center.toasts().front();
  EXPECT_EQ(toast->count, 2);
  pass();
  EXPECT_EQ(toast->title_item->display_label(), "Error  \u00d72");

  ui.move_mouse(toast->window->state().rect.center());
  for (int i = 0; i < 20; ++i) pass(0.5);  // ten seconds under the pointer
  EXPECT_EQ(toast->state, gui::ToastState::shown);
  ui.move_mouse({5, 5});
  for (int i = 0; i < 100; ++i) pass(0.1);
  EXPECT_TRUE(center.toasts().empty());
  EXPECT_FALSE(ui.find(toast->window->label()));
}

TEST_F(ToastTest, RightClickCopiesTheText) {
  center.show("Warning", "check the proxy", gui::NotificationKind::warning);
  for (int i = 0; i < 30; ++i) pass();
  auto toast = center.toasts().front();
  ui.click(toast->window->state().rect.center(), gui::MouseButton::right);
  pass();
  EXPECT_EQ(copied, "Warning: check the proxy");
  EXPECT_EQ(toast->title_item->display_label(), "Copied to clipboard");
  for (int i = 0; i < 15; ++i) pass(0.1);
  EXPECT_EQ(toast->title_item->display_label(), "Warning");
}

// A message holding a path longer than the window is wide wraps inside the toast's width:
// every toast stays whole on screen, its close button included, and none covers another.
TEST_F(ToastTest, LongPathsWrapInsideTheToastAndTheStackDoesNotOverlap) {
  const std::string path =
      "/home/engineer/recordings/" + std::string(90, 'x') + "_station_alpha_2024-03-04.csv";
  for (int i = 0; i < 5; ++i)
    center.show("Warning", path + std::to_string(i) + ": some values were converted to null",
                gui::NotificationKind::warning);
  for (int i = 0; i < 60; ++i) pass();
  const auto toasts = center.toasts();
  ASSERT_EQ(toasts.size(), 5u);
  const float right_edge = ui.viewport().size().x - gui::ToastLayout::margin_right;
  for (std::size_t i = 0; i < toasts.size(); ++i) {
    const gui::Rect rect = toasts[i]->window->state().rect;
    EXPECT_NEAR(rect.width(), gui::ToastLayout::width, 1) << i;
    EXPECT_NEAR(rect.max.x, right_edge, 1) << i;
    EXPECT_LE(toasts[i]->close_button->state().rect.max.x, right_edge) << i;
    if (i > 0) {  // the older one lies below
      EXPECT_GE(toasts[i - 1]->window->state().rect.min.y, rect.max.y) << i;
    }
  }
  ui.save_screenshot("toasts_with_long_paths");
}

// Messages faster than frames (eighteen between two slow frames, as a busy tab can take):
// toasts still come on screen, at most five coming in or shown, and once five are there the
// rest fold into the newest, which counts them.
TEST_F(ToastTest, AFloodOfMessagesFoldsIntoTheNewestToastWhichCountsThem) {
  int posted = 0;
  int frames_showing_any = 0;
  for (int frame = 0; frame < 12; ++frame) {
    for (int i = 0; i < 18; ++i)
      center.show("Info", "message " + std::to_string(posted++), gui::NotificationKind::info);
    pass(0.3);
    int drawn = 0, coming_in_or_shown = 0;
    for (const auto& t : center.toasts()) {
      if (t->window && t->window->state().visible && t->window->state().rect.min.x >= 0 &&
          t->alpha > 0)
        ++drawn;
      if (t->state == gui::ToastState::entering || t->state == gui::ToastState::shown)
        ++coming_in_or_shown;
    }
    EXPECT_LE(coming_in_or_shown, gui::ToastLayout::max_visible) << frame;
    if (drawn > 0) ++frames_showing_any;
  }
  EXPECT_GE(frames_showing_any, 6);
  for (int i = 0; i < 10; ++i) pass(0.05);
  std::vector<std::string> shown;
  int counted = 0;
  for (const auto& t : center.toasts())
    if (t->state == gui::ToastState::shown) {
      shown.push_back(t->message);
      counted += t->count;
    }
  EXPECT_EQ(shown, (std::vector<std::string>{"message 0", "message 1", "message 2", "message 3",
                                             "message 4"}));
  EXPECT_EQ(counted, posted) << "every message shown or counted";
}

class ContextMenuTest : public ui_test::UiTest {
 protected:
  ContextMenuTest() {
    gui::popup_registry().set_host(ui.root());
    gui::popup_registry().viewport_size = [this] { return ui.viewport().size(); };
    ui.move_mouse({100, 100});
  }
};

TEST_F(ContextMenuTest, EveryEntryKindIsBuiltAndAPlainEntryClosesTheMenuFirst) {
  bool clicked = false;
  bool menu_gone = false;
  std::shared_ptr<gui::Popup> popup;
  gui::ContextMenuItem rename;
  rename.kind = gui::ContextMenuItem::Kind::rename;
  rename.label = "Rename";
  rename.rename_value = "old";
  gui::ContextMenuItem number;
  number.kind = gui::ContextMenuItem::Kind::input_number;
  number.label = "Scale";
  gui::ContextMenuItem when;
  when.kind = gui::ContextMenuItem::Kind::input_datetime;
  popup = gui::show_context_menu({
      gui::ContextMenuItem::entry(
          "Plot",
          [&] {
            clicked = true;
            menu_gone = !popup->parent();
          },
          "Ctrl+P"),
      gui::ContextMenuItem::separator("A header that is far too long to be shown whole"),
      rename,
      number,
      when,
      gui::ContextMenuItem::submenu("More", {gui::ContextMenuItem::entry("Deep", [] {})}),
  });
  ui.frame(3);
  ASSERT_TRUE(popup->is_open());
  EXPECT_TRUE(ui.find("A header that is...o be shown whole"));
  for (const char* label : {"Plot", "Rename", "Scale", "More", "##datetime", "##number"})
    EXPECT_TRUE(ui.find(label)) << label;
  ui.click(*ui.find("Plot"));
  ui.frame();
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(menu_gone);
}

TEST_F(ContextMenuTest, RenameCommitsOnEnterAndEscapeReverts) {
  std::vector<std::string> renamed;
  gui::ContextMenuItem rename;
  rename.kind = gui::ContextMenuItem::Kind::rename;
  rename.label = "Rename";
  rename.rename_value = "old";
  rename.rename_callback = [&](const std::string& name) { renamed.push_back(name); };
  auto popup = gui::show_context_menu({rename});
  ui.frame(3);
  ui.click(*ui.find("Rename"));
  ui.frame(2);
  auto field = ui.find_as<gui::InputText>("##rename");
  ASSERT_TRUE(field->show());
  ui.type_text("abandoned");
  ui.press_key(GLFW_KEY_ESCAPE);
  ui.frame(2);
  EXPECT_FALSE(field->show());
  EXPECT_TRUE(ui.find("Rename")->show());
  EXPECT_TRUE(renamed.empty());

  ui.click(*ui.find("Rename"));
  ui.frame(2);
  EXPECT_EQ(field->value, "old");
  ui.type_text("  new name ");
  ui.press_key(GLFW_KEY_ENTER);
  ui.frame(2);
  EXPECT_THAT(renamed, ElementsAre("new name"));
  EXPECT_FALSE(popup->parent());
}

TEST_F(ContextMenuTest, NumberEditorCommitsOncePerGesture) {
  std::vector<double> inputs;
  std::vector<std::pair<double, double>> commits;
  gui::ContextMenuItem number;
  number.kind = gui::ContextMenuItem::Kind::input_number;
  number.label = "Scale";
  number.value = 1.0;
  number.speed = 0.1;
  number.input_callback = [&](double v) { inputs.push_back(v); };
  number.commit_callback = [&](double before, double after) {
    commits.emplace_back(before, after);
  };
  gui::show_context_menu({number});
  ui.frame(3);
  auto slider = ui.find("##number");
  const ImVec2 start = slider->state().rect.center();
  ui.drag(start, {start.x + 40, start.y});
  ui.frame(2);
  EXPECT_GT(inputs.size(), 1u);
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].first, 1.0);
  EXPECT_GT(commits[0].second, 1.0);
  EXPECT_EQ(commits[0].second, inputs.back());
}

TEST_F(ContextMenuTest, DateTimeEditorRevertsInvalidInput) {
  std::vector<double> inputs;
  gui::ContextMenuItem when;
  when.kind = gui::ContextMenuItem::Kind::input_datetime;
  when.value = 1704467220;  // 2024-01-05 15:07:00 UTC
  when.input_callback = [&](double v) { inputs.push_back(v); };
  gui::show_context_menu({when});
  ui.frame(3);
  auto field = ui.find_as<gui::InputText>("##datetime");
  EXPECT_EQ(field->value, "2024-01-05 03:07:00.000000");
  ui.click(*field);
  ui.frame();
  ui.press_key(GLFW_KEY_END);
  for (int i = 0; i < 40; ++i) ui.press_key(GLFW_KEY_BACKSPACE);
  ui.type_text("2024-01-05 13:07");
  ui.press_key(GLFW_KEY_ENTER);
  ui.frame(2);
  EXPECT_TRUE(inputs.empty());
  EXPECT_EQ(field->value, "2024-01-05 03:07:00.000000");

  ui.click(*field);
  ui.frame();
  ui.press_key(GLFW_KEY_END);
  for (int i = 0; i < 40; ++i) ui.press_key(GLFW_KEY_BACKSPACE);
  ui.type_text("2024-01-05 4:07");
  ui.press_key(GLFW_KEY_ENTER);
  ui.frame(2);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0], 1704467220.0 + 3600);
}

TEST_F(ContextMenuTest, ConfirmAndTextEditDialogs) {
  bool confirmed = false;
  gui::show_confirm_dialog("Close Plot", "Close this plot?", [&] { confirmed = true; });
  ui.frame(3);
  ui.click(*ui.find("Close"));
  ui.frame(2);
  EXPECT_TRUE(confirmed);
  EXPECT_FALSE(ui.find("Close Plot"));

  std::string text;
  gui::show_text_edit_dialog("Title", "abc", [&](const std::string& value) { text = value; });
  ui.frame(3);
  ui.press_key(GLFW_KEY_END);  // the focused field starts with its text selected
  ui.type_text("d");
  ui.press_key(GLFW_KEY_ENTER);
  ui.frame(2);
  EXPECT_EQ(text, "abcd");
  EXPECT_FALSE(ui.find("Title"));
}

TEST_F(ContextMenuTest, NotificationConfirmDialogHasFixedSizeAndRunsItsActionOnce) {
  int confirmed = 0;
  bool fail = true;
  gui::notifications::show_confirm_dialog("Remove Data", "Remove all data?", [&] {
    ++confirmed;
    if (fail) throw std::runtime_error("not now");
  });
  ui.frame(3);
  auto window = ui.find_as<gui::Window>("Remove Data");
  ASSERT_TRUE(window);
  const ImVec2 viewport = ui.viewport().size();
  const gui::Rect rect = window->state().rect;
  EXPECT_FLOAT_EQ(rect.width(), 400);
  EXPECT_FLOAT_EQ(rect.height(), 80);
  EXPECT_NEAR(rect.min.x, (viewport.x - 400) / 2, 1);
  EXPECT_NEAR(rect.min.y, (viewport.y - 80) / 2, 1);
  auto cancel = ui.find("Cancel");
  auto confirm = ui.find("Confirm");
  ASSERT_TRUE(cancel && confirm);
  EXPECT_LT(cancel->state().rect.min.x, confirm->state().rect.min.x);
  EXPECT_NEAR(confirm->state().rect.max.x, rect.max.x - ImGui::GetStyle().WindowPadding.x, 1)
      << "packed right";

  ui.press_key(GLFW_KEY_ENTER);  // no keys
  ui.press_key(GLFW_KEY_ESCAPE);
  ui.frame(2);
  EXPECT_EQ(confirmed, 0);
  ASSERT_TRUE(ui.find("Remove Data"));

  ui.click(*confirm);  // the action fails: the dialog stays
  ui.frame(2);
  EXPECT_EQ(confirmed, 1);
  ASSERT_TRUE(ui.find("Remove Data"));
  fail = false;
  ui.click(*ui.find("Confirm"));
  ui.frame(2);
  EXPECT_EQ(confirmed, 2);
  EXPECT_FALSE(ui.find("Remove Data"));

  gui::notifications::show_confirm_dialog(
      "Keep", "Keep it?", [&] { ++confirmed; }, "Yes", "No");
  ui.frame(3);
  ui.click(*ui.find("No"));
  ui.frame(2);
  EXPECT_EQ(confirmed, 2);
  EXPECT_FALSE(ui.find("Keep"));

  gui::notifications::show_confirm_dialog("Long", std::string(300, 'w') + " remove?", [] {});
  ui.frame(3);
  ASSERT_TRUE(ui.find("Long"));
  EXPECT_FLOAT_EQ(ui.find("Long")->state().rect.height(), 80)
      << "a long message does not grow the window";
}

}  // namespace
}  // namespace trazzo::app
