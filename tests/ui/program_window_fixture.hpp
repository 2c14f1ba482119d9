#pragma once
// A test with the program's window in the test window as the program wires it (the main window,
// its toasts and live services), in a temporary home folder, and the steps a user takes to open
// data files and plot them: a menu entry, the program's own file dialog, a file's row opened to
// show its channels, a channel dragged onto a cell. A test class calls show_program_window()
// from its constructor once its own set-up is done.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "addons/runner.hpp"
#include "app/frame_hooks.hpp"
#include "app/main_window.hpp"
#include "app/program_wiring.hpp"
#include "app/workspace_commands.hpp"
#include "core/scope_guard.hpp"
#include "core/workspace_state.hpp"
#include "gui/appearance.hpp"
#include "gui/file_dialog_window.hpp"
#include "gui/fonts.hpp"
#include "gui/menu.hpp"
#include "gui/popups.hpp"
#include "gui/toasts.hpp"
#include "gui/widgets.hpp"
#include "live/live_source.hpp"
#include "live/ui/services.hpp"
#include "plotting/drops/progress_popup.hpp"
#include "plotting/live/live_lines.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"
#include "support/temp_home.hpp"
#include "ui/harness/harness.hpp"

namespace trazzo::ui_test {

class ProgramWindowTest : public UiTest {
 protected:
  using PlotCell = plotting::PlotCell;
  ~ProgramWindowTest() override {
    app::shut_down_program();
    live::set_live_services({});
  }
  void show_program_window(const app::ProgramStart& start = {}) {
    ui.viewport().set_size({1400, 900});
    gui::add_default_font(ui.viewport());
    ui.viewport().theme = appearance.main_theme();
    gui::popup_registry().set_host(ui.root());
    gui::popup_registry().viewport_size = [this] { return ui.viewport().size(); };
    program_hooks = ui.viewport().frame_hooks().attach(app::program_frame_hooks(ui.viewport()));
    window = app::wire_program_window(ui.context(), appearance, start);
    core::workspace_state().reset_new();
    ui.frame(3);
  }

  // `name` > `entry`, as the user opens the menu and clicks the entry.
  void menu(const char* name, const char* entry) {
    auto m = ui.find_as<gui::Menu>(name);
    ASSERT_TRUE(m) << name;
    ui.click(*m);
    ASSERT_TRUE(ui.frames_until([&] { return ui.find(entry) && ui.find(entry)->state().visible; },
                                5, entry));
    ui.click(*ui.find(entry));
    ui.frame(2);
  }
  std::shared_ptr<gui::Window> window_titled(std::string_view title) {
    for (const auto& child : ui.root().children())
      if (auto found = std::dynamic_pointer_cast<gui::Window>(child);
          found && found->display_label() == title && found->state().visible)
        return found;
    return nullptr;
  }
  std::shared_ptr<gui::Window> await_window(std::string_view title) {
    std::shared_ptr<gui::Window> found;
    EXPECT_TRUE(
        ui.frames_until([&] { return (found = window_titled(title)) != nullptr; }, 10, title));
    ui.frame(2);
    return found;
  }
  // Types `text` into a field of `dialog` as the user does: a click, select all, the text.
  void type_into(gui::Window& dialog, const char* field, const std::string& text,
                 bool enter = false) {
    auto input = dialog.find(field);
    ASSERT_TRUE(input) << field;
    ui.click(*input);
    ui.tap_keys({GLFW_KEY_LEFT_CONTROL, GLFW_KEY_A});
    ui.frame();
    ui.tap_key(GLFW_KEY_DELETE);
    ui.type_text(text);
    if (enter) ui.tap_key(GLFW_KEY_ENTER);
    ui.frame(2);
  }

  // File > Open Data Files...: the dialog goes to the files' folder, and each file is chosen
  // by a click (the further ones with Ctrl held).
  void open_data_files(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    menu("File", "Open Data Files...");
    auto dialog = await_window("Select File(s) to Open");
    ASSERT_TRUE(dialog);
    type_into(*dialog, "##folder", folder.string(), true);
    ASSERT_EQ(dialog->find_as<gui::InputText>("##folder")->value, folder.string());
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto entry = dialog->find(names[i]);
      ASSERT_TRUE(entry) << names[i];
      if (i > 0) ui.key_down(GLFW_KEY_LEFT_CONTROL);
      ui.frame();
      ui.click(*entry);
      ui.frame(2);
      if (i > 0) ui.key_up(GLFW_KEY_LEFT_CONTROL);
      ui.frame();
    }
    ui.click(*dialog->find("Open"));
    ASSERT_TRUE(ui.frames_until([&] { return !window_titled("Select File(s) to Open"); }));
  }

  std::shared_ptr<sidebar::FileWidget> file_row(const std::string& name) {
    for (const auto& child : sidebar::selection().file_area()->children())
      if (auto row = std::dynamic_pointer_cast<sidebar::FileWidget>(child);
          row && row->display_label() == name)
        return row;
    return nullptr;
  }
  // The file's row once loaded, opened to show its channels.
  std::shared_ptr<sidebar::FileWidget> loaded(const std::string& name) {
    std::shared_ptr<sidebar::FileWidget> row;
    EXPECT_TRUE(ui.frames_until([&] { return (row = file_row(name)) != nullptr; }, 30, name));
    if (!row) return nullptr;
    ui.frame(2);
    if (!row->is_open()) ui.click({row->state().rect.min.x + 80, row->state().rect.center().y});
    EXPECT_TRUE(ui.frames_until([&] { return row->is_open() && !row->series_rows().empty(); }));
    ui.frame(2);
    return row;
  }
  std::shared_ptr<gui::Item> channel(const sidebar::FileWidget& file, const std::string& column) {
    for (const auto& row : file.series_rows())
      if (row->original_column_name() == column) return row;
    return nullptr;
  }

  std::shared_ptr<plotting::PlotTab> tab() {
    return plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  }
  PlotCell& cell(std::size_t i) { return *tab()->shown_cells()[i]; }
  static ImVec2 inside(const PlotCell& c, double fx, double fy) {
    const auto& area = c.layout()->plot_area;
    return {static_cast<float>(area.x0 + fx * (area.x1 - area.x0)),
            static_cast<float>(area.y0 + fy * (area.y1 - area.y0))};
  }
  // The row `source` of the sidebar dragged onto the middle of `target`, drawn there.
  void drag_onto(const gui::Item& source, PlotCell& target) {
    const std::size_t before = plotting::plot_lines(target).size();
    ui.drag(source.state().rect.center(), inside(target, 0.5, 0.5));
    ASSERT_TRUE(ui.frames_until([&] {
      return plotting::plot_lines(target).size() == before + 1 &&
             !ui.find(plotting::loading_series_title) &&
             !ui.find(plotting::applying_template_title);
    })) << source.display_label();
  }
  test::TempHome home;
  // This machine has no native file dialog the test could drive: the program's own answers.
  core::ScopedOverride<std::shared_ptr<platform::FileDialog>> dialog{
      core::app().services<app::ShellServices>().file_dialog,
      std::make_shared<gui::InProgramFileDialog>()};
  // The live rows' and lines' services the program installs end with the test.
  core::ScopedOverride<live::LiveUiServices> live_ui{core::app().services<live::LiveUiServices>()};
  core::ScopedOverride<plotting::live::LiveLinesServices> lines{
      core::app().services<plotting::live::LiveLinesServices>()};
  gui::Appearance appearance{gui::themes_folder()};
  gui::FrameHookList::Attachment program_hooks;
  std::shared_ptr<gui::Window> window;
};

}  // namespace trazzo::ui_test
