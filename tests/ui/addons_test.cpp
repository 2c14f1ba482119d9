// Add-ons run against the real main window: the example add-ons in tests/addons/examples check
// the API from the inside (a failed check ends the add-on with an error), the test checks what
// the program shows and logs, and drives forms, discovery, a file closed under an add-on's
// handle and quitting while add-ons run.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addons/runner.hpp"
#include "app/main_window.hpp"
#include "app/template_wiring.hpp"
#include "app/workspace_commands.hpp"
#include "commands/bus.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
#include "gui/menu.hpp"
#include "gui/toasts.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "loaders/loading_queue.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series_engine.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"
#include "templates/template_manager.hpp"
#include "tracefold/curvo_fixture.hpp"
#include "ui/main_window_fixture.hpp"
#include "workspace/serializer.hpp"

namespace trazzo::ui_test {
namespace {

const std::filesystem::path examples =
    std::filesystem::path(TRAZZO_SOURCE_DIR) / "tests" / "addons" / "examples";

class AddonsTest : public MainWindowTest {
 protected:
  test::ScopedPreferences preferences_{{"experimental_features_enabled", true}};
  AddonsTest()
      : observer_([this](const core::LogRecord& record) {
          std::lock_guard lock(mutex_);
          log_.emplace_back(record.message);
        }) {
    show_main_window();
    ui.frame(3);
  }

  bool logged(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const auto& line : log_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::string log_text() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& line : log_) all += line + "\n";
    return all;
  }

  // Runs an example add-on and waits until it reports its end (finished or failed).
  void run_example(const std::string& file, const std::string& name) {
    addons::run_addon(examples / file);
    ASSERT_TRUE(ui.frames_until(
        [&] { return logged("Add-on finished: " + name) || logged("Add-on '" + name + "'"); }, 30))
        << log_text();
  }

  std::shared_ptr<gui::Window> window_titled(const std::string& title) {
    for (const auto& child : ui.root().children())
      if (auto window = std::dynamic_pointer_cast<gui::Window>(child);
          window && window->display_label() == title)
        return window;
    return nullptr;
  }

  std::shared_ptr<sidebar::FileWidget> sidebar_file(const std::string& name) {
    auto area = sidebar::selection().file_area();
    for (const auto& child : area->children())
      if (auto file = std::dynamic_pointer_cast<sidebar::FileWidget>(child);
          file && file->display_label() == name)
        return file;
    return nullptr;
  }

  std::mutex mutex_;
  std::vector<std::string> log_;
  core::ScopedLogObserver observer_;
};

struct ExampleCase {
  const char* file;
  const char* name;
};

void PrintTo(const ExampleCase& c, std::ostream* os) { *os << c.file; }

class ExampleAddonTest : public AddonsTest, public ::testing::WithParamInterface<ExampleCase> {};

TEST_P(ExampleAddonTest, RunsToItsEndWithEveryCheckPassing) {
  run_example(GetParam().file, GetParam().name);
  EXPECT_TRUE(logged(std::string("Add-on finished: ") + GetParam().name)) << log_text();
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleAddonTest,
                         ::testing::Values(ExampleCase{"files_and_series.py", "Files and series"},
                                           ExampleCase{"books_and_plots.py", "Books and plots"},
                                           ExampleCase{"more_handles.py", "More handles"},
                                           ExampleCase{"notify.py", "Notify"}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

// A workspace opens with one book of three tabs; the middle one, never shown (a new tab bar may
// draw its first tab once, the last is selected), has its cells made when an add-on reaches it, and
// the add-on reads its series with the saved transform applied, as in a tab rebuilt at the open.
// Its changes land on that tab.
TEST_F(AddonsTest, AnAddonReadsAndChangesATabNeverShownSinceTheOpen) {
  const auto workspace_path = home.path() / "two_tabs.trazzo";
  {
    auto file = std::make_shared<files::FileModel>();
    file->df = std::make_shared<const data::Dataset>(
        std::vector<data::Field>{{"__index__", data::make_column(std::vector<double>{0, 1, 2, 3})},
                                 {"V", data::make_column(std::vector<float>{1, 2, 3, 4})}});
    workspace::WorkspaceSnapshot snapshot;
    snapshot.files.push_back({0, "ramp.csv", file, std::nullopt});
    document::Series series;
    series.label = "ramp.csv - V";
    series.column = "V";
    series.file_id = workspace::file_id(0);
    series.transforms = document::TransformValues{.y_mult = 10.0, .y_add = 0.5};
    document::Cell cell;
    cell.series.push_back(series);
    document::Grid grid;
    grid.rows = 2;
    grid.plots.push_back(cell);
    snapshot.plot_books.push_back(
        {"Book 1",
         std::vector<document::Tab>{
             {"First", {}, {}}, {"Scaled", grid, std::nullopt}, {"Last", {}, {}}},
         {}});
    workspace::write_workspace(snapshot, workspace_path);
  }
  // Opened in one go, so that no frame draws a tab while the open goes on.
  workspace::apply_workspace(workspace::read_workspace(workspace_path));
  ui.frame(3);
  const auto book = app::main_window().plot_book_tab_bar.lock()->selected();
  const auto scaled =
      plotting::subplot_of(*plotting::plot_tabs_in_bar(*plotting::find_tab_bar(*book)).at(1));
  ASSERT_EQ(scaled->tab()->label(), "Scaled");
  ASSERT_FALSE(scaled->cells_built());

  const auto addon = home.path() / "never_shown.py";
  std::ofstream(addon) << R"(ADDON_NAME = "Never shown"


def run(vexo):
    plot = vexo.active_book.plots[1]
    assert plot.name == "Scaled", plot.name
    assert len(plot.cells) == 2, plot.cells
    assert [s.name for s in plot.series] == ["V"], plot.series
    assert [float(v) for v in plot.series[0].y] == [10.5, 20.5, 30.5, 40.5], plot.series[0].y
    plot.set_title("Seen")
)";
  addons::run_addon(addon);
  ASSERT_TRUE(ui.frames_until(
      [&] { return logged("Add-on finished: Never shown") || logged("Add-on 'Never shown'"); }, 30))
      << log_text();
  EXPECT_TRUE(logged("Add-on finished: Never shown")) << log_text();
  ASSERT_TRUE(scaled->cells_built());
  EXPECT_EQ(scaled->plot_list()[0]->title(), "Seen");
}

// A file of dates and times plotted by an add-on: its series' x counts seconds from the file's
// first sample, the plotted series' x is on the tab's date and time axis, and a vertical line at
// a plotted x stands in the view, as the add-on reference says.
TEST_F(AddonsTest, ALineAtAPlottedSeriesXOfADatedFileStandsInTheView) {
  const auto csv = home.path() / "dated.csv";
  std::ofstream(csv) << "time,V\n2024-03-01 09:15:00,1\n2024-03-01 09:15:01,2\n"
                        "2024-03-01 09:15:02,3\n2024-03-01 09:15:03,4\n";
  app::new_workspace_callback();  // what earlier tests left open
  ui.frame(2);
  const auto loaded = loaders::load_single_file(csv);
  ASSERT_EQ(loaded.size(), 1u);
  const auto file = sidebar::open_file_row(loaded[0].name, loaded[0].model);
  sidebar::selection().refresh();
  ui.frame(2);
  const auto placed = home.path() / "placed.txt";
  const auto addon = home.path() / "dated_line.py";
  std::ofstream(addon) << R"(ADDON_NAME = "Dated line"


def run(vexo):
    series = vexo.get_file(")"
                       << file->label() << R"(").get_series("V")
    plot = vexo.active_book.plots[0]
    line = plot.plot(series)
    assert [float(v) for v in series.x] == [0.0, 1.0, 2.0, 3.0], series.x
    assert float(line.x[2]) - float(line.x[0]) == 2.0, line.x
    assert float(line.x[0]) > 1.7e9, line.x
    assert "PlotSeries.x" in type(plot).vline.__doc__
    vline = plot.vline(line.x[2])
    open(r")" << placed.string()
                       << R"(", "w").write(repr(vline.x))
)";
  addons::run_addon(addon);
  ASSERT_TRUE(ui.frames_until(
      [&] { return logged("Add-on finished: Dated line") || logged("Add-on 'Dated line'"); }, 30))
      << log_text();
  ASSERT_TRUE(logged("Add-on finished: Dated line")) << log_text();
  double x = 0;
  std::ifstream(placed) >> x;
  const auto tab = plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  ASSERT_TRUE(tab);
  ASSERT_TRUE(ui.frames_until([&] { return tab->time_series_enabled(); }, 10, "the time axis"));
  const auto& axis = tab->plot_list()[0]->axis(plot::AxisSlot::X1);
  EXPECT_GT(x, axis.min());
  EXPECT_LT(x, axis.max()) << "the line stands in the view";
  ui.save_screenshot("addon_dated_line");
}

// The README's add-on, run as it stands over a loaded file: its form of one checkbox is a
// window the size of what it holds, the checkbox and its OK button inside it.
TEST_F(AddonsTest, TheReadmesAddonAsksInAFormTheSizeOfItsContent) {
  const std::string readme =
      test::read_file(std::filesystem::path(TRAZZO_SOURCE_DIR) / "README.md");
  const std::string fence = "```python\n";
  const auto start = readme.find(fence, readme.find("## Add-ons"));
  ASSERT_NE(start, std::string::npos);
  const auto end = readme.find("```", start + fence.size());
  const auto addon = home.path() / "readme_addon.py";
  std::ofstream(addon) << readme.substr(start + fence.size(), end - start - fence.size());
  const auto csv = home.path() / "bus.csv";
  std::ofstream(csv) << "time,V\n0,1000\n1,2000\n2,1500\n";
  app::new_workspace_callback();
  ui.frame(2);
  const auto loaded = loaders::load_single_file(csv);
  ASSERT_EQ(loaded.size(), 1u);
  sidebar::open_file_row(loaded[0].name, loaded[0].model);
  sidebar::selection().refresh();
  ui.frame(2);

  addons::run_addon(addon);
  ASSERT_TRUE(ui.frames_until([&] { return window_titled("Done") != nullptr; }, 20)) << log_text();
  ui.frame(3);
  ui.save_screenshot("addon_readme_form");
  const auto form = window_titled("Done");
  const gui::Rect window = form->state().rect;
  EXPECT_LE(window.width(), 240);
  EXPECT_LE(window.height(), 130);
  for (const char* part : {"Show legend", "OK"}) {
    const gui::Rect r = form->find(part)->state().rect;
    EXPECT_GE(r.min.x, window.min.x) << part;
    EXPECT_LE(r.max.x, window.max.x) << part;
    EXPECT_GE(r.min.y, window.min.y) << part;
    EXPECT_LE(r.max.y, window.max.y) << part;
  }
  ui.click(*form->find("OK"));
  ASSERT_TRUE(ui.frames_until(
      [&] { return logged("Add-on finished: Scale to kV") || logged("Add-on 'Scale to kV'"); }, 30))
      << log_text();
  EXPECT_TRUE(logged("Add-on finished: Scale to kV")) << log_text();
}

// An add-on's type change is the legend popup's: a scatter carries neither the series' bands nor
// the module's selection, and the plot's undo gives the line both back, the band handle with it.
TEST_F(AddonsTest, UndoingAnAddonsChangeToScatterGivesTheBandsAndTheAnalysisBack) {
  const auto addon = home.path() / "type_change.py";
  std::ofstream(addon) << R"(import math

import numpy as np

ADDON_NAME = "Type change"


def run(vexo):
    t = np.linspace(0.0, 10.0, 1001)
    f = vexo.create_file("waves", {"Vb": np.cos(2.0 * math.pi * 3.0 * t),
                                   "Va": np.sin(2.0 * math.pi * 5.0 * t)}, t)
    plot = vexo.add_book("Types").add_plot("Waves")
    vb = plot.plot(f.get_series("Vb"))
    va = plot.plot(f.get_series("Va"))
    band = va.add_confidence_band(5.0)
    plot.add_analysis_module("fft")
    plot.configure_analysis(series=va, start_time=0.0, end_time=10.0, num_modes=1)
    before = plot.analysis_results
    assert math.isclose(before["peaks"][0]["freq_hz"], 5.0, abs_tol=0.05), before

    va.set_type("scatter")
    assert va.series_type == "scatter"
    assert va.confidence_bands == [], va.confidence_bands
    assert plot.analysis_results == {}, plot.analysis_results

    assert plot.undo()
    assert va.series_type == "line"
    assert len(va.confidence_bands) == 1, va.confidence_bands
    assert band.percentage == 5.0
    assert plot.analysis_results == before, plot.analysis_results
    assert plot.redo() and va.confidence_bands == []
    assert plot.undo() and len(va.confidence_bands) == 1
)";
  addons::run_addon(addon);
  ASSERT_TRUE(ui.frames_until(
      [&] { return logged("Add-on finished: Type change") || logged("Add-on 'Type change'"); }, 30))
      << log_text();
  EXPECT_TRUE(logged("Add-on finished: Type change")) << log_text();
  auto tab = plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  ASSERT_TRUE(tab);
  auto& cell = *tab->plot_list()[0];
  const auto lines = plotting::plot_lines(cell);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]->kind(), plot::ItemKind::Line);
  EXPECT_EQ(analysis_host(cell).selected_series(), lines[1]);
  EXPECT_EQ(plotting::confidence_bands_of(*lines[1]).size(), 1u);
  ui.frame(3);
  ui.save_screenshot("addons_type_change_undone");
}

// A template that an add-on names by a path relative to the working folder is the file that was
// read: the tab keeps its whole path, which a reopened workspace accepts as a file in the user's
// templates folder, so the next save writes it again.
TEST_F(AddonsTest, ATemplateAppliedByARelativePathKeepsItsPathThroughSaveAndReopen) {
  templates::Template feeder("Feeder");
  feeder.grid = {2, 1};
  const std::filesystem::path path =
      templates::template_manager().save_template(feeder, "Feeder.yaml");
  const auto working_folder = std::filesystem::current_path();
  const core::AtExit back([&] { std::filesystem::current_path(working_folder); });
  std::filesystem::current_path(path.parent_path());

  const auto addon = home.path() / "relative_template.py";
  std::ofstream(addon) << R"(ADDON_NAME = "Relative template"


def run(vexo):
    vexo.active_book.plots[0].apply_template("Feeder.yaml")
)";
  addons::run_addon(addon);
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return logged("Add-on finished: Relative template") || logged("Add-on 'Relative template'");
      },
      30))
      << log_text();
  ASSERT_TRUE(logged("Add-on finished: Relative template")) << log_text();
  const auto template_path = [] {
    const auto tab =
        plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
    return app::template_tab_of(*tab)->state.current_template_path;
  };
  EXPECT_EQ(template_path(), path.string()) << "the tab the add-on applied the template to";

  const auto settle = [&] {
    ASSERT_TRUE(ui.frames_until([] { return !app::operation_running(); }, 10));
    app::join_worker();
    ui.frame(3);
  };
  const auto saved = home.path() / "plan.trazzo";
  app::save_workspace_to(saved);
  settle();
  app::new_workspace_callback();
  ui.frame(3);
  app::load_workspace_file(saved);
  settle();
  EXPECT_EQ(template_path(), path.string()) << "the reopened tab";

  const auto again = home.path() / "again.trazzo";
  app::save_workspace_to(again);
  settle();
  const auto books = workspace::read_workspace(again).manifest.plot_books;
  ASSERT_FALSE(books.empty());
  ASSERT_TRUE(books[0].plots && !books[0].plots->empty());
  const auto& block = books[0].plots->front().template_block;
  ASSERT_TRUE(block);
  EXPECT_EQ((*block)["state"]["path"], path.string()) << block->dump();
  const auto shown =
      plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  EXPECT_EQ(shown->rows(), 2) << "the template's two rows";
  EXPECT_TRUE(shown->toolbar().children().back()->find("Feeder##template_name"))
      << "the toolbar names the template";
  ui.save_screenshot("addons_relative_template_reopened");
}

TEST_F(AddonsTest, MarkupBandsQueryAnalysisAndTemplates) {
  templates::Template layout("Two rows");
  layout.grid = {2, 1};
  templates::template_manager().save_template(layout, "Two rows.yaml");
  run_example("markup_and_analysis.py", "Markup and analysis");
  EXPECT_TRUE(logged("Add-on finished: Markup and analysis")) << log_text();
  ui.frame(3);
  ui.save_screenshot("addons_markup_and_analysis");
}

TEST_F(AddonsTest, AnalysisResultsOfEachModuleOnKnownSignals) {
  run_example("analysis_results.py", "Analysis results");
  ASSERT_TRUE(logged("Add-on finished: Analysis results")) << log_text();
  // The add-on ends with the Damping module listing the ring's two modes in its table.
  auto tab = plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  ASSERT_TRUE(tab);
  auto& cell = *tab->plot_list()[0];
  const auto table_rows = [&] {
    return analysis_host(cell).results_table() ? analysis_host(cell).results_table()->shown_rows()
                                               : plotting::TableRows{};
  };
  ASSERT_TRUE(ui.frames_until([&] { return table_rows().size() == 2; }, 20));
  const auto rows = table_rows();
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Dominant", "1", "7.9", "-0.5", "1.39", "1.5"}));
  EXPECT_EQ(std::vector<std::string>(rows[1].begin(), rows[1].begin() + 3),
            (std::vector<std::string>{"Mode 2", "3", "5.3"}));
  ui.frame(3);
  ui.save_screenshot("addons_analysis_results");
}

TEST_F(AddonsTest, WhatTheExamplesMadeIsInTheWindow) {
  run_example("books_and_plots.py", "Books and plots");
  ASSERT_TRUE(logged("Add-on finished: Books and plots")) << log_text();
  EXPECT_TRUE(sidebar_file("waves"));
  auto books = app::main_window().plot_book_tab_bar.lock();
  ASSERT_TRUE(books);
  EXPECT_EQ(books->selected()->display_label(), "Results");
  EXPECT_TRUE(core::workspace_state().dirty());
  ui.frame(3);
  ui.save_screenshot("addons_books_and_plots");
}

// The result-file reader ships beside the program, so an add-on imports it as it stands.
TEST_F(AddonsTest, AnAddonReadsAResultFileThroughTheShippedReader) {
  tracefold::fixtures::write_curvo(core::user_folder() / "traces.curvo", 4, {"Va"});
  run_example("curvo_reader.py", "Curvo reader");
  ASSERT_TRUE(logged("Add-on finished: Curvo reader")) << log_text();
  auto file = sidebar_file("curvo traces");
  ASSERT_TRUE(file);
  const auto time = file->model()->time_seconds();
  const auto first = file->model()->column("first");
  ASSERT_TRUE(time && first);
  ASSERT_EQ(first->size(), 4u);
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(first->float64()[row], tracefold::fixtures::signal_at(1, row)) << row;
}

struct FailureCase {
  const char* file;
  const char* toast;
  const char* printed;  // a line the add-on printed before it failed, as logged
  const char* where;    // the place of the failure in the logged traceback
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.file; }

class FailingAddonTest : public AddonsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingAddonTest, EndsWithALogRecordAndAnErrorToastWhileTheProgramGoesOn) {
  addons::run_addon(examples / GetParam().file);
  ASSERT_TRUE(ui.frames_until([&] { return logged(GetParam().toast); }, 10)) << log_text();
  if (GetParam().printed) {
    EXPECT_TRUE(logged(GetParam().printed)) << log_text();
  }
  EXPECT_TRUE(logged(GetParam().where)) << log_text();
  // The toast gives the error's text alone; the log keeps where it arose.
  const std::string toast_text = GetParam().toast;
  EXPECT_TRUE(ui.frames_until([&] {
    return std::ranges::any_of(gui::toasts().toasts(),
                               [&](const auto& toast) { return toast->message == toast_text; });
  }));
  ui.frame(2);
  EXPECT_TRUE(window);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingAddonTest,
                         ::testing::Values(FailureCase{
                             "raises.py", "Add-on 'Raises' failed: boom from the add-on",
                             "Add-on 'Raises' printed: about to fail",
                             "raises.py\", line 6, in run"}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

// An add-on that asks to exit ends its own thread: a log record with the traceback, no toast,
// and the program goes on.
TEST_F(AddonsTest, AnAddonThatExitsEndsWithALogRecordAndNoToast) {
  addons::run_addon(examples / "exits.py");
  ASSERT_TRUE(ui.frames_until([&] { return logged("Uncaught exception in thread addon_exits"); },
                              30, "the exit's record"))
      << log_text();
  EXPECT_TRUE(logged("SystemExit: 3")) << log_text();
  ui.frame(3);
  for (const auto& toast : gui::toasts().toasts())
    EXPECT_EQ(toast->message.find("Exits"), std::string::npos) << toast->message;
  EXPECT_FALSE(logged("Add-on 'Exits' failed")) << log_text();
  EXPECT_TRUE(window);
}

TEST_F(AddonsTest, DiscoveryListsFoldersFirstAndMarksAFileThatNeverLoads) {
  const auto folder = addons::ensure_addons_dir();
  std::filesystem::create_directories(folder / "tools");
  std::filesystem::copy_file(examples / "notify.py", folder / "tools" / "notify.py");
  std::filesystem::copy_file(examples / "loops_at_top.py", folder / "loops_at_top.py");
  std::filesystem::copy_file(examples / "raises.py", folder / "raises.py");
  std::ofstream(folder / "_private.py") << "def run(vexo): pass\n";
  std::ofstream(folder / "no_run.py") << "ADDON_NAME = 'x'\n";

  std::optional<std::vector<addons::AddonEntry>> tree;
  addons::discover_addons(
      [&](std::vector<addons::AddonEntry> entries) { tree = std::move(entries); });
  ASSERT_TRUE(ui.frames_until([&] { return tree.has_value(); }, 20));
  ASSERT_EQ(tree->size(), 4u);
  EXPECT_TRUE((*tree)[0].folder);
  EXPECT_EQ((*tree)[0].name, "tools");
  ASSERT_EQ((*tree)[0].children.size(), 1u);
  EXPECT_EQ((*tree)[0].children[0].name, "Notify");
  EXPECT_EQ((*tree)[0].children[0].description, "Shows a toast of each level");
  EXPECT_EQ((*tree)[1].name, "loops_at_top");
  EXPECT_NE((*tree)[1].error.find("did not finish"), std::string::npos);
  EXPECT_EQ((*tree)[2].name, "no_run");
  EXPECT_EQ((*tree)[2].error, "No run(vexo) function defined");
  EXPECT_EQ((*tree)[3].name, "Raises");
  EXPECT_TRUE((*tree)[3].error.empty());

  // The menu shows the same tree once its own scan is done.
  auto menu = ui.find_as<gui::Menu>("Add-ons");
  ASSERT_TRUE(menu);
  for (const auto& open : menu->hooks.toggled_open.fns()) open(*menu);
  ASSERT_TRUE(ui.frames_until([&] { return menu->find("loops_at_top  (error)") != nullptr; }, 20));
  EXPECT_TRUE(menu->find("Run add-on file..."));
  EXPECT_TRUE(menu->find("Open add-ons folder"));
  EXPECT_TRUE(menu->find_as<gui::Menu>("tools"));
}

// The file dialog answers with one path and remembers what it was asked.
class PickingDialog : public platform::FileDialog {
 public:
  explicit PickingDialog(std::filesystem::path answer) : answer_(std::move(answer)) {}
  void open_files(const platform::OpenFilesRequest& request, platform::FilesChosen done) override {
    asked = request;
    done({answer_});
  }
  void save_file(const platform::SaveFileRequest&, platform::FilesChosen done) override {
    done({});
  }
  platform::OpenFilesRequest asked;

 private:
  std::filesystem::path answer_;
};

TEST_F(AddonsTest, RunAddonFileRunsThePickedFileAndTheOtherEntriesWork) {
  auto dialog = std::make_shared<PickingDialog>(examples / "notify.py");
  const core::ScopedOverride picking(core::app().services<app::ShellServices>().file_dialog,
                                     dialog);
  auto menu = ui.find_as<gui::Menu>("Add-ons");
  ASSERT_TRUE(menu);
  for (const auto& run : menu->find("Run add-on file...")->hooks.callback.fns())
    run(*menu->find("Run add-on file..."));
  ASSERT_TRUE(ui.frames_until([&] { return logged("Add-on finished: Notify"); }, 20)) << log_text();
  EXPECT_EQ(dialog->asked.title, "Run Add-on File");
  EXPECT_FALSE(dialog->asked.allow_multiple_files);
  ASSERT_EQ(dialog->asked.filters.size(), 2u);
  EXPECT_EQ(dialog->asked.filters[0].label, "Python add-on (.py)");
  EXPECT_EQ(dialog->asked.filters[1].label, "All Files");

  // Where no file manager answers, the opener fails: the user is told where the folder is.
  const auto bin = core::user_folder() / "bin";
  std::filesystem::create_directories(bin);
  test::write_file(bin / "xdg-open", "#!/bin/sh\nexit 4\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", bin.c_str(), 1);
  const core::AtExit restore_path([&] { ::setenv("PATH", path.c_str(), 1); });
  std::filesystem::remove_all(addons::ensure_addons_dir());
  for (const auto& open : menu->find("Open add-ons folder")->hooks.callback.fns())
    open(*menu->find("Open add-ons folder"));
  EXPECT_TRUE(std::filesystem::is_directory(core::user_folder() / "addons"));
  const std::string told = "No file manager opened the add-ons folder. It is " +
                           (core::user_folder() / "addons").string();
  EXPECT_TRUE(ui.frames_until(
      [&] {
        for (const auto& toast : gui::toasts().toasts())
          if (toast->message == told) return true;
        return false;
      },
      100));
}

TEST_F(AddonsTest, FormFieldsAnswerOkAndAWizardPageCancels) {
  addons::run_addon(examples / "forms.py");
  ASSERT_TRUE(ui.frames_until([&] { return window_titled("All fields") != nullptr; }, 20))
      << log_text() << [&] {
           std::string labels;
           for (const auto& c : ui.root().children()) labels += c->label() + "|";
           return labels;
         }();
  ui.frame(3);
  ui.save_screenshot("addons_form_all_fields");
  auto form = window_titled("All fields");
  ui.click(*form->find("OK"));
  ASSERT_TRUE(ui.frames_until([&] { return window_titled("Step 1") != nullptr; }, 10))
      << log_text();
  ui.frame(2);
  ui.click(*window_titled("Step 1")->find("Next"));
  ASSERT_TRUE(ui.frames_until([&] { return window_titled("Step 2") != nullptr; }, 10))
      << log_text();
  ui.frame(2);
  ui.click(*window_titled("Step 2")->find("Cancel"));
  ASSERT_TRUE(ui.frames_until([&] { return window_titled("Gain") != nullptr; }, 10)) << log_text();
  ui.frame(2);
  ui.click(*window_titled("Gain")->find("Start"));
  ASSERT_TRUE(ui.frames_until([&] { return window_titled("Done") != nullptr; }, 10)) << log_text();
  ui.frame(2);
  EXPECT_FALSE(window_titled("Done")->find("Cancel"));
  ui.click(*window_titled("Done")->find("OK"));
  ASSERT_TRUE(ui.frames_until(
      [&] { return logged("Add-on finished: Forms") || logged("Add-on 'Forms'"); }, 10))
      << log_text();
  EXPECT_TRUE(logged("Add-on finished: Forms")) << log_text();
  EXPECT_FALSE(window_titled("Step 2"));
}

TEST_F(AddonsTest, AHandleToAFileTheUserClosedRaisesInsteadOfReadingIt) {
  addons::run_addon(examples / "stale_handle.py");
  ASSERT_TRUE(ui.frames_until([&] { return sidebar_file("short lived") != nullptr; }, 20))
      << log_text();
  sidebar_file("short lived")->close();
  ASSERT_TRUE(ui.frames_until(
      [&] { return logged("Add-on finished: Stale handle") || logged("Add-on 'Stale handle'"); },
      20))
      << log_text();
  EXPECT_TRUE(logged("Add-on finished: Stale handle")) << log_text();
}

// A line the user deletes from its own menu is as gone for the add-on as one the add-on deleted:
// an edit through its handle raises and records no step, while a read still gives its last place.
TEST_F(AddonsTest, AnEditOfALineTheUserDeletedRaisesAndRecordsNoStep) {
  const auto deleted = home.path() / "lines_deleted";
  const auto addon = home.path() / "user_deletes.py";
  std::ofstream(addon) << R"(import os
import time

from api import AddonError

ADDON_NAME = "User deletes"


def run(vexo):
    f = vexo.create_file("lines", {"v": [0.0, 1.0, 2.0, 3.0]}, [0.0, 1.0, 2.0, 3.0])
    plot = vexo.add_book("Lines").add_plot("Lines")
    plot.plot(f.get_series("v"))
    lines = [(plot.vline(1.5), "vertical line", lambda h: h.x), (plot.hline(0.5), "horizontal line", lambda h: h.y)]
    for _ in range(3000):
        if os.path.exists(")"
                       << deleted.string() << R"("):
            break
        time.sleep(0.01)
    for handle, what, place in lines:
        before = place(handle)
        try:
            handle.move(2.2)
        except AddonError as error:
            assert str(error) == f"The {what} this handle refers to no longer exists", str(error)
        else:
            raise AssertionError(f"a deleted {what} moved")
        assert place(handle) == before, place(handle)
)";
  addons::run_addon(addon);
  std::shared_ptr<plotting::PlotTab> tab;
  const auto lines = [&] {
    tab = plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
    if (!tab || tab->tab()->label() != "Lines" || tab->plot_list().empty()) return 0ul;
    const auto& cell = *tab->plot_list()[0];
    return plotting::markup_items<plotting::VerticalLineAnnotation>(cell).size() +
           plotting::markup_items<plotting::HorizontalLineAnnotation>(cell).size();
  };
  ASSERT_TRUE(ui.frames_until([&] { return lines() == 2; }, 30, "the add-on's two lines"))
      << log_text();
  ui.frame(2);
  const auto& cell = *tab->plot_list()[0];
  for (const auto& line : std::vector<std::shared_ptr<plotting::LineAnnotation>>{
           plotting::markup_items<plotting::VerticalLineAnnotation>(cell).at(0),
           plotting::markup_items<plotting::HorizontalLineAnnotation>(cell).at(0)}) {
    line->show_context_menu();
    std::shared_ptr<gui::Item> entry;
    ASSERT_TRUE(ui.frames_until([&] {
      auto menu = ui.find("Context Menu");
      entry = menu ? menu->find("Delete") : nullptr;
      return entry && entry->state().visible;
    }));
    ui.click(*entry);
    ASSERT_TRUE(ui.frames_until([&] { return !ui.find("Context Menu"); }));
  }
  ASSERT_EQ(lines(), 0u);
  const auto history = commands::bus().undo_label(tab->record_uid());
  std::ofstream(deleted) << "";
  ASSERT_TRUE(ui.frames_until(
      [&] { return logged("Add-on finished: User deletes") || logged("Add-on 'User deletes'"); },
      30))
      << log_text();
  EXPECT_TRUE(logged("Add-on finished: User deletes")) << log_text();
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), history) << "no step was recorded";
  EXPECT_EQ(lines(), 0u);
}

TEST_F(AddonsTest, QuittingStopsRunningAddonsAndClosesTheirForms) {
  addons::run_addon(examples / "keeps_running.py");
  addons::run_addon(examples / "loops_at_top.py");  // never gets past its top-level code
  addons::run_addon(examples / "forms.py");
  ASSERT_TRUE(ui.frames_until(
      [&] { return addons::running_addons().size() == 3 && window_titled("All fields"); }, 20))
      << log_text();
  addons::shutdown_addons(std::chrono::milliseconds(2000));
  EXPECT_TRUE(addons::running_addons().empty());
  EXPECT_FALSE(window_titled("All fields"));
  EXPECT_FALSE(logged("Add-on 'Keeps running' failed"));
}

}  // namespace
}  // namespace trazzo::ui_test
