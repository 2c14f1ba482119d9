// File > "Open Data Files..." and "Save Workspace As..." through the program's own file
// dialogs: browsing, the file type filters, choosing several files, the chosen files reaching
// the loading queue, and saving under a typed name with the question before replacing a file.

#include <chrono>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/main_window.hpp"
#include "app/workspace_commands.hpp"
#include "core/scope_guard.hpp"
#include "core/workspace_state.hpp"
#include "gui/appearance.hpp"
#include "gui/file_dialog_window.hpp"
#include "gui/menu.hpp"
#include "gui/popups.hpp"
#include "loaders/loading_queue.hpp"
#include "sidebar/services.hpp"
#include "support/temp_home.hpp"
#include "ui/harness/harness.hpp"

namespace trazzo::app {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

std::vector<std::string> listed(gui::Item& list) {
  std::vector<std::string> names;
  for (const auto& child : list.children()) names.emplace_back(child->display_label());
  return names;
}

class OpenDataFilesTest : public ui_test::UiTest {
 protected:
  OpenDataFilesTest() {
    documents_ = home_.path() / "Documents";
    std::filesystem::create_directories(documents_ / "sub folder");
    for (const char* name : {"b b.csv", "a.csv", "notes.txt", "Upper.CSV", "sub folder/inner.csv"})
      test::write_file(documents_ / name, "t,x\n0,1\n");

    gui::popup_registry().set_host(ui.root());
    gui::popup_registry().viewport_size = [this] { return ui.viewport().size(); };
    window_ = create_main_ui(ui.context(), appearance_);
    core::workspace_state().reset_new();
    ui.frame(3);
  }

  static void run_callback(gui::Item& item) {
    for (const auto& fn : item.hooks.callback.fns()) fn(item);
  }
  std::shared_ptr<gui::Item> dialog() { return ui.find("Select File(s) to Open"); }
  std::shared_ptr<gui::Item> entries() { return ui.find("##entries"); }
  void open_dialog_from_the_menu() {
    run_callback(*ui.find("Open Data Files..."));
    ASSERT_TRUE(ui.frames_until([&] { return dialog() != nullptr; }));
    ui.frame(2);
  }
  void ctrl_click(const std::string& row) {
    ui.key_down(GLFW_KEY_LEFT_CONTROL);
    ui.frame();
    ui.click(*ui.find(row));
    ui.frame(2);
    ui.key_up(GLFW_KEY_LEFT_CONTROL);
    ui.frame();
  }
  std::vector<std::filesystem::path> loaded() {
    std::lock_guard lock(mutex_);
    return loaded_;
  }

  test::TempFolder home_;
  // The home folder as the program reads it on every platform (HOME is rarely set on Windows).
  test::ScopedHomeFolder home_folder_{home_.path()};
  std::filesystem::path documents_;
  gui::Appearance appearance_;
  std::shared_ptr<gui::Window> window_;
  std::mutex mutex_;
  std::vector<std::filesystem::path> loaded_;
  // The chosen files are only listed, through the program's own dialog; the services the main
  // window fills end with the test.
  core::ScopedOverride<sidebar::SidebarServices> sidebar_{
      core::app().services<sidebar::SidebarServices>()};
  core::ScopedOverride<loaders::OpenServices> open_{
      core::app().services<loaders::OpenServices>(),
      loaders::OpenServices{.load_file = [this](const std::filesystem::path& path,
                                                const loaders::AskTimeColumn&,
                                                const loaders::TimeFallback&) -> data::LoadResult {
        std::lock_guard lock(mutex_);
        loaded_.push_back(path);
        throw std::invalid_argument("not loaded in this test");
      }}};
  core::ScopedOverride<ShellServices> shell_{
      core::app().services<ShellServices>(),
      ShellServices{.file_dialog = std::make_shared<gui::InProgramFileDialog>()}};
};

TEST_F(OpenDataFilesTest, TwoFilesChosenWithCtrlClickReachTheLoadingQueueInListOrder) {
  open_dialog_from_the_menu();
  EXPECT_EQ(ui.find_as<gui::InputText>("##folder")->value, documents_.string())
      << "starts in ~/Documents";
  EXPECT_EQ(ui.find_as<gui::Combo>("##file_filter")->value, "All supported files");
  EXPECT_THAT(
      ui.find_as<gui::Combo>("##file_filter")->choices,
      ElementsAre("All supported files", "CSV files", "EnergyPlus weather files", "CURVO files",
                  "Excel files", "Parquet files", "Ventrix files", "PSS/E files",
                  "Blackbox RTS files", "SMA files", "Trazzo Workspace", "All Files"));
  EXPECT_THAT(listed(*entries()), ElementsAre("sub folder/", "a.csv", "b b.csv", "Upper.CSV"));
  EXPECT_FALSE(ui.find("Open")->enabled());

  ui.click(*ui.find("b b.csv"));
  ui.frame(2);
  ctrl_click("a.csv");
  EXPECT_TRUE(ui.find_as<gui::Selectable>("a.csv")->value);
  EXPECT_TRUE(ui.find_as<gui::Selectable>("b b.csv")->value);
  EXPECT_FALSE(ui.find_as<gui::Selectable>("Upper.CSV")->value);
  ASSERT_TRUE(ui.find("Open")->enabled());
  ui.click(*ui.find("Open"));

  ASSERT_TRUE(ui.frames_until([&] { return loaded().size() == 2; }));
  EXPECT_THAT(loaded(), ElementsAre(documents_ / "a.csv", documents_ / "b b.csv"));
  EXPECT_EQ(dialog(), nullptr);
}

// A system dialog that answers each request with the next of the files it was given.
class ChoosingDialog : public platform::FileDialog {
 public:
  explicit ChoosingDialog(std::vector<std::filesystem::path> answers)
      : answers_(std::move(answers)) {}
  void open_files(const platform::OpenFilesRequest& request, platform::FilesChosen done) override {
    asked_in.push_back(request.default_location);
    done({answers_.at(asked_in.size() - 1)});
  }
  void save_file(const platform::SaveFileRequest&, platform::FilesChosen done) override {
    done({});
  }
  std::vector<std::string> asked_in;

 private:
  std::vector<std::filesystem::path> answers_;
};

// Each Open starts in the folder the files were last chosen from, not the first.
TEST_F(OpenDataFilesTest, TheDialogStartsInTheFolderFilesWereLastChosenFrom) {
  const auto sub_folder = documents_ / "sub folder";
  auto chooser = std::make_shared<ChoosingDialog>(std::vector<std::filesystem::path>{
      sub_folder / "inner.csv", documents_ / "a.csv", documents_ / "b b.csv"});
  core::app().services<ShellServices>().file_dialog = chooser;
  for (std::size_t opened = 1; opened <= 3; ++opened) {
    run_callback(*ui.find("Open Data Files..."));
    ASSERT_TRUE(ui.frames_until([&] { return loaded().size() == opened; }));
  }
  EXPECT_THAT(chooser->asked_in,
              ElementsAre("~/Documents", sub_folder.string(), documents_.string()));
}

TEST_F(OpenDataFilesTest, FilesChosenInTwoFoldersAreKeptAndTheDialogSaysSo) {
  open_dialog_from_the_menu();
  ui.click(*ui.find("b b.csv"));
  ui.frame(2);
  ui.click(*ui.find("sub folder/"));
  ui.frame(30);  // longer than a double click: the next click on that place is a click of its own
  ctrl_click("inner.csv");
  EXPECT_NE(ui.find("2 files chosen, 1 in other folders"), nullptr);

  ui.click(*ui.find("Up##parent_folder"));
  ui.frame(2);
  EXPECT_TRUE(ui.find_as<gui::Selectable>("b b.csv")->value) << "the first pick is still held";
  EXPECT_NE(ui.find("2 files chosen, 1 in other folders"), nullptr);
  ctrl_click("a.csv");
  ui.click(*ui.find("Open"));

  ASSERT_TRUE(ui.frames_until([&] { return loaded().size() == 3; }));
  EXPECT_THAT(loaded(), ElementsAre(documents_ / "a.csv", documents_ / "b b.csv",
                                    documents_ / "sub folder" / "inner.csv"));
}

// A double click on a folder enters it and no further: its second press lands on the first row
// of the folder's list, which it neither picks (the picks made before stay) nor opens.
TEST_F(OpenDataFilesTest, ADoubleClickEntersAFolderAndKeepsThePicksMadeBefore) {
  struct Case {
    const char* what;
    bool folder_inside;         // the folder entered lists a folder first
    const char* picked_inside;  // a file picked in the folder before going up, or none
    std::vector<std::filesystem::path> opened;
  };
  const Case cases[] = {
      {"a file of the parent folder picked", false, nullptr, {documents_ / "b b.csv"}},
      {"a file of the folder picked, then up",
       true,
       "inner.csv",
       {documents_ / "sub folder" / "inner.csv", documents_ / "b b.csv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(documents_ / "sub folder" / "deeper");
    if (c.folder_inside) std::filesystem::create_directories(documents_ / "sub folder" / "deeper");
    {
      std::lock_guard lock(mutex_);
      loaded_.clear();
    }
    open_dialog_from_the_menu();
    if (c.picked_inside) {
      ui.click(*ui.find("sub folder/"));
      ui.frame(30);  // longer than a double click
      ctrl_click(c.picked_inside);
      ui.click(*ui.find("Up##parent_folder"));
      ui.frame(2);
    }
    ctrl_click("b b.csv");
    ui.frame(30);
    const ImVec2 folder_row = ui.find("sub folder/")->state().rect.center();
    ui.click(folder_row);
    ui.click(folder_row);
    ui.frame(2);
    EXPECT_EQ(ui.find_as<gui::InputText>("##folder")->value, (documents_ / "sub folder").string());
    const auto row = ui.find_as<gui::Selectable>("inner.csv");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value, c.picked_inside != nullptr);
    EXPECT_NE(ui.find(c.picked_inside ? "2 files chosen, 1 in other folders"
                                      : "1 file chosen, 1 in other folders"),
              nullptr);
    ui.click(*ui.find("Open"));
    ASSERT_TRUE(ui.frames_until([&] { return loaded().size() == c.opened.size(); }));
    EXPECT_EQ(loaded(), c.opened);
    ASSERT_TRUE(ui.frames_until([&] { return dialog() == nullptr; }));
  }
}

TEST_F(OpenDataFilesTest, FiltersFoldersAndThePathFieldChangeWhatIsListed) {
  open_dialog_from_the_menu();
  auto filter = ui.find_as<gui::Combo>("##file_filter");
  filter->value = "All Files";
  run_callback(*filter);
  ui.frame();
  EXPECT_THAT(listed(*entries()),
              ElementsAre("sub folder/", "a.csv", "b b.csv", "notes.txt", "Upper.CSV"));

  ui.click(*ui.find("sub folder/"));
  ui.frame(2);
  EXPECT_THAT(listed(*entries()), ElementsAre("inner.csv"));
  EXPECT_EQ(ui.find_as<gui::InputText>("##folder")->value, (documents_ / "sub folder").string());

  ui.click(*ui.find("Up##parent_folder"));
  ui.frame(2);
  EXPECT_EQ(ui.find_as<gui::InputText>("##folder")->value, documents_.string());

  auto field = ui.find_as<gui::InputText>("##folder");
  field->value = "/no/such/folder";
  run_callback(*field);
  ui.frame();
  EXPECT_NE(ui.find("No such folder or file: /no/such/folder"), nullptr);

  // A file typed into the path field is chosen as it stands.
  field->value = (documents_ / "notes.txt").string();
  run_callback(*field);
  ASSERT_TRUE(ui.frames_until([&] { return loaded().size() == 1; }));
  EXPECT_THAT(loaded(), ElementsAre(documents_ / "notes.txt"));
}

TEST_F(OpenDataFilesTest, DoubleClickOpensAFileAndTheNextDialogStartsInItsFolder) {
  test::write_file(documents_ / "sub folder" / "run.curvo", "x");
  open_dialog_from_the_menu();
  ui.click(*ui.find("sub folder/"));
  ui.frame(2);
  EXPECT_THAT(listed(*entries()), ElementsAre("inner.csv", "run.curvo"))
      << "result files are supported";
  ui.frame(30);  // longer than a double click: the folder's click is over
  const auto row = ui.find("inner.csv");
  ui.click(*row);
  ui.click(*row);
  ASSERT_TRUE(ui.frames_until([&] { return loaded().size() == 1; }));
  EXPECT_THAT(loaded(), ElementsAre(documents_ / "sub folder" / "inner.csv"));
  ASSERT_TRUE(ui.frames_until([&] { return dialog() == nullptr; }));

  open_dialog_from_the_menu();
  EXPECT_EQ(ui.find_as<gui::InputText>("##folder")->value, (documents_ / "sub folder").string());
}

TEST_F(OpenDataFilesTest, ATypedPathAndEnterGoToTheFolderOrOpenTheFile) {
  open_dialog_from_the_menu();
  auto field = ui.find_as<gui::InputText>("##folder");
  const auto type_into_field = [&](const std::string& text) {
    ui.click(*field);
    ui.tap_keys({GLFW_KEY_LEFT_CONTROL, GLFW_KEY_A});  // as quick as a script types it
    ui.frame();
    ui.tap_key(GLFW_KEY_DELETE);
    ui.type_text(text);
    ui.tap_key(GLFW_KEY_ENTER);
    ui.frame(2);
  };
  type_into_field("sub folder");
  EXPECT_THAT(listed(*entries()), ElementsAre("inner.csv"));
  EXPECT_EQ(field->value, (documents_ / "sub folder").string());
  type_into_field((documents_ / "a.csv").string());
  ASSERT_TRUE(ui.frames_until([&] { return loaded().size() == 1; }));
  EXPECT_THAT(loaded(), ElementsAre(documents_ / "a.csv"));
}

TEST_F(OpenDataFilesTest, CancelEscapeAndTheCloseButtonChooseNothing) {
  for (int way = 0; way < 3; ++way) {
    open_dialog_from_the_menu();
    ui.click(*ui.find("a.csv"));
    ui.frame(2);
    if (way == 0) {
      ui.click(*ui.find("Cancel"));
    } else if (way == 1) {
      ui.press_key(GLFW_KEY_ESCAPE);
    } else {
      auto window = ui.find("Select File(s) to Open");
      for (const auto& fn : window->hooks.close.fns()) fn(*window);
    }
    ASSERT_TRUE(ui.frames_until([&] { return dialog() == nullptr; })) << way;
  }
  ui.frame(20);
  EXPECT_TRUE(loaded().empty());
  EXPECT_FALSE(core::workspace_state().dirty());
}

class SaveWorkspaceAsTest : public OpenDataFilesTest {
 protected:
  std::shared_ptr<gui::Item> save_dialog() { return ui.find("Save Workspace As"); }
  void open_save_as_from_the_menu() {
    run_callback(*ui.find("Save Workspace As..."));
    ASSERT_TRUE(ui.frames_until([&] { return save_dialog() != nullptr; }));
    ui.frame(2);
  }
  void save_under(const std::string& name) {
    auto field = ui.find_as<gui::InputText>("##file_name");
    field->value = name;
    ui.click(*ui.find("Save"));
    ui.frame(2);
  }
  std::shared_ptr<gui::Item> replace_question() {
    if (!ui.frames_until([&] { return ui.find("Replace File") != nullptr; })) return nullptr;
    ui.frame(2);
    return ui.find("Replace File");
  }
  bool saved_to(const std::filesystem::path& path) {
    const bool done = ui.frames_until([&] {
      return !operation_running() && core::workspace_state().path() == std::optional(path);
    });
    join_worker();
    return done;
  }
};

TEST_F(SaveWorkspaceAsTest, ATypedNameGetsTheWorkspaceExtensionAndBecomesTheWorkspacesFile) {
  test::write_file(documents_ / "old.trazzo", "old");
  open_save_as_from_the_menu();
  EXPECT_EQ(ui.find_as<gui::InputText>("##folder")->value, documents_.string());
  EXPECT_EQ(ui.find_as<gui::InputText>("##file_name")->value, "workspace.trazzo");
  EXPECT_EQ(ui.find_as<gui::Combo>("##file_filter")->value, "Trazzo Workspace (*.trazzo)");
  EXPECT_THAT(listed(*entries()), ElementsAre("sub folder/", "old.trazzo"));

  save_under("plan");
  ASSERT_TRUE(saved_to(documents_ / "plan.trazzo"));
  EXPECT_EQ(save_dialog(), nullptr);
  EXPECT_TRUE(std::filesystem::file_size(documents_ / "plan.trazzo") > 0);

  // The next Save As proposes the workspace's own file.
  open_save_as_from_the_menu();
  EXPECT_EQ(ui.find_as<gui::InputText>("##file_name")->value, "plan.trazzo");
  ui.click(*ui.find("Cancel"));
  ASSERT_TRUE(ui.frames_until([&] { return save_dialog() == nullptr; }));
}

// A busy loop takes the whole chord and its release before the next frame: the shortcut runs
// after Shift is up again and still opens Save As, leaving the open workspace's file alone.
TEST_F(SaveWorkspaceAsTest, CtrlShiftSReleasedBeforeItsShortcutRunsStillOpensSaveAs) {
  open_save_as_from_the_menu();
  save_under("plan");
  ASSERT_TRUE(saved_to(documents_ / "plan.trazzo"));
  const std::string saved = test::read_file(documents_ / "plan.trazzo");
  const auto modified = std::filesystem::last_write_time(documents_ / "plan.trazzo");

  ui.tap_keys({GLFW_KEY_LEFT_CONTROL, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_S});
  EXPECT_FALSE(gui::current_modifiers().shift()) << "the frame after the chord holds no Shift";
  ASSERT_TRUE(ui.frames_until([&] { return save_dialog() != nullptr; }))
      << "Ctrl+Shift+S opens Save As";
  ui.frame(2);
  ui.save_screenshot("save_as_after_a_tapped_ctrl_shift_s");
  EXPECT_FALSE(operation_running()) << "nothing is saved over the open workspace";
  EXPECT_EQ(std::filesystem::last_write_time(documents_ / "plan.trazzo"), modified);
  EXPECT_EQ(test::read_file(documents_ / "plan.trazzo"), saved);
  ui.click(*ui.find("Cancel"));
  ASSERT_TRUE(ui.frames_until([&] { return save_dialog() == nullptr; }));

  // Ctrl+S tapped the same way still saves over the open file.
  ui.tap_keys({GLFW_KEY_LEFT_CONTROL, GLFW_KEY_S});
  EXPECT_TRUE(ui.frames_until([&] {
    return std::filesystem::last_write_time(documents_ / "plan.trazzo") != modified;
  })) << "Ctrl+S saves over the open file";
  ASSERT_TRUE(saved_to(documents_ / "plan.trazzo"));
  EXPECT_EQ(save_dialog(), nullptr);
}

TEST_F(SaveWorkspaceAsTest, AnExistingFileIsReplacedOnlyAfterTheUserSaysSo) {
  test::write_file(documents_ / "old.trazzo", "old");
  open_save_as_from_the_menu();
  ui.click(*ui.find("old.trazzo"));
  ui.frame(2);
  EXPECT_EQ(ui.find_as<gui::InputText>("##file_name")->value, "old.trazzo")
      << "a click names the file";

  ui.click(*ui.find("Save"));
  auto question = replace_question();
  ASSERT_NE(question, nullptr);
  EXPECT_NE(question->find("\"old.trazzo\" already exists. Do you want to replace it?"), nullptr);
  ui.click(*question->find("Cancel"));
  ui.frame(5);
  EXPECT_EQ(ui.find("Replace File"), nullptr);
  ASSERT_NE(save_dialog(), nullptr) << "declining keeps the save dialog open";
  EXPECT_FALSE(operation_running());
  EXPECT_EQ(test::read_file(documents_ / "old.trazzo"), "old");

  save_under("old");  // the extension is added before the question
  ASSERT_NE(replace_question(), nullptr);
  ui.click(*ui.find("Replace"));
  ASSERT_TRUE(saved_to(documents_ / "old.trazzo"));
  EXPECT_EQ(save_dialog(), nullptr);
  EXPECT_NE(test::read_file(documents_ / "old.trazzo"), "old");
}

// A native dialog answers with the name as typed; it asked about that name only.
class TypedNameDialog : public platform::FileDialog {
 public:
  explicit TypedNameDialog(std::filesystem::path answer) : answer_(std::move(answer)) {}
  void open_files(const platform::OpenFilesRequest&, platform::FilesChosen done) override {
    done({});
  }
  void save_file(const platform::SaveFileRequest&, platform::FilesChosen done) override {
    done({answer_});
  }

 private:
  std::filesystem::path answer_;
};

TEST_F(SaveWorkspaceAsTest, ANativeAnswerWhoseExtensionNamesAnExistingFileIsAskedAboutFirst) {
  test::write_file(documents_ / "old.trazzo", "old");
  core::app().services<ShellServices>().file_dialog =
      std::make_shared<TypedNameDialog>(documents_ / "old");
  run_callback(*ui.find("Save Workspace As..."));
  auto question = replace_question();
  ASSERT_NE(question, nullptr);
  ui.click(*question->find("Cancel"));
  ui.frame(5);
  EXPECT_FALSE(operation_running());
  EXPECT_EQ(test::read_file(documents_ / "old.trazzo"), "old");

  run_callback(*ui.find("Save Workspace As..."));
  ASSERT_NE(replace_question(), nullptr);
  ui.click(*ui.find("Replace"));
  ASSERT_TRUE(saved_to(documents_ / "old.trazzo"));
  EXPECT_NE(test::read_file(documents_ / "old.trazzo"), "old");
}

TEST_F(SaveWorkspaceAsTest, CancellingSavesNothing) {
  open_save_as_from_the_menu();
  ui.press_key(GLFW_KEY_ESCAPE);
  ASSERT_TRUE(ui.frames_until([&] { return save_dialog() == nullptr; }));
  ui.frame(10);
  EXPECT_FALSE(operation_running());
  EXPECT_EQ(core::workspace_state().path(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(documents_ / "workspace.trazzo"));
}

}  // namespace
}  // namespace trazzo::app
