// LIVE reloads in the program's main window, with its own CSV loader: a reloaded file is the
// same file, whose record takes the new data, and its lines keep what the user made of them
// (their records, and so their bands, names, axes, types, factors and the tab's history naming
// them), while the sidebar keeps one row and no generation of the data stays behind.

#include <chrono>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "commands/bus.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "loaders/loading_queue.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/commands/bands.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/commands/transform.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/live/live_mode.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"
#include "support/scoped_preferences.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::app {
namespace {

using commands::bus;
using namespace plotting;

class LiveReloadTest : public ui_test::MainWindowTest {
 protected:
  LiveReloadTest() {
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
  }

  test::ScopedPreferences preferences_{{"experimental_features_enabled", true},
                                       {"live_mode", "replace"}};

  // The file with `rows` rows: A rises, B falls and C steps, each over the row number.
  void write_rows(int rows) {
    std::ofstream out(path);
    out << "time,A,B,C\n";
    for (int i = 0; i < rows; ++i) out << i * 0.1 << "," << i << "," << -i << "," << i % 5 << "\n";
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

  std::shared_ptr<PlotTab> tab;
  std::filesystem::path path;
  std::shared_ptr<sidebar::FileWidget> file;
};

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

}  // namespace
}  // namespace trazzo::app
