// LIVE mode of a plot tab in a real window: the toolbar button turns it on and off, a plotted
// file that changes on disk gives its lines its new data (or, in append mode, is plotted again
// as its next generation), and a tab that is no longer active turns LIVE off by itself.

#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/drop_wiring.hpp"
#include "app/live_mode_wiring.hpp"
#include "app/workspace_wiring.hpp"
#include "commands/bus.hpp"
#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "gui/containers.hpp"
#include "gui/toasts.hpp"
#include "gui/widgets.hpp"
#include "loaders/loading_queue.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/live/live_mode.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series_engine.hpp"
#include "plotting/tab_document.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/services.hpp"
#include "sidebar/sidebar_frame.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"
#include "ui/harness/harness.hpp"

namespace trazzo {
namespace {

using plotting::PlotTab;
using sidebar::FileWidget;

// A loader of "one number per line" files: column V holds the file's numbers.
data::LoadResult load_numbers(const std::filesystem::path& path, const std::string& column = "V") {
  std::ifstream in(path);
  std::vector<double> time, values;
  for (double value; in >> value;) {
    time.push_back(static_cast<double>(time.size()));
    values.push_back(value);
  }
  std::vector<data::Field> fields;
  fields.push_back({"__index__", std::make_shared<data::Column>(time)});
  fields.push_back({column, std::make_shared<data::Column>(values)});
  data::LoadResult result;
  result.df_list.push_back(
      data::EagerDataset{std::make_shared<data::Dataset>(std::move(fields)), path.string()});
  result.filename_list.push_back(path.filename().string());
  return result;
}

class LiveModeTest : public ui_test::UiTest {
 protected:
  // wire_live_mode fills the program's live mode hooks and the tabs' live controls; they end
  // with the test.
  core::ScopedOverride<plotting::live::LiveModeHooks> hooks_{
      core::app().services<plotting::live::LiveModeHooks>()};
  core::ScopedOverride<plotting::PlotTabParts> parts_{
      core::app().services<plotting::PlotTabParts>()};
  // The files are read by a plain number reader; wire_sidebar's services end with the test.
  core::ScopedOverride<sidebar::SidebarServices> sidebar_{
      core::app().services<sidebar::SidebarServices>()};
  core::ScopedOverride<loaders::OpenServices> open_{
      core::app().services<loaders::OpenServices>(),
      loaders::OpenServices{
          .load_file = [](const std::filesystem::path& path, const loaders::AskTimeColumn&,
                          const loaders::TimeFallback&) { return load_numbers(path); }}};

  // The file rows and their records, as the program finds them; they end with the test.
  core::ScopedOverride<plotting::TabDocumentServices> tab_services_{
      core::app().services<plotting::TabDocumentServices>()};

  test::ScopedPreferences preferences_{{"experimental_features_enabled", true},
                                       {"live_mode", "replace"}};

  void SetUp() override {
    ui.viewport().wait_for_input = true;
    auto window = ui.root().add<gui::Window>("Main");
    window->primary = true;
    auto body = window->add<gui::SameLine>("body");
    auto column = body->add<gui::ChildWindow>("sidebar");
    column->size = {220, 0};
    file_area = column->add<gui::ChildWindow>("file_area");
    file_area->size = {0, -26};
    auto count = column->add<gui::Text>("0 selected");
    // As at the program's start: LIVE mode is wired before the first tab is made.
    app::wire_live_mode([] { return nullptr; });
    tab = body->add<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
    sidebar::wire_sidebar(ui.viewport(), file_area, count);
    app::wire_drops(ui.viewport());
    core::app().services<plotting::live::LiveModeHooks>().is_active_tab = [this](const PlotTab&) {
      return active.load();
    };
    sidebar::selection().clear(true);
    ui.frame(2);
  }
  void TearDown() override {
    if (tab->live_mode) tab->live_mode->disable();
    ui_test::UiTest::TearDown();
  }

  // Loads `path` into the sidebar and plots its column V last on the first cell.
  std::shared_ptr<plot::PlotSeries> plot_file(const std::filesystem::path& path) {
    auto datasets = loaders::load_single_file(path);
    auto file = sidebar::open_file_row(datasets.at(0).name, datasets.at(0).model);
    sidebar::selection().refresh();
    auto& cell = *tab->plot_list()[0];
    const auto before = plotting::plot_lines(cell).size();
    plotting::simulate_series_drop(*tab, file->series_rows().at(0)->channel(), cell);
    EXPECT_TRUE(ui.frames_until([&] { return plotting::plot_lines(cell).size() == before + 1; }));
    return plotting::plot_lines(cell).back();
  }
  static std::string file_label(const plot::PlotSeries& line) {
    const document::Id file = plotting::series_file(line);
    const auto& model = plotting::live_document();
    return model.holds_file(file) ? model.file(file).filename : "";
  }
  // The watcher polls the files on its thread in real time: frames while `seconds` of it pass.
  void frames_while_the_watcher_polls(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    ui.frames_until([&] { return std::chrono::steady_clock::now() >= end; }, seconds + 5);
  }

  std::shared_ptr<gui::ChildWindow> file_area;
  std::shared_ptr<PlotTab> tab;
  std::atomic<bool> active{true};
};

TEST_F(LiveModeTest, TheButtonTogglesLiveModeAndItsLook) {
  auto manager = tab->live_mode;
  ASSERT_TRUE(manager);
  ASSERT_TRUE(manager->button);
  EXPECT_EQ(manager->button->theme, manager->off_theme);
  ui.click(*manager->button);
  ui.frame(2);
  EXPECT_TRUE(manager->enabled());
  EXPECT_EQ(manager->button->theme, manager->on_theme);
  ui.click(*manager->button);
  ui.frame(2);
  EXPECT_FALSE(manager->enabled());
  EXPECT_EQ(manager->button->theme, manager->off_theme);
}

TEST_F(LiveModeTest, ATabBuiltWithExperimentalFeaturesOffHasNoLiveMode) {
  preferences_.set("experimental_features_enabled", false);
  auto other = ui.root().add<PlotTab>(std::make_shared<gui::Tab>("Plot 2"));
  EXPECT_FALSE(other->live_mode);
  EXPECT_FALSE(other->toolbar().find("##live_mode"));
}

// The line keeps its record, its factors and its slot ahead of a series of another file, and
// draws the file's new data; the file keeps its one row.
TEST_F(LiveModeTest, AChangedFileGivesItsLineItsNewDataInItsRecordAndSlot) {
  test::TempFolder folder;
  const auto path = folder.path() / "data.csv";
  test::write_file(path, "1\n2\n");
  test::write_file(folder.path() / "other.csv", "5\n6\n");
  auto old_line = plot_file(path);
  auto other_line = plot_file(folder.path() / "other.csv");
  tab->transform_manager().apply_transform_values(*old_line, {.y_mult = 2.0});
  const document::Id uid = plotting::series_record_uid(*old_line);
  const document::Id file = plotting::series_file(*old_line);
  auto& cell = *tab->plot_list()[0];

  tab->live_mode->enable();
  // After the first poll has accepted the current time, the file grows by one sample.
  frames_while_the_watcher_polls(1.5);
  std::ofstream(path, std::ios::app) << "3\n";

  ASSERT_TRUE(ui.frames_until(
      [&] {
        auto line = plotting::bound_series(uid);
        return line && plotting::draw_data_of(*line)->df()->row_count() == 3u;
      },
      8.0));
  ui.frame(2);
  const auto lines = plotting::plot_lines(cell);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(plotting::series_record_uid(*lines[0]), uid) << "the line keeps its record and slot";
  EXPECT_EQ(lines[1], other_line);
  EXPECT_EQ(plotting::series_file(*lines[0]), file);
  EXPECT_EQ(file_label(*lines[0]), "data.csv");
  EXPECT_EQ(plotting::series_transforms(*lines[0]).y_mult, 2.0);
  EXPECT_FALSE(file_area->find("data (2).csv")) << "no new generation in the sidebar";
  EXPECT_EQ(plotting::live_document().document().files.size(), 2u);
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), std::nullopt)
      << "a reload leaves no undo step";
}

// The band stays with the line's record and is computed again around the new data.
TEST_F(LiveModeTest, AReloadKeepsTheLinesBandAroundItsNewData) {
  test::TempFolder folder;
  const auto path = folder.path() / "data.csv";
  test::write_file(path, "1\n2\n");
  auto line = plot_file(path);
  plotting::add_confidence_band(*tab, *line, {});
  auto& cell = *tab->plot_list()[0];
  const auto& held = plotting::live_document().cell(cell.record_uid());
  ASSERT_EQ(held.bands.size(), 1u);
  const document::Id uid = plotting::series_record_uid(*line);
  const document::Id band = held.bands[0].uid;

  tab->live_mode->enable();
  frames_while_the_watcher_polls(1.5);
  std::ofstream(path, std::ios::app) << "3\n4\n";
  ASSERT_TRUE(ui.frames_until(
      [&] {
        auto now = plotting::bound_series(uid);
        return now && now != line;
      },
      8.0));
  ui.frame(2);
  auto now = plotting::bound_series(uid);
  ASSERT_EQ(held.bands.size(), 1u);
  EXPECT_EQ(held.bands[0].uid, band);
  EXPECT_EQ(held.bands[0].base_series, uid);
  const auto bands = plotting::confidence_bands_of(*now);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0]->data()->x.size(), 4u) << "the band covers the new data";
  EXPECT_FALSE(line->parent()) << "the old item is off its cell";
}

TEST_F(LiveModeTest, AppendModeKeepsTheOldLine) {
  preferences_.set("live_mode", "append");
  test::TempFolder folder;
  const auto path = folder.path() / "data.csv";
  test::write_file(path, "1\n2\n");
  auto old_line = plot_file(path);
  auto& cell = *tab->plot_list()[0];
  tab->live_mode->enable();
  frames_while_the_watcher_polls(1.5);
  std::ofstream(path, std::ios::app) << "3\n";
  ASSERT_TRUE(ui.frames_until([&] { return plotting::plot_lines(cell).size() == 2; }, 8.0));
  EXPECT_EQ(plotting::plot_lines(cell).at(0), old_line);
  EXPECT_EQ(file_label(*plotting::plot_lines(cell).at(1)), "data (2).csv");
  EXPECT_TRUE(file_area->find("data (2).csv")) << "the next generation has a row of its own";
}

// A logger that writes its header anew: for a moment the file lacks the plotted column. The
// line keeps its last data and its band, says once that it waits, and follows the file again
// when the column is back.
TEST_F(LiveModeTest, ALineWhoseColumnAReloadLacksWaitsForItAndFollowsTheFileWhenItIsBack) {
  test::LogCapture log("LIVE");
  test::TempFolder folder;
  const auto path = folder.path() / "data.csv";
  test::write_file(path, "1\n2\n");
  auto old_line = plot_file(path);
  plotting::add_confidence_band(*tab, *old_line, {});
  auto& cell = *tab->plot_list()[0];
  const auto& held = plotting::live_document().cell(cell.record_uid());
  ASSERT_EQ(held.bands.size(), 1u);
  const auto column_named = [](std::string column) {
    core::app().services<loaders::OpenServices>().load_file =
        [column](const std::filesystem::path& file, const loaders::AskTimeColumn&,
                 const loaders::TimeFallback&) { return load_numbers(file, column); };
  };
  const std::string told =
      "LIVE: the reloaded data.csv lacks 'V' - its line keeps its last data and follows the file "
      "again when the column is back";
  const auto times_told = [&] {
    const auto lines = log.lines();
    return std::count(lines.begin(), lines.end(), "warning " + told);
  };
  const auto toast_shown = [&] {
    const auto shown = gui::toasts().toasts();
    return std::any_of(shown.begin(), shown.end(),
                       [&](const auto& t) { return t->message == told; });
  };
  const auto legend_shows = [&](const std::string& text) {
    const auto& entries = cell.legend_entries();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const auto& e) { return e.label == text; });
  };

  const document::Id uid = plotting::series_record_uid(*old_line);
  const document::Id file = plotting::series_file(*old_line);
  const auto file_rows = [&] { return files::file_store().get(file)->df->row_count(); };

  tab->live_mode->enable();
  frames_while_the_watcher_polls(1.5);
  // The header renamed, twice in a row.
  column_named("W");
  std::ofstream(path, std::ios::app) << "3\n";
  ASSERT_TRUE(ui.frames_until([&] { return file_rows() == 3u; }, 8.0));
  ASSERT_TRUE(
      ui.frames_until([&] { return legend_shows("data.csv - V (waiting for its column)"); }));
  EXPECT_EQ(plotting::plot_lines(cell), std::vector{old_line}) << "the line stays";
  EXPECT_EQ(plotting::draw_data_of(*old_line)->df()->row_count(), 2u) << "with its last data";
  EXPECT_EQ(held.bands.size(), 1u) << "and its band";
  EXPECT_EQ(plotting::confidence_bands_of(*old_line).size(), 1u);
  EXPECT_TRUE(toast_shown());
  ui.frame(3);
  ui.save_screenshot("live_mode_waiting_for_column");
  EXPECT_TRUE(legend_shows("data.csv - V (waiting for its column)"))
      << "the drawn legend says that the line waits";
  EXPECT_TRUE(legend_shows("data.csv - V ±10%")) << "and shows its band";

  std::ofstream(path, std::ios::app) << "4\n";
  ASSERT_TRUE(ui.frames_until([&] { return file_rows() == 4u; }, 8.0));
  ui.frame(3);
  EXPECT_EQ(plotting::plot_lines(cell), std::vector{old_line});
  EXPECT_EQ(times_told(), 1) << "told once while it waits";

  // The column is back: the line follows the file again.
  column_named("V");
  std::ofstream(path, std::ios::app) << "5\n";
  ASSERT_TRUE(ui.frames_until(
      [&] {
        auto lines = plotting::plot_lines(cell);
        return lines.size() == 1 && lines[0] != old_line;
      },
      8.0));
  const auto new_line = plotting::plot_lines(cell).at(0);
  EXPECT_EQ(plotting::series_record_uid(*new_line), uid) << "the line's own record";
  EXPECT_EQ(plotting::draw_data_of(*new_line)->df()->row_count(), 5u);
  EXPECT_EQ(plotting::confidence_bands_of(*new_line).size(), 1u);
  ASSERT_TRUE(ui.frames_until([&] { return legend_shows("data.csv - V"); }));
  ui.save_screenshot("live_mode_column_back");
  EXPECT_EQ(times_told(), 1);
  EXPECT_FALSE(commands::bus().undo_label(tab->record_uid())) << "a reload leaves no undo step";
}

// In append mode the old line stays anyway; while its column is missing it says so.
TEST_F(LiveModeTest, AppendModeMarksALineWhoseColumnIsMissingUntilItIsBack) {
  preferences_.set("live_mode", "append");
  test::TempFolder folder;
  const auto path = folder.path() / "data.csv";
  test::write_file(path, "1\n2\n");
  auto old_line = plot_file(path);
  auto& cell = *tab->plot_list()[0];
  core::app().services<loaders::OpenServices>().load_file =
      [](const std::filesystem::path& file, const loaders::AskTimeColumn&,
         const loaders::TimeFallback&) { return load_numbers(file, "W"); };
  tab->live_mode->enable();
  frames_while_the_watcher_polls(1.5);
  std::ofstream(path, std::ios::app) << "3\n";
  ASSERT_TRUE(
      ui.frames_until([&] { return old_line->legend_note == plotting::live::waiting_note; }, 8.0));
  EXPECT_EQ(plotting::plot_lines(cell), std::vector{old_line});

  core::app().services<loaders::OpenServices>().load_file =
      [](const std::filesystem::path& file, const loaders::AskTimeColumn&,
         const loaders::TimeFallback&) { return load_numbers(file); };
  std::ofstream(path, std::ios::app) << "4\n";
  ASSERT_TRUE(ui.frames_until([&] { return plotting::plot_lines(cell).size() == 2; }, 8.0));
  EXPECT_EQ(plotting::plot_lines(cell).at(0), old_line);
  EXPECT_TRUE(ui.frames_until([&] { return old_line->legend_note.empty(); }, 8.0))
      << "its column is back";
}

TEST_F(LiveModeTest, ATabThatIsNoLongerActiveTurnsLiveOff) {
  auto manager = tab->live_mode;
  manager->enable();
  active = false;
  ASSERT_TRUE(ui.frames_until([&] { return !manager->enabled(); }, 5.0));
  ui.frame(2);
  EXPECT_EQ(manager->button->theme, manager->off_theme);
}

}  // namespace
}  // namespace trazzo
