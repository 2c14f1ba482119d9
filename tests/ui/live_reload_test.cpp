// LIVE reloads in the program's main window, with its own CSV loader: a reloaded file is the
// same file, whose record takes the new data, and its lines keep what the user made of them
// (their records, and so their bands, names, axes, types, factors and the tab's history naming
// them), while the sidebar keeps one row and no generation of the data stays behind.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "addons/runner.hpp"
#include "app/main_window.hpp"
#include "app/workspace_commands.hpp"
#include "commands/bus.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "files/open_files.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "loaders/loading_queue.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/commands/annotations.hpp"
#include "plotting/commands/bands.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/commands/transform.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/live/live_lines.hpp"
#include "plotting/live/live_mode.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/draw_cache.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series/series_record.hpp"
#include "plotting/structure_binding.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "sidebar/equation_channels.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"
#include "support/archive_entries.hpp"
#include "support/scoped_preferences.hpp"
#include "ui/main_window_fixture.hpp"
#include "workspace/serializer.hpp"
#include "workspace/zip_archive.hpp"

namespace trazzo::app {
namespace {

using commands::bus;
using namespace plotting;

class LiveReloadTest : public ui_test::MainWindowTest {
 protected:
  // With `on_demand`, the file is opened to be read from disk on demand, whatever its size.
  explicit LiveReloadTest(bool on_demand = false) {
    if (on_demand) read_on_demand_.set("lazy_load_threshold_mb", 0);
    show_main_window();
    ui.frame(2);
    tab = get_active_subplot(main_window().plot_book_tab_bar.lock().get());
    path = home.path() / "grow.csv";
    write_rows(50);
    auto loaded = loaders::load_single_file(path);
    file = sidebar::open_file_row(loaded.at(0).name, loaded.at(0).model);
    sidebar::selection().refresh();
    ui.frame(2);
  }
  ~LiveReloadTest() override {
    if (tab && tab->live_mode) tab->live_mode->disable();
    // The live document outlives the window: the next test starts without this one's files.
    workspace::clear_workspace();
  }

  test::ScopedPreferences preferences_{{"experimental_features_enabled", true},
                                       {"live_mode", "replace"}};
  test::ScopedPreferences read_on_demand_;

  // The file with `rows` rows: A rises, B falls and C steps, each over the row number.
  void write_rows(int rows) { write_window(0, rows); }
  // A recorder keeping a rolling window: the rows `first` to `first + rows - 1` of write_rows,
  // in plain seconds, with A or without it.
  void write_window(int first, int rows, bool with_a = true) {
    std::ofstream out(path);
    out << (with_a ? "time,A,B,C\n" : "time,B,C\n");
    for (int i = first; i < first + rows; ++i) {
      out << i * 0.1 << ",";
      if (with_a) out << i << ",";
      out << -i << "," << i % 5 << "\n";
    }
  }
  // The logger rewrites the file with other columns: A, B and C are gone.
  void write_other_columns() {
    std::ofstream out(path);
    out << "time,X,Y\n";
    for (int i = 0; i < 70; ++i) out << i * 0.1 << "," << 2 * i << "," << 3 * i << "\n";
  }
  PlotCell& cell() const { return *tab->plot_list()[0]; }
  document::Id file_uid() const { return file->record_uid(); }
  std::size_t file_rows_shown() const {
    return sidebar::bound_file_rows(*sidebar::selection().file_area()).size();
  }
  // Plots a column through a drop onto the first cell, as the user does: one undo step.
  document::Id plot(const std::string& column) {
    std::shared_ptr<plot::PlotSeries> created;
    bool done = false;
    CellDropOptions options;
    options.on_done = [&](const SeriesItems& items) {
      if (!items.empty()) created = items.front();
      done = true;
    };
    drop_series_on_cell(*tab, cell(), series_sources({{file_uid(), column}}), options);
    EXPECT_TRUE(ui.frames_until([&] { return done; }, 20, "the drop"));
    return created ? series_record_uid(*created) : 0;
  }
  template <class C, class... A>
  void edit(A&&... args) {
    bus().dispatch(tab_command<C>(tab->record_uid(), std::forward<A>(args)...));
  }
  // Rows of the table a series record's item draws; 0 for a record no item draws.
  std::size_t rows_drawn(document::Id series) const {
    const auto line = bound_series(series);
    const auto data = line ? draw_data_of(*line) : nullptr;
    return data && data->df() ? data->df()->row_count() : 0;
  }
  // The highest value a series item draws at full resolution.
  float highest_drawn(document::Id series) const {
    const auto data = draw_data_of(*bound_series(series))->normal_series();
    float high = -1e30f;
    for (const float v : data->y()) high = std::max(high, v);
    return high;
  }
  // An add-on's column of the file, "extra": ten times A.
  void add_extra_column() {
    const auto addon = home.path() / "extra.py";
    std::ofstream(addon) << R"(ADDON_NAME = "Extra column"


def run(vexo):
    f = vexo.get_file(")" << file->label()
                         << R"(")
    a = f.get_series("A")
    f.add_series("extra", a.x, a.y * 10.0)
)";
    addons::run_addon(addon);
    ASSERT_TRUE(ui.frames_until([&] { return row_of("extra") != nullptr; }, 30, "the add-on"));
  }
  // The equation channel "twice" of the file: twice A.
  void add_twice_channel() {
    equations::Equation twice;
    twice.name = "twice";
    twice.expression = "a * 2";
    twice.inputs = {{"a", "A"}};
    sidebar::apply_equation(file, twice);
  }
  std::shared_ptr<sidebar::SeriesWidget> row_of(const std::string& column) const {
    for (const auto& row : file->series_rows())
      if (row->original_column_name() == column) return row;
    return nullptr;
  }
  bool settled() const { return !tab->transform_manager().busy(); }
  // The watcher polls the file on its thread in real time: frames while `seconds` of it pass.
  void frames_while_the_watcher_polls(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    ui.frames_until([&] { return std::chrono::steady_clock::now() >= end; }, seconds + 5);
  }

  // Saves the workspace to `saved` and waits for the save to end.
  void save_to(const std::filesystem::path& saved) {
    app::save_workspace_to(saved);
    settle_workspace();
  }
  // Opens `saved` in a new workspace; the tab, the file and its row are the reopened ones.
  void reopen(const std::filesystem::path& saved) {
    if (tab->live_mode) tab->live_mode->disable();
    app::new_workspace_callback();
    ui.frame(3);
    app::load_workspace_file(saved);
    settle_workspace();
    tab = get_active_subplot(main_window().plot_book_tab_bar.lock().get());
    ASSERT_TRUE(tab);
    ASSERT_TRUE(ui.frames_until([&] { return tab->cells_built(); }, 10, "the reopened tab"));
  }
  void settle_workspace() {
    ASSERT_TRUE(ui.frames_until([] { return !app::operation_running(); }, 20, "the workspace"));
    app::join_worker();
    ui.frame(3);
  }
  // The values of a column of the open file `uid`.
  static std::vector<double> column_values(document::Id uid, const std::string& column) {
    const auto values = files::file_store().get(uid)->column(column);
    std::vector<double> out;
    if (values->type() == data::DataType::Float64)
      out.assign(values->float64().begin(), values->float64().end());
    else
      out.assign(values->float32().begin(), values->float32().end());
    return out;
  }
  static bool lists(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // Whether a toast not closed says `text`.
  bool toast_says(const std::string& text) const {
    const auto shown = gui::toasts().toasts();
    return std::any_of(shown.begin(), shown.end(), [&](const auto& t) {
      return !t->close_requested && t->message.find(text) != std::string::npos;
    });
  }

  std::shared_ptr<PlotTab> tab;
  std::filesystem::path path;
  std::shared_ptr<sidebar::FileWidget> file;
};

// An add-on's column (ten times A) and an equation channel (twice A) on a LIVE file, both
// plotted: three reloads of the logger, which knows neither, keep both columns in the file, its
// sidebar row and its lines. The equation is computed again over each new data, the add-on's
// column keeps its values at its times, and the rows the logger adds hold missing values. A save
// keeps them, and the reopened workspace's next reload keeps them again.
TEST_F(LiveReloadTest, AnAddedColumnAndAnEquationChannelStayThroughReloadsAndASave) {
  add_extra_column();
  add_twice_channel();
  ASSERT_TRUE(row_of("twice"));
  const document::Id a = plot("A");
  const document::Id extra = plot("extra");
  const document::Id doubled = plot("twice");
  ASSERT_TRUE(a && extra && doubled);
  const document::Id uid = file_uid();

  const auto reload_to = [&](int rows) {
    write_rows(rows);
    ASSERT_TRUE(ui.frames_until(
        [&] {
          return rows_drawn(a) == std::size_t(rows) && rows_drawn(extra) == std::size_t(rows) &&
                 rows_drawn(doubled) == std::size_t(rows) && settled();
        },
        30, "the reload of " + std::to_string(rows) + " rows"));
    ui.frame(3);
    SCOPED_TRACE(std::to_string(rows) + " rows");
    const auto& columns = live_document().file(file_uid()).columns;
    EXPECT_TRUE(lists(columns, "extra") && lists(columns, "twice")) << "the file keeps both";
    EXPECT_TRUE(row_of("extra") && row_of("twice")) << "and their sidebar rows";
    EXPECT_FLOAT_EQ(highest_drawn(doubled), 2.0f * static_cast<float>(rows - 1))
        << "twice A over the new data";
    const auto values = column_values(file_uid(), "extra");
    ASSERT_EQ(values.size(), std::size_t(rows));
    EXPECT_EQ(values[49], 490.0) << "the add-on's value at its time";
    EXPECT_TRUE(std::isnan(values[50])) << "a row the logger added holds a missing value";
    EXPECT_FLOAT_EQ(highest_drawn(extra), 490.0f);
    for (const document::Id line : {a, extra, doubled})
      EXPECT_TRUE(bound_series(line)->legend_note.empty()) << "no line waits";
    EXPECT_FALSE(toast_says("lacks"));
  };
  tab->live_mode->enable();
  frames_while_the_watcher_polls(1.5);
  for (const int rows : {60, 75, 90}) reload_to(rows);
  EXPECT_EQ(file_uid(), uid) << "the same file throughout";
  ui.save_screenshot("live_reload_user_columns");

  const auto saved = home.path() / "live.trazzo";
  save_to(saved);
  const auto read = workspace::read_workspace(saved);
  ASSERT_EQ(read.files.size(), 1u);
  EXPECT_TRUE(lists(read.files[0].record.columns, "extra"));
  EXPECT_TRUE(lists(read.files[0].record.columns, "twice"));

  reopen(saved);
  file = sidebar::file_row(live_document().document().files.at(0).uid);
  ASSERT_TRUE(file);
  const auto lines = plot_lines(cell());
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) EXPECT_EQ(rows_drawn(series_record_uid(*line)), 90u);
  tab->live_mode->enable();
  frames_while_the_watcher_polls(1.5);
  // The reopened file knows which columns are the user's.
  const document::Id after[] = {series_record_uid(*lines[0]), series_record_uid(*lines[1]),
                                series_record_uid(*lines[2])};
  write_rows(100);
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return std::all_of(std::begin(after), std::end(after),
                           [&](document::Id line) { return rows_drawn(line) == 100u; }) &&
               settled();
      },
      30, "the reload of the reopened file"));
  const auto& columns = live_document().file(file_uid()).columns;
  EXPECT_TRUE(lists(columns, "extra") && lists(columns, "twice"));
  EXPECT_EQ(column_values(file_uid(), "extra")[49], 490.0);
  EXPECT_FLOAT_EQ(highest_drawn(after[2]), 198.0f) << "twice A of 100 rows";
}

// A recorder keeping a rolling window in plain seconds (0 to 4.9 s, then 3.0 to 10.9 s): the
// add-on's column keeps its values at the 20 times both windows hold, and so does the equation
// channel once a window lacks its input (6.0 to 12.9 s). The reopened save holds the same.
TEST_F(LiveReloadTest, ARollingWindowOfSecondsKeepsTheUsersColumnsAtTheTimesItStillHolds) {
  add_extra_column();
  add_twice_channel();
  const document::Id extra = plot("extra");
  const document::Id doubled = plot("twice");
  ASSERT_TRUE(extra && doubled);
  // Row k of a window starting at row `first` holds the value of row first + k; NaN where none.
  const auto expect_rows = [&](const std::string& column, int first, int held_from, int held_to,
                               double factor) {
    const auto values = column_values(file_uid(), column);
    for (std::size_t k = 0; k < values.size(); ++k) {
      const int row = first + static_cast<int>(k);
      if (row >= held_from && row < held_to)
        EXPECT_EQ(values[k], factor * row) << column << " at " << row * 0.1 << " s";
      else
        EXPECT_TRUE(std::isnan(values[k])) << column << " at " << row * 0.1 << " s";
    }
  };
  tab->live_mode->enable();
  frames_while_the_watcher_polls(1.5);
  write_window(30, 80);  // 3.0 to 10.9 s
  ASSERT_TRUE(ui.frames_until(
      [&] { return rows_drawn(extra) == 80u && rows_drawn(doubled) == 80u && settled(); }, 30,
      "the reload of the later window"));
  expect_rows("extra", 30, 30, 50, 10.0);
  expect_rows("twice", 30, 30, 110, 2.0);
  EXPECT_FLOAT_EQ(highest_drawn(extra), 490.0f);

  write_window(60, 70, false);  // 6.0 to 12.9 s, without A
  ASSERT_TRUE(ui.frames_until([&] { return rows_drawn(doubled) == 70u && settled(); }, 30,
                              "the reload of the window without A"));
  expect_rows("twice", 60, 60, 110, 2.0);
  EXPECT_FLOAT_EQ(highest_drawn(doubled), 218.0f) << "twice A at 10.9 s";
  tab->live_mode->disable();
  ui.save_screenshot("live_reload_rolling_window");

  const auto saved = home.path() / "window.trazzo";
  save_to(saved);
  reopen(saved);
  file = sidebar::file_row(live_document().document().files.at(0).uid);
  ASSERT_TRUE(file);
  expect_rows("twice", 60, 60, 110, 2.0);
}

// A line deleted before a reload and given back by Undo, and one whose drop is undone before a
// reload and redone after it: each draws its column as the file holds it now, as a save writes it.
TEST_F(LiveReloadTest, ALineBroughtBackAfterAReloadDrawsItsColumnAsItIsNow) {
  const document::Id c = plot("C");  // keeps the file watched
  const document::Id a = plot("A");
  ASSERT_TRUE(c && a);
  edit<DeleteLineCommand>(a);
  ui.frame(2);
  ASSERT_FALSE(bound_series(a));
  tab->live_mode->enable();
  frames_while_the_watcher_polls(1.5);
  const auto reload_to = [&](int rows) {
    write_rows(rows);
    ASSERT_TRUE(ui.frames_until([&] { return rows_drawn(c) == std::size_t(rows) && settled(); }, 30,
                                "the reload of " + std::to_string(rows) + " rows"));
  };
  reload_to(80);
  ASSERT_EQ(bus().undo_label(tab->record_uid()), "Delete Line");
  ASSERT_TRUE(bus().undo(tab->record_uid()));
  ASSERT_TRUE(ui.frames_until([&] { return rows_drawn(a) == 80u && settled(); }, 30,
                              "the line given back to draw the 80 rows"));
  EXPECT_FLOAT_EQ(highest_drawn(a), 79.0f);
  EXPECT_EQ(plot_lines(cell()).size(), 2u);

  ASSERT_EQ(bus().undo_label(tab->record_uid()), "Add Line");
  ASSERT_TRUE(bus().undo(tab->record_uid()));
  ui.frame(2);
  ASSERT_FALSE(bound_series(a));
  reload_to(90);
  ASSERT_TRUE(bus().redo(tab->record_uid()));
  ASSERT_TRUE(ui.frames_until([&] { return rows_drawn(a) == 90u && settled(); }, 30,
                              "the redone line to draw the 90 rows"));
  EXPECT_FLOAT_EQ(highest_drawn(a), 89.0f);
  tab->live_mode->disable();
  ui.save_screenshot("live_reload_line_brought_back");
}

// A saved workspace opened again while its data file is missing, and one opened after the file
// changed on disk: turning LIVE on says so, and the lines follow the file once it is there, or
// at once when it is newer than the saved copy they show.
TEST_F(LiveReloadTest, LiveOverASavedCopyFollowsAFileThatAppearsOrIsNewer) {
  ASSERT_TRUE(plot("A"));
  const auto saved = home.path() / "copy.trazzo";
  save_to(saved);
  const auto first_line = [&] {
    const auto lines = plot_lines(cell());
    return lines.empty() ? document::Id{0} : series_record_uid(*lines.front());
  };

  std::filesystem::remove(path);
  reopen(saved);
  ASSERT_EQ(rows_drawn(first_line()), 50u);
  tab->live_mode->enable();
  ASSERT_TRUE(ui.frames_until([&] { return toast_says("grow.csv is missing"); }, 10,
                              "the word that the file is missing"));
  write_rows(80);
  ASSERT_TRUE(ui.frames_until([&] { return rows_drawn(first_line()) == 80u && settled(); }, 30,
                              "the lines to follow the file that appeared"));
  tab->live_mode->disable();

  save_to(saved);
  write_rows(70);  // after the save
  reopen(saved);
  ASSERT_EQ(rows_drawn(first_line()), 80u) << "the saved copy";
  gui::toasts().dismiss_all();
  tab->live_mode->enable();
  ASSERT_TRUE(ui.frames_until([&] { return rows_drawn(first_line()) == 70u && settled(); }, 30,
                              "the lines to follow the file newer than the copy"));
  EXPECT_TRUE(toast_says("grow.csv changed on disk after the workspace was saved"));
  tab->live_mode->disable();
  ui.save_screenshot("live_reload_newer_than_saved_copy");
}

// A logger that rewrites its file with other columns: the lines of the columns it dropped keep
// their last data and wait for them, as does the line of such a column in another tab, and a save
// keeps what they show, as a file of its own named after theirs, which the reopened lines draw.
TEST_F(LiveReloadTest, ALineWaitingForItsColumnIsSavedWithTheDataItShows) {
  const document::Id a = plot("A");
  const document::Id b = plot("B");
  ASSERT_TRUE(a && b);
  const auto book = main_window().plot_book_tab_bar.lock()->selected();
  auto other = add_subplot(*find_tab_bar(*book), "Other");
  ASSERT_TRUE(other);
  std::swap(tab, other);
  const document::Id in_other = plot("A");
  std::swap(tab, other);
  ASSERT_TRUE(in_other);
  // LIVE follows the tab on show.
  find_tab_bar(*book)->select(*tab->tab());
  ASSERT_TRUE(ui.frames_until([&] { return find_tab_bar(*book)->selected() == tab->tab(); }, 10,
                              "the first tab on show"));
  tab->live_mode->enable();
  frames_while_the_watcher_polls(1.5);
  write_other_columns();
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return bound_series(a)->legend_note == plotting::live::waiting_note &&
               bound_series(b)->legend_note == plotting::live::waiting_note;
      },
      30, "the lines to wait for their columns"));
  EXPECT_EQ(live_document().file(file_uid()).columns, (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(rows_drawn(a), 50u) << "the lines keep their last data";
  tab->live_mode->disable();

  const auto saved = home.path() / "waiting.trazzo";
  save_to(saved);
  EXPECT_TRUE(toast_says("saved with the data they show, as files of their own: " + file->label() +
                         " (last data)"));
  const auto read = workspace::read_workspace(saved);
  ASSERT_EQ(read.files.size(), 2u);
  EXPECT_EQ(read.files[0].record.columns, (std::vector<std::string>{"__index__", "X", "Y"}));
  EXPECT_EQ(read.files[1].record.filename, file->label() + " (last data)");
  EXPECT_EQ(read.files[1].record.columns, (std::vector<std::string>{"__index__", "A", "B"}));
  EXPECT_EQ(read.files[1].record.rows, 50);

  reopen(saved);
  const auto reopened_tabs =
      plot_tabs_in_bar(*find_tab_bar(*main_window().plot_book_tab_bar.lock()->selected()));
  ASSERT_EQ(reopened_tabs.size(), 2u);
  tab = subplot_of(*reopened_tabs[0]);
  const auto lines = plot_lines(cell());
  ASSERT_EQ(lines.size(), 2u) << "both lines come back";
  for (const auto& line : lines) EXPECT_EQ(rows_drawn(series_record_uid(*line)), 50u);
  EXPECT_FLOAT_EQ(highest_drawn(series_record_uid(*lines[0])), 49.0f) << "A as it was drawn";
  const auto reopened_other = subplot_of(*reopened_tabs[1]);
  ASSERT_TRUE(reopened_other);
  const auto other_lines = plot_lines(*reopened_other->plot_list()[0]);
  ASSERT_EQ(other_lines.size(), 1u) << "the other tab's line comes back";
  EXPECT_EQ(rows_drawn(series_record_uid(*other_lines[0])), 50u);
  ui.frame(3);
  ui.save_screenshot("live_reload_waiting_line_reopened");

  // A line of the reopened file loses its column too: its last data is saved under a name no
  // file of the workspace has.
  file = sidebar::file_row(live_document().document().files.at(0).uid);
  ASSERT_TRUE(file);
  const document::Id x = plot("X");
  ASSERT_TRUE(x);
  const auto reopened_book = main_window().plot_book_tab_bar.lock()->selected();
  find_tab_bar(*reopened_book)->select(*tab->tab());
  ASSERT_TRUE(
      ui.frames_until([&] { return find_tab_bar(*reopened_book)->selected() == tab->tab(); }, 10,
                      "the first tab on show"));
  tab->live_mode->enable();
  frames_while_the_watcher_polls(1.5);
  write_rows(60);
  ASSERT_TRUE(
      ui.frames_until([&] { return bound_series(x)->legend_note == plotting::live::waiting_note; },
                      30, "the line of X to wait for its column"));
  tab->live_mode->disable();
  save_to(saved);
  const auto again = workspace::read_workspace(saved);
  ASSERT_EQ(again.files.size(), 3u);
  std::set<std::string> names;
  for (const auto& each : again.files) names.insert(each.record.filename);
  EXPECT_EQ(names, (std::set<std::string>{file->label(), file->label() + " (last data)",
                                          file->label() + " (last data)_1"}));
}

// A band, a transform, a given name, the second axis and a scatter type, each one step of the
// tab's history, and a name given to the file's channel: three reloads by the watcher keep them
// all, and every step of the history undoes and redoes after them.
TEST_F(LiveReloadTest, ThreeReloadsKeepWhatTheUserMadeAndTheWholeHistoryUndoes) {
  auto& model = live_document();
  const document::Id a = plot("A");
  const document::Id b = plot("B");
  const document::Id c = plot("C");
  ASSERT_TRUE(a && b && c);
  model.rename_channel(file_uid(), "A", "Current");
  BandArgs band;
  band.percentage = 30.0;
  band.start_time = 0.0;
  band.end_time = 100.0;
  edit<AddConfidenceBandCommand>(a, band);
  edit<TransformLineCommand>(a, std::nullopt, TransformChanges{{"y_mult", 2.0}});
  edit<RenameLineCommand>(b, "My line");
  edit<SetLineYAxisCommand>(b, true);
  edit<ChangeSeriesTypeCommand>(c, "scatter");
  ASSERT_TRUE(ui.frames_until([&] { return settled(); }, 20, "the transform"));
  const document::Id cell_uid = cell().record_uid();
  const document::Id file_before = file_uid();
  const std::size_t files = model.document().files.size();
  ASSERT_EQ(model.cell(cell_uid).bands.size(), 1u);
  const document::Id band_uid = model.cell(cell_uid).bands[0].uid;

  tab->live_mode->enable();
  frames_while_the_watcher_polls(1.5);  // the first poll takes the file's time as it stands
  for (const int rows : {60, 75, 90}) {
    write_rows(rows);
    ASSERT_TRUE(ui.frames_until(
        [&] {
          return rows_drawn(a) == std::size_t(rows) && rows_drawn(b) == std::size_t(rows) &&
                 rows_drawn(c) == std::size_t(rows) && settled();
        },
        30, "the reload of " + std::to_string(rows) + " rows"));
    ui.frame(3);
    SCOPED_TRACE(std::to_string(rows) + " rows");
    // One file, its row and its record: the same as before.
    EXPECT_EQ(model.document().files.size(), files);
    EXPECT_TRUE(model.holds_file(file_before));
    EXPECT_EQ(file_rows_shown(), 1u);
    EXPECT_EQ(model.file(file_before).channel_names.at("A"), "Current");
    EXPECT_EQ(row_of("A")->label(), "Current") << "the channel's row keeps its given name";
    // The records of the lines, in their order, with what the user made of them.
    const auto& held = model.cell(cell_uid);
    ASSERT_EQ(held.series.size(), 3u);
    EXPECT_EQ(held.series[0].uid, a);
    EXPECT_EQ(held.series[1].uid, b);
    EXPECT_EQ(held.series[2].uid, c);
    EXPECT_EQ(held.series[0].transforms->y_mult, 2.0);
    EXPECT_FLOAT_EQ(highest_drawn(a), 2.0f * static_cast<float>(rows - 1)) << "A draws doubled";
    EXPECT_EQ(document::display_name_of(held.series[1]), "My line");
    EXPECT_TRUE(held.series[1].y_axis2);
    EXPECT_EQ(bound_series(b)->y_axis, plot::AxisSlot::Y2);
    EXPECT_EQ(held.series[2].series_type, SeriesType::Scatter);
    EXPECT_EQ(series_type_of(*bound_series(c)), SeriesType::Scatter);
    ASSERT_EQ(held.bands.size(), 1u);
    EXPECT_EQ(held.bands[0].uid, band_uid);
    EXPECT_EQ(held.bands[0].base_series, a);
    EXPECT_EQ(confidence_bands_of(*bound_series(a)).size(), 1u) << "the band is drawn around A";
    EXPECT_EQ(plot_lines(cell()).size(), 3u);
    EXPECT_EQ(bus().undo_label(tab->record_uid()), "Change to Scatter");
  }
  tab->live_mode->disable();
  ui.save_screenshot("live_reload_three_reloads");

  // Every step undoes, newest first, down to the empty cell, and redoes back up.
  const std::vector<std::string> steps = {"Change to Scatter",
                                          "Move to Secondary Y-Axis",
                                          "Rename Line",
                                          "Transform Line",
                                          "Add Confidence Band",
                                          "Add Line",
                                          "Add Line",
                                          "Add Line"};
  for (const auto& step : steps) {
    ASSERT_EQ(bus().undo_label(tab->record_uid()), step);
    ASSERT_NO_THROW(ASSERT_TRUE(bus().undo(tab->record_uid()))) << step;
    ui.frame(2);
  }
  EXPECT_FALSE(bus().undo_label(tab->record_uid()));
  EXPECT_TRUE(model.cell(cell_uid).series.empty());
  EXPECT_TRUE(model.cell(cell_uid).bands.empty());
  EXPECT_TRUE(plot_lines(cell()).empty());
  for (std::size_t i = steps.size(); i-- > 0;)
    ASSERT_NO_THROW(ASSERT_TRUE(bus().redo(tab->record_uid()))) << steps[i];
  ASSERT_TRUE(ui.frames_until([&] { return settled(); }, 20, "the redone transform"));
  ui.frame(3);
  const auto& held = model.cell(cell_uid);
  ASSERT_EQ(held.series.size(), 3u);
  EXPECT_EQ(rows_drawn(a), 90u) << "the redone lines draw the last data";
  EXPECT_EQ(document::display_name_of(held.series[1]), "My line");
  EXPECT_TRUE(held.series[1].y_axis2);
  EXPECT_EQ(held.series[2].series_type, SeriesType::Scatter);
  ASSERT_EQ(held.bands.size(), 1u);
  EXPECT_EQ(held.bands[0].base_series, a);
  EXPECT_FLOAT_EQ(highest_drawn(a), 178.0f);
}

// Two lines and a band around the first, as the user plots them: a reload that makes the file
// twelve times as long keeps each line's colour and the legend's order (a band takes no colour
// of its own and keeps its place), and X follows the new data as the drop's fit had shown the
// old. Once the user zooms, the next reload leaves X where the user put it.
TEST_F(LiveReloadTest, AReloadKeepsColoursAndLegendAroundABandAndXFollowsTheDataUntilAZoom) {
  const document::Id a = plot("A");  // the 50 rows: 0 to 4.9 s
  const document::Id b = plot("B");
  ASSERT_TRUE(a && b);
  BandArgs band;
  band.percentage = 20.0;
  edit<AddConfidenceBandCommand>(a, band);
  ASSERT_TRUE(ui.frames_until([&] { return settled(); }, 20, "the drops"));
  ui.frame(3);
  const auto& x = cell().axis(plot::AxisSlot::X1);
  // The legend's entries, each its label and colour.
  const auto legend = [&] {
    std::vector<std::tuple<std::string, int, int, int>> entries;
    for (const auto& entry : cell().legend_entries())
      entries.emplace_back(entry.label, entry.color.r, entry.color.g, entry.color.b);
    return entries;
  };
  const auto before = legend();
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(std::get<0>(before[2]), bound_series(a)->label() + " ±20%") << "the band stands last";
  const auto colour = [](const auto& entry) {
    return std::tuple(std::get<1>(entry), std::get<2>(entry), std::get<3>(entry));
  };
  EXPECT_EQ(colour(before[2]), colour(before[0])) << "in its series' colour";
  EXPECT_NE(colour(before[1]), colour(before[0]));
  EXPECT_LT(x.max(), 6.0) << "the drop fitted X to the 4.9 s";
  ui.save_screenshot("live_reload_band_before");

  tab->live_mode->enable();
  frames_while_the_watcher_polls(1.5);
  write_rows(600);  // 0 to 59.9 s
  const auto& y = cell().axis(plot::AxisSlot::Y1);
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return rows_drawn(a) == 600u && rows_drawn(b) == 600u && settled() && x.max() >= 59.9 &&
               y.max() >= 599.0 && y.min() <= -599.0;
      },
      30, "the reload and both axes following it"));
  ui.frame(3);
  EXPECT_EQ(legend(), before) << "the same entries, in the same order and colours";
  EXPECT_LE(x.min(), 0.0);
  EXPECT_LT(x.max(), 63.0) << "X shows the new data as a fit does";
  EXPECT_LT(y.max(), 660.0) << "and so does Y";
  ui.save_screenshot("live_reload_band_after");

  // The user zooms in with the wheel over the plot: X stays as the user left it.
  const auto& area = cell().layout()->plot_area;
  ui.move_mouse(
      {static_cast<float>((area.x0 + area.x1) / 2), static_cast<float>((area.y0 + area.y1) / 2)});
  ui.wheel(3);
  ui.frame(2);
  const std::pair zoomed{x.min(), x.max()};
  ASSERT_LT(zoomed.second - zoomed.first, 59.0) << "the wheel zoomed in";
  write_rows(900);
  ASSERT_TRUE(ui.frames_until([&] { return rows_drawn(a) == 900u && settled(); }, 30,
                              "the reload after the zoom"));
  ui.frame(5);
  EXPECT_EQ(std::pair(x.min(), x.max()), zoomed) << "the zoomed view stays";
  EXPECT_EQ(legend(), before);
}

// The user zooms in with the wheel and then draws a zoom box: a reload of the file keeps the
// view on both axes, however far the new data reaches, whether it replaces the line's data or
// plots the file's next generation beside it.
class ZoomedLiveReloadTest : public LiveReloadTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(ZoomedLiveReloadTest, AReloadAfterAWheelAndABoxZoomKeepsBothAxes) {
  preferences_.set("live_mode", GetParam());
  const document::Id a = plot("A");  // 0 to 49 over 0 to 4.9 s
  ASSERT_TRUE(a);
  ASSERT_TRUE(ui.frames_until([&] { return settled(); }, 20, "the drop"));
  ui.frame(3);
  const auto& area = cell().layout()->plot_area;
  const auto at = [&](double fx, double fy) {
    return ImVec2(static_cast<float>(area.x0 + fx * (area.x1 - area.x0)),
                  static_cast<float>(area.y0 + fy * (area.y1 - area.y0)));
  };
  const auto& x = cell().axis(plot::AxisSlot::X1);
  const auto& y = cell().axis(plot::AxisSlot::Y1);
  const auto view = [&] { return std::tuple(x.min(), x.max(), y.min(), y.max()); };
  const auto fitted = view();
  ui.move_mouse(at(0.5, 0.5));
  ui.wheel(2);
  ui.frame(2);
  const auto wheeled = view();
  ASSERT_NE(wheeled, fitted) << "the wheel zoomed in";
  ui.drag(at(0.3, 0.3), at(0.6, 0.7), gui::MouseButton::right, 10);
  ui.frame(2);
  const auto zoomed = view();
  ASSERT_NE(zoomed, wheeled) << "the box zoomed in";
  ui.save_screenshot(std::string("live_reload_zoomed_before_") + GetParam());

  tab->live_mode->enable();
  frames_while_the_watcher_polls(1.5);
  write_rows(600);  // 0 to 599 over 0 to 59.9 s
  // The line's data, or a second line of 600 rows.
  const auto reloaded = [&] {
    const auto lines = plot_lines(cell());
    return std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
      const auto data = draw_data_of(*line);
      return data && data->df() && data->df()->row_count() == 600u && data->pyramid();
    });
  };
  ASSERT_TRUE(ui.frames_until([&] { return reloaded() && settled(); }, 30, "the reload"));
  // Past the moment a fit of the reloaded data would have come.
  bool later = false;
  gui::ui::post_after(
      0.3, [&] { later = true; }, "test_after_the_reload");
  ASSERT_TRUE(ui.frames_until([&] { return later; }, 10, "the time for a fit"));
  ui.frame(3);
  EXPECT_EQ(view(), zoomed) << "X and Y as the user zoomed them";
  ui.save_screenshot(std::string("live_reload_zoomed_after_") + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, ZoomedLiveReloadTest, ::testing::Values("replace", "append"));

// A logger that rewrites its file again and again: the sidebar keeps one row, the store one
// model, and the data of earlier reloads is let go.
TEST_F(LiveReloadTest, ThirtyReloadsKeepOneRowAndNoEarlierData) {
  const document::Id a = plot("A");
  ASSERT_TRUE(a);
  const std::string label = file->label();
  const std::size_t files = live_document().document().files.size();
  tab->live_mode->enable();
  const std::weak_ptr<const data::Dataset> first_table =
      files::file_store().get(file_uid())->df.load();
  std::weak_ptr<const data::Dataset> drawn_table = draw_data_of(*bound_series(a))->df();
  for (int reload = 1; reload <= 30; ++reload) {
    write_rows(50 + reload);
    auto done = std::async(std::launch::async, [&] { tab->live_mode->reload_file(path.string()); });
    ASSERT_TRUE(ui.frames_until(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30,
        "reload " + std::to_string(reload)));
    done.get();
    ASSERT_EQ(rows_drawn(a), std::size_t(50 + reload));
  }
  ui.frame(3);
  EXPECT_EQ(live_document().document().files.size(), files);
  EXPECT_EQ(file_rows_shown(), 1u);
  EXPECT_EQ(file->label(), label) << "the same row";
  EXPECT_EQ(plot_lines(cell()).size(), 1u);
  EXPECT_TRUE(ui.frames_until([&] { return first_table.expired() && drawn_table.expired(); }, 10,
                              "the first generation's table to be let go"));
}

// A logger that never pauses, appending a row every `interval` (each row written in two
// pieces, so that a read may meet its last line half written), its file read whole or on
// demand: LIVE follows it while it writes, its lines drawing the rows written before each poll,
// never a row cut short.
class LoggerFollowedTest
    : public LiveReloadTest,
      public ::testing::WithParamInterface<std::tuple<std::chrono::milliseconds, bool>> {
 protected:
  LoggerFollowedTest() : LiveReloadTest(on_demand()) {}
  ~LoggerFollowedTest() override { stop_logger(); }
  static std::chrono::milliseconds interval() { return std::get<0>(GetParam()); }
  static bool on_demand() { return std::get<1>(GetParam()); }
  void start_logger() {
    logger_ = std::jthread([this](std::stop_token stop) {
      std::ofstream out(path, std::ios::app);
      for (int i = 50; !stop.stop_requested(); ++i) {
        out << i * 0.1 << "," << i << "," << std::flush;
        std::this_thread::sleep_for(interval() / 2);
        out << -i << "," << i % 5 << "\n" << std::flush;
        written_ = i + 1;
        std::this_thread::sleep_for(interval() / 2);
      }
    });
  }
  void stop_logger() {
    logger_.request_stop();
    if (logger_.joinable()) logger_.join();
  }
  std::atomic<int> written_{50};  // the rows the file holds whole

 private:
  std::jthread logger_;
};

TEST_P(LoggerFollowedTest, LiveDrawsTheRowsOfALoggerThatNeverPauses) {
  ASSERT_EQ(files::file_store().get(file_uid())->is_lazy(), on_demand());
  const document::Id a = plot("A");
  ASSERT_TRUE(a);
  start_logger();
  tab->live_mode->enable();
  // Three reloads while the logger writes, each showing rows written after the one before.
  std::size_t shown = 50;
  for (int reload = 1; reload <= 3; ++reload) {
    const auto written = static_cast<std::size_t>(written_.load());
    ASSERT_TRUE(ui.frames_until([&] { return rows_drawn(a) >= std::max(written, shown + 1); }, 60,
                                "reload " + std::to_string(reload)));
    shown = rows_drawn(a);
    // Row i holds A = i: a line cut short is left for the next read, never read as a row.
    const auto values = column_values(file_uid(), "A");
    ASSERT_EQ(values.size(), shown);
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], double(i)) << "row " << i;
  }
  EXPECT_FALSE(toast_says("grew on disk")) << "LIVE reads the rows added since";
  stop_logger();
  tab->live_mode->disable();
  ui.save_screenshot("live_logger_followed");
}

INSTANTIATE_TEST_SUITE_P(Intervals, LoggerFollowedTest,
                         ::testing::Combine(::testing::Values(std::chrono::milliseconds(20),
                                                              std::chrono::milliseconds(500)),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return "every_" + std::to_string(std::get<0>(info.param).count()) +
                                  "_ms_" + (std::get<1>(info.param) ? "on_demand" : "whole");
                         });

// One file plotted over two books: Book 1 / Hidden (A, B, a band on A, a text), Book 2 / Other
// (A) and Book 2 / Live (A, B), saved with Live on show and opened again, so that Hidden and
// Other are tabs not shown since the open. A LIVE reload reaches their series as it reaches
// Live's.
class LiveReloadOverTabsNotShownTest : public LiveReloadTest {
 protected:
  // Whether Other also plots an equation channel of the file, "twice" (twice A).
  virtual bool other_plots_an_equation() const { return false; }

  void SetUp() override {
    LiveReloadTest::SetUp();
    workspace::carry_files({});
    if (other_plots_an_equation()) {
      add_twice_channel();
      ASSERT_TRUE(row_of("twice"));
    }
    auto books = main_window().plot_book_tab_bar.lock();
    const auto plot_into = [&](const std::shared_ptr<PlotTab>& into,
                               std::initializer_list<const char*> columns) {
      tab = into;
      for (const char* column : columns) EXPECT_TRUE(plot(column)) << column;
      EXPECT_TRUE(ui.frames_until([&] { return settled(); }, 20, "the drops"));
      return tab;
    };
    auto hidden = add_subplot(*find_tab_bar(*books->selected()), "Hidden");
    plot_into(hidden, {"A", "B"});
    BandArgs band;
    band.percentage = 20.0;
    edit<AddConfidenceBandCommand>(series_record_uid(*plot_lines(cell())[0]), band);
    edit<AddTextAnnotationCommand>(cell().record_uid(), "note", 1.0, 10.0);
    auto book = add_plot_book(*books, "Book 2");
    plot_into(add_subplot(*find_tab_bar(*book), "Other"),
              other_plots_an_equation() ? std::initializer_list<const char*>{"A", "twice"}
                                        : std::initializer_list<const char*>{"A"});
    auto live = plot_into(add_subplot(*find_tab_bar(*book), "Live"), {"A", "B"});
    books->select(*book);
    find_tab_bar(*book)->select(*live->tab());
    ui.frame(3);
    saved = home.path() / "reload.trazzo";
    save_to(saved);
    reopen(saved);
    EXPECT_EQ(live_document().tab(tab->record_uid()).name, "Live");
    for (const char* name : {"Hidden", "Other"})
      EXPECT_FALSE(bound_tab(tab_named(name).uid)->cells_built()) << name << " is not shown";
    file = sidebar::file_row(live_document().document().files.at(0).uid);
    ASSERT_TRUE(file);
    gui::toasts().dismiss_all();
  }

  // The record of the tab named `name`.
  static const document::Tab& tab_named(const std::string& name) {
    for (const document::Book& book : live_document().document().plot_books)
      for (const document::Tab& each : *book.plots)
        if (each.name == name) return each;
    throw std::out_of_range("no tab " + name);
  }
  static const document::Cell& first_cell(const std::string& tab_name) {
    for (const document::Cell& each : tab_named(tab_name).grid->plots)
      if (each.index == 0) return each;
    throw std::out_of_range("no first cell in " + tab_name);
  }
  // The rows a series of a tab draws, or would draw when first shown.
  static std::size_t rows_of(const document::Series& series) {
    const auto data = series_data_now(series);
    return data && data->df() ? data->df()->row_count() : 0;
  }
  // Puts tab `name` on show: its book, and it in its book.
  std::shared_ptr<PlotTab> show_tab(const std::string& name) {
    PlotTab* shown = bound_tab(tab_named(name).uid);
    const auto book = bound_book(live_document().book_of_tab(shown->record_uid()));
    main_window().plot_book_tab_bar.lock()->select(*book);
    find_tab_bar(*book)->select(*shown->tab());
    EXPECT_TRUE(ui.frames_until([&] { return shown->cells_built(); }, 10, name + " on show"));
    ui.frame(3);
    return std::static_pointer_cast<PlotTab>(shown->shared_from_this());
  }
  // Ctrl+S as the user presses it: one frame sees the chord, then the keys go up.
  void press_ctrl_s() {
    ui.key_down(GLFW_KEY_LEFT_CONTROL);
    ui.key_down(GLFW_KEY_S);
    ui.frame();
    ui.key_up(GLFW_KEY_S);
    ui.key_up(GLFW_KEY_LEFT_CONTROL);
    settle_workspace();
  }
  // Whether every line of `lines` is marked as waiting for its column.
  static bool all_wait(const std::vector<std::shared_ptr<plot::PlotSeries>>& lines) {
    return std::all_of(lines.begin(), lines.end(), [](const auto& line) {
      return line->legend_note == plotting::live::waiting_note;
    });
  }
  // Turns LIVE on in the tab on show, lets the logger write, and waits for `reloaded`.
  template <class Reloaded>
  void reload_while_live(const std::function<void()>& write, Reloaded&& reloaded) {
    tab->live_mode->enable();
    frames_while_the_watcher_polls(1.5);
    write();
    ASSERT_TRUE(ui.frames_until([&] { return reloaded() && settled(); }, 30, "the reload"));
    tab->live_mode->disable();
    ui.frame(3);
  }

  std::filesystem::path saved;
};

// The logger rewrites the file with other columns: every line of its old columns, in the tabs
// not shown as in Live, keeps its last data, which Ctrl+S saves as a file of its own; opened
// again, Hidden and Other show their lines, band and text as they were, with no warning.
TEST_F(LiveReloadOverTabsNotShownTest, ALostColumnKeepsTheLastDataOfEveryTab) {
  const auto lines = plot_lines(cell());
  ASSERT_EQ(lines.size(), 2u);
  reload_while_live([&] { write_other_columns(); }, [&] { return all_wait(lines); });
  for (const char* name : {"Hidden", "Other"})
    for (const document::Series& series : first_cell(name).series)
      EXPECT_EQ(rows_of(series), 50u) << name << " keeps its last data";

  press_ctrl_s();
  EXPECT_TRUE(
      toast_says("saved with the data they show, as files of their own: grow "
                 "(last data)"));
  EXPECT_TRUE(toast_says("Workspace saved: reload.trazzo"));
  const auto read = workspace::read_workspace(saved);
  ASSERT_EQ(read.files.size(), 2u) << "the file and its last data";
  EXPECT_EQ(read.files[1].record.filename, "grow (last data)");
  EXPECT_EQ(read.files[1].record.columns, (std::vector<std::string>{"__index__", "A", "B"}));

  reopen(saved);
  EXPECT_EQ(live_document().document().files.size(), 2u);
  const std::map<std::string, std::size_t> series_in{{"Hidden", 2}, {"Other", 1}, {"Live", 2}};
  for (const auto& [name, count] : series_in) {
    const auto& series = first_cell(name).series;
    ASSERT_EQ(series.size(), count) << name;
    for (const document::Series& each : series) {
      EXPECT_FALSE(each.unshown) << name << ": " << each.unshown.value_or("");
      EXPECT_EQ(live_document().file(each.file).filename, "grow (last data)") << name;
      EXPECT_EQ(rows_of(each), 50u) << name;
    }
  }
  EXPECT_EQ(first_cell("Hidden").bands.size(), 1u);
  EXPECT_EQ(first_cell("Hidden").markup.size(), 1u);
  const auto hidden = show_tab("Hidden");
  const auto& hidden_cell = *hidden->plot_list()[0];
  EXPECT_EQ(plot_lines(hidden_cell).size(), 2u);
  for (const auto& line : plot_lines(hidden_cell))
    EXPECT_EQ(rows_drawn(series_record_uid(*line)), 50u);
  EXPECT_FALSE(toast_says("could not be shown as saved"));
  ui.save_screenshot("live_reload_tab_not_shown_last_data");
}

// The logger adds rows while LIVE is on: Other, first shown after the reload, draws the file's
// 80 rows, not the 50 of the open, and so does Hidden.
TEST_F(LiveReloadOverTabsNotShownTest, ATabFirstShownAfterAReloadDrawsTheFileAsItIsNow) {
  std::vector<document::Id> lines;
  for (const auto& line : plot_lines(cell())) lines.push_back(series_record_uid(*line));
  reload_while_live([&] { write_rows(80); },
                    [&] {
                      return std::all_of(lines.begin(), lines.end(), [&](document::Id line) {
                        return rows_drawn(line) == 80u;
                      });
                    });
  for (const char* name : {"Other", "Hidden"}) {
    const auto shown = show_tab(name);
    const auto drawn = plot_lines(*shown->plot_list()[0]);
    ASSERT_FALSE(drawn.empty()) << name;
    for (const auto& line : drawn) {
      EXPECT_EQ(rows_drawn(series_record_uid(*line)), 80u) << name;
      EXPECT_EQ(draw_data_of(*line)->normal_series()->y().size(), 80u) << name;
      EXPECT_TRUE(line->legend_note.empty()) << name;
    }
  }
  press_ctrl_s();
  EXPECT_TRUE(toast_says("Workspace saved: reload.trazzo"));
  EXPECT_FALSE(toast_says("last data"));
  EXPECT_EQ(workspace::read_workspace(saved).files.size(), 1u);
}

// A recorder keeping a rolling window moves on while LIVE is on (0 to 4.9 s, then 3.0 to 7.9 s).
// Other, saved showing the drop's fit, shows the new window as its fit when first shown after
// the reload, on both axes, and Ctrl+S saves that view; Hidden, saved zoomed in, keeps its zoom.
TEST_F(LiveReloadOverTabsNotShownTest, ATabFirstShownAfterAReloadFollowsTheFitAsAShownTabDoes) {
  const auto x_of = [](const PlotTab& shown) -> const plot::AxisState& {
    return shown.plot_list()[0]->plot_state().axis(plot::AxisSlot::X1);
  };
  auto& zoomed = show_tab("Hidden")->plot_list()[0]->plot_state().axis(plot::AxisSlot::X1);
  zoomed.set_range(1.0, 2.0);
  tab = show_tab("Live");
  save_to(saved);
  reopen(saved);
  for (const char* name : {"Hidden", "Other"})
    ASSERT_FALSE(bound_tab(tab_named(name).uid)->cells_built()) << name << " is not shown";

  const document::Id a = series_record_uid(*plot_lines(cell())[0]);
  reload_while_live([&] { write_window(30, 50); }, [&] { return highest_drawn(a) == 79.0f; });

  const auto other = show_tab("Other");
  PlotCell& other_cell = *other->plot_list()[0];
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return !other->transform_manager().busy() && shows_fit(other_cell, plot::AxisSlot::X1) &&
               shows_fit(other_cell, plot::AxisSlot::Y1);
      },
      20, "Other's view to follow the new data"));
  const plot::AxisState& x = x_of(*other);
  EXPECT_GT(x.min(), 2.0) << "the new window, not the old";
  EXPECT_LE(x.min(), 3.0);
  EXPECT_GE(x.max(), 7.9);
  ui.save_screenshot("live_reload_tab_first_shown_follows_the_fit");

  const auto hidden = show_tab("Hidden");
  EXPECT_DOUBLE_EQ(x_of(*hidden).min(), 1.0) << "the zoom stays";
  EXPECT_DOUBLE_EQ(x_of(*hidden).max(), 2.0);

  press_ctrl_s();
  const auto read = workspace::read_workspace(saved);
  std::optional<document::AxisLimits> other_view;
  for (const auto& book : read.manifest.plot_books)
    for (const auto& each : *book.plots)
      if (each.name == "Other")
        for (const auto& each_cell : each.grid->plots)
          if (each_cell.index == 0) other_view = each_cell.axis_limits;
  ASSERT_TRUE(other_view);
  EXPECT_DOUBLE_EQ(other_view->x_min, x.min()) << "saved as shown";
  EXPECT_DOUBLE_EQ(other_view->x_max, x.max());
}

// The workspace file `saved` as the release before wrote it: its files of last data name no file
// they came from (no `last_data_of`); with `origin` given, the file they came from is named so.
void as_the_release_before(const std::filesystem::path& saved,
                           const std::optional<std::string>& origin = std::nullopt) {
  const std::filesystem::path older = saved.string() + ".older";
  {
    const workspace::ZipReader archive(saved);
    workspace::ZipWriter zip(older);
    for (const auto& entry : test::archive_entries(saved)) {
      auto bytes = archive.read(entry.name, 1 << 26);
      if (entry.name != workspace::manifest_entry) {
        zip.add_stored(entry.name, std::move(bytes));
        continue;
      }
      std::istringstream lines(std::string(bytes.begin(), bytes.end()));
      std::string manifest, line;
      while (std::getline(lines, line)) {
        if (line.find("last_data_of:") != std::string::npos) continue;
        if (origin && line.ends_with("filename: grow")) line.replace(line.size() - 4, 4, *origin);
        manifest += line + "\n";
      }
      zip.add_deflated(entry.name, manifest);
    }
    zip.close();
  }
  std::filesystem::rename(older, saved);
}

// Ctrl+S keeps the lines' last data as a file of its own when the logger has dropped their
// columns; in the workspace opened again, the logger writes the columns back while LIVE is on:
// every line of that data, in Live as in the tabs not shown, goes back to the file, which draws
// its new rows, and the next save names no last data. The same when the user closed the file
// meanwhile: the reload opens it again; and the same for a workspace the release before saved,
// whose file of last data names no file it came from: the file its name names is followed.
class LastDataFollowsItsFileTest : public LiveReloadOverTabsNotShownTest,
                                   public ::testing::WithParamInterface<std::tuple<bool, bool>> {
 protected:
  bool closes_the_file() const { return std::get<0>(GetParam()); }
  bool saved_by_the_release_before() const { return std::get<1>(GetParam()); }
  static document::Id file_named(const std::string& name) {
    for (const document::File& each : live_document().document().files)
      if (each.filename == name) return each.uid;
    return 0;
  }
};

TEST_P(LastDataFollowsItsFileTest, AfterASaveAndAReopenOnceTheColumnsAreBack) {
  const auto lost = plot_lines(cell());
  reload_while_live([&] { write_other_columns(); }, [&] { return all_wait(lost); });
  press_ctrl_s();
  const auto read = workspace::read_workspace(saved);
  ASSERT_EQ(read.files.size(), 2u);
  EXPECT_EQ(read.files[1].record.filename, "grow (last data)");
  EXPECT_EQ(read.files[1].record.last_data_of, read.files[0].record.original_path);
  if (saved_by_the_release_before()) {
    as_the_release_before(saved);
    ASSERT_FALSE(workspace::read_workspace(saved).files.at(1).record.last_data_of);
  }

  reopen(saved);
  const document::Id last_data = file_named("grow (last data)");
  ASSERT_TRUE(last_data);
  if (closes_the_file()) files::close_files_by_user({file_named("grow")});
  std::vector<document::Id> lines;
  for (const auto& line : plot_lines(cell())) {
    EXPECT_EQ(series_file(*line), last_data);
    lines.push_back(series_record_uid(*line));
  }
  reload_while_live([&] { write_rows(80); },
                    [&] {
                      return std::ranges::all_of(
                          lines, [&](document::Id line) { return rows_drawn(line) == 80u; });
                    });

  const document::Id grow = file_named("grow");
  ASSERT_TRUE(grow);
  EXPECT_EQ(live_document().file(grow).columns, (std::vector<std::string>{"A", "B", "C"}));
  for (const char* name : {"Live", "Other", "Hidden"})
    for (const document::Series& series : first_cell(name).series) {
      EXPECT_EQ(series.file, grow) << name;
      EXPECT_EQ(rows_of(series), 80u) << name;
    }
  for (const auto& line : plot_lines(cell())) EXPECT_TRUE(line->legend_note.empty());
  ui.frame(3);
  ui.save_screenshot(closes_the_file() ? "live_reload_saved_last_data_follows_a_reopened_file"
                                       : "live_reload_saved_last_data_follows_its_file");

  gui::toasts().dismiss_all();
  press_ctrl_s();
  EXPECT_TRUE(toast_says("Workspace saved: reload.trazzo"));
  EXPECT_FALSE(toast_says("saved with the data they show"));
  const auto again = workspace::read_workspace(saved);
  std::string grow_id;
  for (const auto& each : again.files)
    if (each.record.filename == "grow") grow_id = each.record.id;
  ASSERT_FALSE(grow_id.empty());
  for (const auto& book : again.manifest.plot_books)
    for (const auto& each : *book.plots)
      for (const auto& each_cell : each.grid->plots)
        for (const auto& series : each_cell.series) EXPECT_EQ(series.file_id, grow_id) << each.name;
}

INSTANTIATE_TEST_SUITE_P(FileOpenOrClosed, LastDataFollowsItsFileTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Closed" : "Open") +
                                  (std::get<1>(info.param) ? "SavedByTheReleaseBefore" : "");
                         });

// A workspace the release before saved, whose file of last data names no file it came from, and
// whose file of that name it lacks: LIVE says its lines cannot follow a file, follows none, and
// they keep their data.
TEST_F(LiveReloadOverTabsNotShownTest, LastDataWhoseFileTheWorkspaceLacksSaysItCannotFollow) {
  const auto lost = plot_lines(cell());
  reload_while_live([&] { write_other_columns(); }, [&] { return all_wait(lost); });
  press_ctrl_s();
  as_the_release_before(saved, "renamed");
  reopen(saved);
  const auto lines = plot_lines(cell());
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines)
    EXPECT_EQ(live_document().file(series_file(*line)).filename, "grow (last data)");
  gui::toasts().dismiss_all();
  tab->live_mode->enable();
  EXPECT_TRUE(
      toast_says("LIVE: the lines of grow (last data) keep the data they were saved with - the "
                 "workspace does not name the file it came from, so they cannot follow it"));
  EXPECT_TRUE(tab->live_mode->watched_paths().empty()) << "no file is followed";
  tab->live_mode->disable();
  for (const auto& line : lines) EXPECT_EQ(rows_drawn(series_record_uid(*line)), 50u);
}

// The logger rewrites the file with other columns while LIVE is on: the lines of Other and
// Hidden, first shown after the reload, keep their last data and are marked as waiting for
// their columns, as Live's are.
TEST_F(LiveReloadOverTabsNotShownTest, ALineFirstShownAfterAReloadThatLacksItsColumnWaits) {
  const auto lines = plot_lines(cell());
  reload_while_live([&] { write_other_columns(); }, [&] { return all_wait(lines); });
  for (const char* name : {"Other", "Hidden"}) {
    const auto shown = show_tab(name);
    const auto drawn = plot_lines(*shown->plot_list()[0]);
    ASSERT_FALSE(drawn.empty()) << name;
    EXPECT_TRUE(all_wait(drawn)) << name;
    for (const auto& line : drawn) EXPECT_EQ(rows_drawn(series_record_uid(*line)), 50u) << name;
  }
}

class DeletedChannelOverATabNotShownTest : public LiveReloadOverTabsNotShownTest {
 protected:
  bool other_plots_an_equation() const override { return true; }
};

// Delete Equation Channel removes the column that Other's line, not shown since the open,
// draws: Ctrl+S saves that line's last data as a file of its own, and Other opened again shows
// it as it was.
TEST_F(DeletedChannelOverATabNotShownTest, ItsLineKeepsItsLastData) {
  const auto channel = row_of("twice");
  ASSERT_TRUE(channel);
  sidebar::delete_equation(*channel);
  ui.frame(3);
  ASSERT_FALSE(lists(live_document().file(file_uid()).columns, "twice"));

  press_ctrl_s();
  EXPECT_TRUE(
      toast_says("saved with the data they show, as files of their own: grow "
                 "(last data)"));
  const auto read = workspace::read_workspace(saved);
  ASSERT_EQ(read.files.size(), 2u);
  EXPECT_EQ(read.files[1].record.columns, (std::vector<std::string>{"__index__", "twice"}));

  reopen(saved);
  const auto& series = first_cell("Other").series;
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(live_document().file(series[0].file).filename, "grow");
  EXPECT_EQ(live_document().file(series[1].file).filename, "grow (last data)");
  const auto other = show_tab("Other");
  const auto lines = plot_lines(*other->plot_list()[0]);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(rows_drawn(series_record_uid(*lines[1])), 50u);
  EXPECT_FLOAT_EQ(highest_drawn(series_record_uid(*lines[1])), 98.0f) << "twice A as it was";
  EXPECT_FALSE(toast_says("could not be shown as saved"));
}

}  // namespace
}  // namespace trazzo::app
