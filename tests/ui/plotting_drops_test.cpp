// Drops onto plot tabs in the real window: sidebar series dragged onto a cell, a sidebar file
// dragged onto the grid, and a CSV file dropped from the desktop.

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/drop_wiring.hpp"
#include "app/loader_toasts.hpp"
#include "commands/bus.hpp"
#include "core/scope_guard.hpp"
#include "data/lazy_frame.hpp"
#include "document/model.hpp"
#include "formats/excel/xlsb_writer.hpp"
#include "formats/parquet/writer.hpp"
#include "formats/sma/sma_export_fixture.hpp"
#include "gui/containers.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "loaders/loading_queue.hpp"
#include "loaders/notifications.hpp"
#include "loaders/time_column_dialog.hpp"
#include "platform/mapped_file.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/series_records.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/drop_sources.hpp"
#include "plotting/drops/file_drops.hpp"
#include "plotting/drops/progress_popup.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/line_labels.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/tab_document.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/sidebar_frame.hpp"
#include "support/file_changes.hpp"
#include "support/peak_memory.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"
#include "ui/counting_frame.hpp"
#include "ui/harness/harness.hpp"
#include "ui/harness/screen_pixels.hpp"

namespace trazzo {
namespace {

using namespace std::chrono_literals;
using plotting::PlotTab;
using sidebar::FileWidget;

// With `dated_from`, the time counts from that instant in Unix seconds, as a date and time.
files::FileModelPtr model_with(const std::vector<std::string>& names, std::size_t rows,
                               std::optional<double> dated_from = std::nullopt) {
  std::vector<data::Field> fields;
  std::vector<double> time(rows);
  for (std::size_t i = 0; i < rows; ++i) time[i] = static_cast<double>(i) * 0.001;
  fields.push_back({"__index__", std::make_shared<data::Column>(time)});
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::vector<float> values(rows);
    for (std::size_t i = 0; i < rows; ++i)
      values[i] = static_cast<float>(std::sin(0.0003 * i * (k + 1)) + k);
    fields.push_back({names[k], std::make_shared<data::Column>(values)});
  }
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<data::Dataset>(std::move(fields));
  if (dated_from) {
    model->metadata.set_is_datetime(true);
    model->metadata.set_start_time(dated_from);
  }
  return model;
}

using ui_test::CountingFrame;

// What a line draws, live or parked under its cell's frozen image.
plotting::raster::SeriesDataPtr drawn(const plot::PlotSeries& line) {
  return plotting::raster::LineRaster::instance().series_xy(line);
}

class PlotDropsTest : public ui_test::UiTest {
 protected:
  // wire_drops fills the program's drop services; they end with the test.
  core::ScopedOverride<plotting::DropServices> drops_{
      core::app().services<plotting::DropServices>()};
  // The tabs' drop targets, which the program installs at start; they end with the test.
  core::ScopedOverride<plotting::PlotTabParts> parts_{
      core::app().services<plotting::PlotTabParts>()};

  void SetUp() override {
    plotting::install_tab_drops();
    ui.viewport().wait_for_input = true;
    auto window = ui.root().add<gui::Window>("Main");
    window->primary = true;
    auto body = window->add<gui::SameLine>("body");
    auto column = body->add<gui::ChildWindow>("sidebar");
    column->size = {220, 0};
    file_area = column->add<gui::ChildWindow>("file_area");
    file_area->size = {0, -26};
    auto count = column->add<gui::Text>("0 selected");
    tab = body->add<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
    sidebar::wire_sidebar(ui.viewport(), file_area, count);
    app::wire_drops(ui.viewport());
    sidebar::selection().clear(true);
    ui.frame(2);
  }
  void TearDown() override {
    EXPECT_TRUE(ui.frames_until([] { return !loaders::file_queue().is_loading(); }, 20,
                                "the file queue to finish"));
    // A drop still ending keeps the frames coming into the next test, whose drops then find
    // them coming already.
    EXPECT_TRUE(
        ui.frames_until([this] { return ui.viewport().wait_for_input; }, 20, "the drops to end"));
    ui_test::UiTest::TearDown();
  }

  std::shared_ptr<FileWidget> add_file(const std::string& name,
                                       const std::vector<std::string>& columns,
                                       std::size_t rows = 1000) {
    auto file = sidebar::open_file_row(name, model_with(columns, rows));
    sidebar::selection().refresh();
    ui.frame(2);
    return file;
  }
  // Opens a file row once it is drawn, and waits until its channel rows are drawn.
  void open(FileWidget& file) {
    ASSERT_TRUE(ui.frames_until([&] { return file.state().visible; }, 5.0, "the file row"));
    ui.click({file.state().rect.min.x + 80, file.state().rect.center().y});
    ASSERT_TRUE(ui.frames_until(
        [&] {
          const auto rows = file.series_rows();
          return file.is_open() && !rows.empty() && rows.front()->state().visible;
        },
        5.0, "the file's channel rows"));
  }
  // Drops `path` on `cell`, answers the time question with its suggestion (or `time_column`),
  // and plots the file's first channel there.
  void drop_and_plot(const std::filesystem::path& path, plotting::PlotCell& cell,
                     const char* time_column) {
    const std::size_t files_before = sidebar::selection().files().size();
    ui.drop_files({path}, cell.state().rect.center());
    ASSERT_TRUE(ui.frames_until([&] { return ui.find("Choose Time Column") != nullptr; }, 5.0))
        << "the time question for " << path.filename();
    if (time_column) {
      auto combo = ui.find_as<gui::Combo>("##time_column");
      combo->value = time_column;
      for (const auto& fn : combo->hooks.callback.fns()) fn(*combo);
    }
    ui.frame(3);
    ui.save_screenshot("time_question_" + path.stem().string());
    ui.click(*ui.find_as<gui::Button>("Load"));
    ASSERT_TRUE(ui.frames_until(
        [&] {
          return sidebar::selection().files().size() == files_before + 1 &&
                 !loaders::file_queue().is_loading();
        },
        30.0));
    auto file = std::dynamic_pointer_cast<FileWidget>(sidebar::selection().files().back());
    ASSERT_TRUE(file);
    ASSERT_NO_FATAL_FAILURE(open(*file));
    ASSERT_NO_FATAL_FAILURE(drop_row(*file, 0, cell, 1));
  }
  std::vector<std::string> labels(const plotting::PlotCell& cell) {
    std::vector<std::string> out;
    for (const auto& line : plotting::plot_lines(cell)) out.push_back(line->label());
    return out;
  }
  bool popup_open(const char* title) { return ui.find(title) != nullptr; }
  // What the window looked like right after the cell's drop handler started a drop.
  struct AtDrop {
    bool popup = false;
    bool waiting_for_input = true;
    float fraction = -1;  // the window's progress bar
  };
  std::shared_ptr<AtDrop> watch_drop(plotting::PlotCell& cell) {
    auto seen = std::make_shared<AtDrop>();
    cell.hooks.drop.add([this, seen](gui::Item&, const gui::DropData&) {
      seen->popup = popup_open(plotting::loading_series_title);
      seen->waiting_for_input = ui.viewport().wait_for_input;
      if (const auto window = ui.find(plotting::loading_series_title))
        if (const auto bar = window->find("##progress"))
          seen->fraction = static_cast<const gui::ProgressBar&>(*bar).fraction;
    });
    return seen;
  }
  // Drags the first series row of `file` onto `cell`, and waits for the drop to end.
  void drop_row(FileWidget& file, std::size_t row, plotting::PlotCell& cell,
                std::size_t expect_series) {
    ui.drag(file.series_rows()[row]->state().rect.center(), cell.state().rect.center());
    ASSERT_TRUE(ui.frames_until([&] {
      return plotting::plot_lines(cell).size() == expect_series &&
             !popup_open(plotting::loading_series_title);
    }));
  }

  // The program's toasts in the window, for as long as the result lives.
  // Toasts posted by earlier tests, which showed none, are gone first: they would cover the cells.
  auto show_toasts() {
    gui::toasts().dismiss_all();
    gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
    return core::AtExit([] {
      gui::toasts().dismiss_all();
      gui::toasts().detach();
    });
  }
  // Whether the sidebar comes to hold `files` files, none of them loading.
  bool loaded(std::size_t files) {
    return ui.frames_until(
        [&] {
          return sidebar::selection().files().size() == files &&
                 !loaders::file_queue().is_loading();
        },
        30.0, "the file to load");
  }
  static bool toast_shown(std::string_view message) {
    gui::toasts().tick();
    for (const auto& toast : gui::toasts().toasts())
      if (toast->message == message && toast->state == gui::ToastState::shown) return true;
    return false;
  }

  std::shared_ptr<gui::ChildWindow> file_area;
  std::shared_ptr<PlotTab> tab;
};

// A drop of a few long series, and one of more series than a UI-queue entry of the drop makes
// or hands data to at once, whose items and data come over several entries.
struct ManySeriesDrop {
  std::size_t series;
  std::size_t rows;
};

class SeriesDroppedOntoACellTest : public PlotDropsTest,
                                   public ::testing::WithParamInterface<ManySeriesDrop> {};

TEST_P(SeriesDroppedOntoACellTest, ShowProgressThenPreviewThenDetailAsOneUndoStep) {
  const std::size_t n = GetParam().series;
  std::vector<std::string> columns;
  for (std::size_t i = 1; i <= n; ++i) columns.push_back("V" + std::to_string(i));
  auto file = add_file("big.csv", columns, GetParam().rows);
  open(*file);
  ui.click(*file->series_rows().front());
  // The last row of a long file lies below the sidebar's view: shift-clicked by its rule.
  sidebar::selection().click_series(file->series_rows().back(), false, true);
  ASSERT_EQ(sidebar::selection().selected_series().size(), n);
  std::vector<std::size_t> first_points;
  auto decorators = core::app().services<plotting::SeriesServices>().decorate_item;
  decorators.push_back([&](plotting::PlotCell&, plot::PlotSeries& item, document::Series&) {
    first_points.push_back(item.data()->x.size());
  });
  std::optional<core::ScopedOverride<decltype(decorators)>> decorating;
  decorating.emplace(core::app().services<plotting::SeriesServices>().decorate_item,
                     std::move(decorators));
  auto& cell = *tab->plot_list()[0];

  const auto at_drop = watch_drop(cell);
  ui.drag(file->series_rows()[2]->state().rect.center(), cell.state().rect.center());
  EXPECT_TRUE(at_drop->popup);
  EXPECT_FALSE(at_drop->waiting_for_input) << "frames keep coming while the drop runs";
  ASSERT_TRUE(ui.frames_until([&] { return !popup_open(plotting::loading_series_title); }));
  decorating.reset();

  const auto items = plotting::plot_lines(cell);
  ASSERT_EQ(items.size(), n);
  // The tab's downsampling thread brings the detail a moment later (drawn, or parked under
  // the cell's frozen image).
  const auto drawn_points = [](const plot::PlotSeries& item) {
    return plotting::raster::LineRaster::instance().series_xy(item)->x.size();
  };
  EXPECT_TRUE(ui.frames_until([&] {
    return std::all_of(items.begin(), items.end(), [&](const auto& item) {
      return drawn_points(*item) > plotting::DROP_PREVIEW_POINTS;
    });
  }));
  EXPECT_EQ(items[1]->label(), "big.csv - V2");
  EXPECT_EQ(items.back()->label(), "big.csv - V" + std::to_string(n));
  ASSERT_EQ(first_points.size(), n);
  for (auto n : first_points)
    EXPECT_LE(n, plotting::DROP_PREVIEW_POINTS) << "the first drawing is a preview";
  EXPECT_TRUE(ui.viewport().wait_for_input);
  EXPECT_TRUE(sidebar::selection().selected_series().empty());
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), "Add " + std::to_string(n) + " Lines");

  // What the series keep at rest comes from the final pass for the settled view, which may
  // still run once the first detail is drawn (an interactive pass's): read them once it landed.
  ASSERT_TRUE(ui.frames_until(
      [&] { return tab->downsampling_at_rest() && !ui.context().queue().has_ready(); }, 20,
      "the downsampling to come to rest"));
  std::vector<std::shared_ptr<const plot::SeriesData>> drawn;
  for (const auto& item : items)
    drawn.push_back(plotting::raster::LineRaster::instance().series_xy(*item));
  ASSERT_TRUE(commands::bus().undo(tab->record_uid()));
  ui.frame();
  EXPECT_TRUE(plotting::plot_lines(cell).empty());
  EXPECT_FALSE(commands::bus().undo_label(tab->record_uid()).has_value())
      << "the whole drop was one step";
  ASSERT_TRUE(commands::bus().redo(tab->record_uid()));
  ui.frame();
  EXPECT_EQ(plotting::plot_lines(cell), items);
  ASSERT_TRUE(ui.frames_until(
      [&] { return tab->downsampling_at_rest() && !ui.context().queue().has_ready(); }, 20,
      "the downsampling to come to rest"));
  for (std::size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(plotting::raster::LineRaster::instance().series_xy(*items[i])->x, drawn[i]->x);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SeriesDroppedOntoACellTest,
                         ::testing::Values(ManySeriesDrop{10, 400000}, ManySeriesDrop{70, 20000}),
                         [](const ::testing::TestParamInfo<ManySeriesDrop>& info) {
                           return std::to_string(info.param.series) + "Series";
                         });

// Series whose previews are short but whose data is long show their coming bake instead of
// drawing the previews live; series of few points draw live until their cell is baked.
TEST_F(PlotDropsTest, LongSeriesDroppedShowTheirComingBakeAndShortOnesDrawLiveUntilBaked) {
  struct Case {
    const char* name;
    std::size_t rows;
    bool waits;
  };
  const Case cases[] = {{"two long series", 400000, true}, {"two short series", 1000, false}};
  tab->change_subplot_count(1, 2);
  ui.frame(2);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    auto file = add_file("file" + std::to_string(k) + ".csv", {"V1", "V2"}, c.rows);
    ASSERT_NO_FATAL_FAILURE(open(*file));
    ui.click(*file->series_rows().front());
    ui.key_down(GLFW_KEY_LEFT_SHIFT);
    ui.click(*file->series_rows().back());
    ui.key_up(GLFW_KEY_LEFT_SHIFT);
    auto& cell = *tab->plot_list()[k];
    ui.drag(file->series_rows().front()->state().rect.center(), cell.state().rect.center());
    ui.move_mouse({2, 598});
    auto& raster = plotting::raster::LineRaster::instance();
    bool waited = false;
    ASSERT_TRUE(ui.frames_until(
        [&] {
          waited = waited || raster.waits_for_bake(cell);
          return plotting::plot_lines(cell).size() == 2 && raster.is_frozen(cell);
        },
        20, "the cell frozen"));
    EXPECT_EQ(waited, c.waits);
  }
}

// A drag of series rows carries their channels, by their file record's uid and column: the drop
// reads the file's data and the channel's name (here one the user gave) from the document.
TEST_F(PlotDropsTest, ADragOfSeriesRowsCarriesTheirFilesUidAndColumns) {
  auto file = add_file("grid.csv", {"A", "B", "C"});
  open(*file);
  file->series_rows()[2]->rename("Current");
  ui.frame(2);
  ui.click(*file->series_rows()[1]);
  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.click(*file->series_rows()[2]);
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ASSERT_EQ(sidebar::selection().selected_series().size(), 2u);
  auto& cell = *tab->plot_list()[0];
  auto carried = std::make_shared<std::optional<files::ChannelRefs>>();
  cell.hooks.drop.add([carried](gui::Item&, const gui::DropData& drop) {
    if (const auto* channels = std::any_cast<files::ChannelRefs>(&drop.payload))
      *carried = *channels;
  });
  ASSERT_NO_FATAL_FAILURE(drop_row(*file, 1, cell, 2));
  ASSERT_TRUE(carried->has_value()) << "the drag carries the channels";
  const document::Id uid = file->record_uid();
  EXPECT_EQ(**carried, (files::ChannelRefs{{uid, "B"}, {uid, "C"}}));
  EXPECT_EQ(labels(cell), (std::vector<std::string>{"grid.csv - B", "grid.csv - Current"}));
  for (const auto& line : plotting::plot_lines(cell)) EXPECT_EQ(plotting::series_file(*line), uid);
  // Both lines read the file's columns: the fit takes in C's values, about 2 to 2.3.
  EXPECT_TRUE(ui.frames_until([&] { return cell.axis(plot::AxisSlot::Y1).max() > 2.2; }, 5.0,
                              "the Y axis to fit both lines"));
  ui.save_screenshot("drag_of_channels");
}

TEST_F(PlotDropsTest, AnUnselectedLazyRowIsDroppedAloneAndReadOffTheUiThreadBehindTheWindow) {
  const auto whole = model_with({"U1", "U2"}, 1000)->df.load();
  auto on_disk = std::make_shared<CountingFrame>(whole);
  auto model = std::make_shared<files::FileModel>();
  model->lazy = on_disk;
  model->lazy_time_column = "__index__";
  model->df = std::make_shared<data::Dataset>(whole->head(10));
  auto file = sidebar::open_file_row("big.csv", model);
  sidebar::selection().refresh();
  ui.frame(2);
  open(*file);
  ui.click(*file->series_rows()[0]);
  auto& cell = *tab->plot_list()[0];

  const auto at_drop = watch_drop(cell);
  ui.drag(file->series_rows()[1]->state().rect.center(), cell.state().rect.center());
  EXPECT_TRUE(at_drop->popup) << "a read from disk shows the window";
  EXPECT_EQ(at_drop->fraction, 0.0f) << "at 0 %: nothing is read yet";
  ASSERT_TRUE(ui.frames_until([&] { return !popup_open(plotting::loading_series_title); }));
  EXPECT_EQ(labels(cell), std::vector<std::string>{"big.csv - U2"});
  EXPECT_GT(on_disk->reads.load(), 0);
  EXPECT_EQ(on_disk->reads_on_ui_thread.load(), 0);
  EXPECT_EQ(plotting::draw_data_of(*plotting::plot_lines(cell).front())->normal_series()->size(),
            1000u);
}

TEST_F(PlotDropsTest, AFileDraggedOntoTheGridJoinsTheCellsThatShowItsColumns) {
  auto a = add_file("a.csv", {"V1", "V2"});
  auto b = add_file("b.csv", {"V1", "V2", "V3"});
  tab->change_subplot_count(2, 1);
  ui.frame(2);
  open(*a);
  auto& top = *tab->plot_list()[0];
  auto& bottom = *tab->plot_list()[1];
  drop_row(*a, 0, top, 1);
  drop_row(*a, 1, bottom, 1);

  ui.drag({b->state().rect.min.x + 80, b->state().rect.center().y}, bottom.state().rect.center());
  ASSERT_TRUE(ui.frames_until([&] {
    return plotting::plot_lines(top).size() == 2 && plotting::plot_lines(bottom).size() == 2 &&
           !popup_open(plotting::applying_template_title);
  }));
  EXPECT_EQ(labels(top), (std::vector<std::string>{"a.csv - V1", "b.csv - V1"}));
  EXPECT_EQ(labels(bottom), (std::vector<std::string>{"a.csv - V2", "b.csv - V2"}));
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), "Distribute 'b.csv'");
  ASSERT_TRUE(commands::bus().undo(tab->record_uid()));
  EXPECT_EQ(labels(top), (std::vector<std::string>{"a.csv - V1"}));
  EXPECT_EQ(labels(bottom), (std::vector<std::string>{"a.csv - V2"}));
}

// The undo of a drop gives the cell it empties the view it had before the drop; the redo gives
// back the view the drop led to.
TEST_F(PlotDropsTest, UndoingADropGivesTheEmptiedCellItsViewBackAndRedoTheDropsView) {
  auto file = add_file("a.csv", {"V1", "V2"}, 5000);  // 0 .. 4.999 s
  open(*file);
  auto& cell = *tab->plot_list()[0];
  auto& x = cell.axis(plot::AxisSlot::X1);
  auto& y = cell.axis(plot::AxisSlot::Y1);
  const auto view = [&] { return std::array{x.min(), x.max(), y.min(), y.max()}; };
  x.set_range(10, 20);  // where the user looked before the drop
  y.set_range(-3, 3);
  ui.frame(2);
  const auto before = view();
  struct Case {
    const char* name;
    std::function<void()> drop;
  };
  const Case cases[] = {
      {"one series on the cell", [&] { drop_row(*file, 0, cell, 1); }},
      {"a batch of two on the cell",
       [&] {
         std::vector<plotting::DropPair> pairs;
         for (const auto& source : plotting::series_sources(
                  {file->series_rows()[0]->channel(), file->series_rows()[1]->channel()}))
           pairs.push_back(
               {source, std::static_pointer_cast<plotting::PlotCell>(cell.shared_from_this())});
         plotting::run_batch_drops(*tab, std::move(pairs), "a.csv", {});
         ASSERT_TRUE(ui.frames_until([&] {
           return plotting::plot_lines(cell).size() == 2 &&
                  !popup_open(plotting::applying_template_title);
         }));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.drop();
    ui.frames_for(0.4);  // the delayed fit
    const auto dropped = view();
    EXPECT_LT(dropped[0], 1.0);
    EXPECT_GT(dropped[1], 4.0);
    ASSERT_TRUE(commands::bus().undo(tab->record_uid()));
    ui.frames_for(0.2);
    EXPECT_TRUE(plotting::plot_lines(cell).empty());
    EXPECT_EQ(view(), before);
    ASSERT_TRUE(commands::bus().redo(tab->record_uid()));
    ui.frames_for(0.2);
    EXPECT_EQ(view(), dropped);
    ui.save_screenshot("drop_redone_" + std::to_string(&c - cases));
    ASSERT_TRUE(commands::bus().undo(tab->record_uid()));
    ui.frames_for(0.2);
    EXPECT_EQ(view(), before);
    ui.save_screenshot("drop_undone_" + std::to_string(&c - cases));
  }
}

TEST_F(PlotDropsTest, ACsvDroppedFromTheDesktopOntoATabLoadsAndPlotsIt) {
  test::TempFolder folder;
  const auto csv = folder.path() / "b.csv";
  {
    std::ofstream out(csv);
    out << "time,V1,V2\n";
    for (int i = 0; i < 100; ++i) out << i * 0.01 << "," << i << "," << -i << "\n";
  }
  auto a = add_file("a.csv", {"V1", "V2"});
  open(*a);
  auto& cell = *tab->plot_list()[0];
  drop_row(*a, 0, cell, 1);

  ui.drop_files({csv}, cell.state().rect.center());  // the sidebar names the file by its stem
  ASSERT_TRUE(ui.frames_until([&] {
    return plotting::plot_lines(cell).size() == 2 && !popup_open(plotting::applying_template_title);
  }));
  EXPECT_EQ(labels(cell), (std::vector<std::string>{"a.csv - V1", "b - V1"}));
  EXPECT_EQ(plotting::plot_lines(cell).back()->data()->y.back(), 99.0);
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), "Distribute 'b'");
}

// An inverter's WebUI export dropped from the desktop: its channels plot over the clock times
// the file wrote (30.06.2025, 00:00 to 12:05), on a time axis labelled with that day and hours.
TEST_F(PlotDropsTest, AnSmaExportDroppedFromTheDesktopPlotsOnItsClockTimes) {
  test::TempFolder folder;
  const auto path = folder.path() / "inverter.csv";
  std::ofstream(path, std::ios::binary) << formats::sma::fixtures::webui_5min;
  auto& cell = *tab->plot_list()[0];
  ui.drop_files({path}, cell.state().rect.center());  // loads it into the sidebar
  std::shared_ptr<FileWidget> file;
  ASSERT_TRUE(ui.frames_until([&] {
    for (const auto& child : file_area->children())
      if (auto widget = std::dynamic_pointer_cast<FileWidget>(child)) file = widget;
    return file && !loaders::file_queue().is_loading();
  }));
  open(*file);
  // The rows in natural order: GridMs.Hz__Avg, GridMs.TotPFPrc__Avg, GridMs.TotW__Avg,
  // Metering.TotWhOut, Operation.Evt.EvtNo; the energy counter has a value at every time.
  drop_row(*file, 3, cell, 1);
  EXPECT_EQ(labels(cell), std::vector<std::string>{"inverter - Metering.TotWhOut"});
  EXPECT_TRUE(ui.frames_until([&] { return cell.axis(plot::AxisSlot::Y1).max() > 4e7; }, 200,
                              "the value axis to fit the counter"));
  ui.frame(3);
  ui.save_screenshot("sma_time_axis");

  EXPECT_TRUE(tab->time_series_enabled());
  ASSERT_TRUE(plotting::is_time_scale(&cell));
  const double start = 1751241600.0;  // 30.06.2025 00:00:00 as written
  for (const auto& line : plotting::plot_lines(cell)) {
    const auto data = drawn(*line);
    const auto& xs = data->x;
    ASSERT_FALSE(xs.empty()) << line->label();
    EXPECT_DOUBLE_EQ(xs.front(), start) << line->label();
    EXPECT_DOUBLE_EQ(xs.back(), start + 43500.0) << line->label();
    EXPECT_EQ(data->y.front(), 41919016.0) << line->label();
  }
  const auto& x_axis = cell.layout()->axes[static_cast<std::size_t>(plot::AxisSlot::X1)];
  ASSERT_TRUE(x_axis);
  std::vector<std::string> labels;
  for (const auto& tick : x_axis->ticks.ticks)
    if (tick.show_label && !tick.label.empty()) labels.push_back(tick.label);
  // The day under its midnight, then every second hour on the 12-hour clock.
  EXPECT_EQ(labels, (std::vector<std::string>{"12am", "2025-06-30", "2am", "4am", "6am", "8am",
                                              "10am", "12pm"}));

  // The labels are drawn: text pixels (unlike the background left of the axis) in the label
  // row under the 6am tick.
  const gui::Image image = ui.screenshot();
  const plot::Rect& area = cell.layout()->plot_area;
  const auto red = [&](int x, int y) {
    return image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                       static_cast<std::size_t>(x)) *
                      4];
  };
  const auto six = std::find_if(x_axis->ticks.ticks.begin(), x_axis->ticks.ticks.end(),
                                [](const plot::Tick& tick) { return tick.label == "6am"; });
  ASSERT_NE(six, x_axis->ticks.ticks.end());
  int text_pixels = 0;
  for (int y = static_cast<int>(area.y1) + 2; y < static_cast<int>(area.y1) + 30; ++y) {
    const int background = red(static_cast<int>(area.x0) - 4, y);
    for (int x = static_cast<int>(six->pix) - 20; x < static_cast<int>(six->pix) + 20; ++x)
      text_pixels += std::abs(red(x, y) - background) > 60;
  }
  EXPECT_GT(text_pixels, 10) << "the 6am label is drawn under its tick";
}

// A CSV of date-time stamps dropped from the desktop and its channel plotted: the first tick
// of the time axis stands at the plot's left edge, and the date line under it
// ("2024-03-15 9:30am") is drawn whole inside the cell, not cut at the cell's edge.
TEST_F(PlotDropsTest, TheDateLineUnderTheFirstTickOfADateTimeAxisIsDrawnWhole) {
  test::TempFolder folder;
  const auto path = folder.path() / "dated.csv";
  {
    std::ofstream out(path);
    out << "Time,Voltage\n";
    for (int i = 0; i < 60; ++i) {  // a minute, one stamp a second
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "2024-03-15 09:30:%02d", i);
      out << stamp << "," << std::sin(i / 5.0) << "\n";
    }
  }
  auto& cell = *tab->plot_list()[0];
  ui.drop_files({path}, cell.state().rect.center());
  std::shared_ptr<FileWidget> file;
  ASSERT_TRUE(ui.frames_until([&] {
    for (const auto& child : file_area->children())
      if (auto widget = std::dynamic_pointer_cast<FileWidget>(child)) file = widget;
    return file && !loaders::file_queue().is_loading();
  }));
  open(*file);
  drop_row(*file, 0, cell, 1);
  ASSERT_TRUE(ui.frames_until([&] {
    return std::abs(cell.axis(plot::AxisSlot::X1).min() - 1710495000.0) < 1e-6;
  })) << "the view starts at the first stamp, 2024-03-15 09:30:00";
  ui.move_mouse({2, 598});
  ui.frame(3);
  const gui::Image shot = ui.screenshot();
  ui.save_screenshot("date_time_axis");

  ASSERT_TRUE(plotting::is_time_scale(&cell));
  const plot::PlotLayout& layout = *cell.layout();
  const auto& x_axis = layout.axes[static_cast<std::size_t>(plot::AxisSlot::X1)];
  ASSERT_TRUE(x_axis);
  const auto date = std::find_if(x_axis->ticks.ticks.begin(), x_axis->ticks.ticks.end(),
                                 [](const plot::Tick& t) { return t.level == 1 && t.show_label; });
  ASSERT_NE(date, x_axis->ticks.ticks.end());
  EXPECT_EQ(date->label, "2024-03-15 9:30am");
  EXPECT_NEAR(date->pix, layout.plot_area.x0, 1.0);
  ASSERT_LT(date->pix - date->size.w / 2, layout.frame.x0)
      << "centred under its tick, the date line would reach past the cell";

  // The date row: below the row of times, where the date line's text pixels are counted
  // column by column from the cell's left edge.
  const double row_top = x_axis->datum + 2 * layout.style.label_padding.y + date->size.h;
  const ui_test::Box row{layout.frame.x0, row_top, layout.frame.x1, row_top + date->size.h};
  const ui_test::Pixel ground = ui_test::measure(shot, row).background;
  std::vector<int> text_columns;
  for (int x = static_cast<int>(row.x0); x < static_cast<int>(row.x1); ++x)
    for (int y = static_cast<int>(row.y0); y < static_cast<int>(row.y1); ++y)
      if (ui_test::contrast(ui_test::pixel_at(shot, x, y), ground) > 2.0) {
        text_columns.push_back(x);
        break;
      }
  ASSERT_FALSE(text_columns.empty()) << "the date line is drawn";
  // The first label's extent: its columns up to the first gap wider than a word space.
  const int first = text_columns.front();
  int last = first;
  for (const int x : text_columns) {
    if (x - last > 12) break;
    last = x;
  }
  EXPECT_GE(first, layout.frame.x0);
  EXPECT_LE(last, layout.frame.x1);
  EXPECT_GE(last - first + 1, date->size.w - 2) << "the whole of \"" << date->label << "\" shows";
}

// Files as engineers' tools write them, dropped from the desktop: a US logger's month-first
// dates, whose first rows read day first too (the time question shows the month-first format
// the load will use, and a warning says it was taken), plot over
// January 1 to 14, and a battery tester's export with a title block above its table loads the
// table below it, without a question, with a warning that says the block's lines were passed
// over.
TEST_F(PlotDropsTest, AMonthFirstLoggerPlotsItsDaysAndATitleBlockIsToldInAWarning) {
  std::mutex mutex;
  std::vector<std::string> messages;  // what the loaders tell, as the program's toasts show it
  const core::ScopedOverride loader_messages(
      core::app().services<loaders::LoaderServices>(),
      loaders::LoaderServices{.notify = [&](loaders::NotificationKind, const std::string& message) {
        std::lock_guard lock(mutex);
        messages.push_back(message);
      }});
  test::TempFolder folder;
  const auto logger = folder.path() / "inverter_us.csv";
  {
    std::ofstream out(logger);
    out << "Time,P\n";
    for (int i = 0; i < 1300; ++i)  // every 15 minutes from 01/01/2024 00:00
      out << fmt::format("01/{:02}/2024 {:02}:{:02},{}\n", 1 + i / 96, i % 96 / 4, i % 4 * 15,
                         i % 96);
  }
  const auto tester = folder.path() / "battery_test.csv";
  std::ofstream(tester) << "Battery test report\nCell: A1\nTime,V,I\n0,3.7,1\n1,3.8,1\n2,3.9,1\n";

  tab->change_subplot_count(2, 1);
  ui.frame(2);
  auto& top = *tab->plot_list()[0];
  auto& bottom = *tab->plot_list()[1];
  ASSERT_NO_FATAL_FAILURE(drop_and_plot(logger, top, nullptr));
  ui.drop_files({tester}, bottom.state().rect.center());
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return sidebar::selection().files().size() == 2 && !loaders::file_queue().is_loading();
      },
      30.0, "the tester's file to load"));
  auto tested = std::dynamic_pointer_cast<FileWidget>(sidebar::selection().files().back());
  ASSERT_TRUE(tested);
  ASSERT_NO_FATAL_FAILURE(open(*tested));
  const auto rows = tested->series_rows();
  const auto voltage =
      std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row->label() == "V"; });
  ASSERT_NE(voltage, rows.end()) << "the channels are named from the table's names line";
  ASSERT_NO_FATAL_FAILURE(
      drop_row(*tested, static_cast<std::size_t>(voltage - rows.begin()), bottom, 1));
  ui.move_mouse({2, 598});
  ui.frame(3);
  const gui::Image shot = ui.screenshot();
  ui.save_screenshot("month_first_and_title_block");
  // The logger's line is drawn: its colour stands out below the legend of the top cell.
  const plot::Rect& area = top.layout()->plot_area;
  const ui_test::Measured seen = ui_test::measure(
      shot, ui_test::Box{area.x0 + 2, (area.y0 + area.y1) / 2, area.x1 - 2, area.y1 - 2});
  EXPECT_GT(ui_test::contrast(seen.strongest, seen.background), 2.0);

  // Month first: 1 January 00:00 to 14 January 12:45, one point every 15 minutes.
  ASSERT_TRUE(plotting::is_time_scale(&top));
  const auto& logged = drawn(*plotting::plot_lines(top).front());
  EXPECT_DOUBLE_EQ(logged->x.front(), 1704067200.0);
  EXPECT_DOUBLE_EQ(logged->x.back(), 1704067200.0 + 1299 * 900.0);
  EXPECT_EQ(logged->y[1], 1.0);
  const auto& x_axis = top.layout()->axes[static_cast<std::size_t>(plot::AxisSlot::X1)];
  ASSERT_TRUE(x_axis);
  std::vector<std::string> tick_labels;
  for (const auto& tick : x_axis->ticks.ticks)
    if (tick.show_label) tick_labels.push_back(tick.label);
  // 1 and 8 January (the year under the first), not months apart as day first would read them.
  EXPECT_THAT(tick_labels, ::testing::ElementsAre("--01-01", "2024", "--01-08"));

  // The table below the title block: its channels named from its own names line, over its
  // seconds (the tab's axis, on the logger's dates, lies far from them).
  EXPECT_EQ(labels(bottom), std::vector<std::string>{"battery_test - V"});
  const auto& titled = drawn(*plotting::plot_lines(bottom).front());
  EXPECT_THAT(titled->y, ::testing::ElementsAre(3.7f, 3.8f, 3.9f));
  std::lock_guard lock(mutex);
  EXPECT_THAT(messages,
              ::testing::ElementsAre(
                  "inverter_us.csv: the dates of 'Time' were read month first (%m/%d/%Y %H:%M): "
                  "the time question took that format; its first dates read day first too",
                  "battery_test.csv: lines 1 to 2 above the table were passed over"));
}

// A lab logger's file with a units row under its names, dropped from the desktop: it plots on
// its time column from the first value, and the toast says the units row was left out; a PV
// simulator's export with a metadata block loads the table below it, with a toast that says the
// block's lines were passed over.
TEST_F(PlotDropsTest, AUnitsRowFilePlotsOnItsTimeAndATitleBlockIsToldInAToast) {
  // The loaders report through the toasts, as the program wires them.
  const core::ScopedOverride loader_messages(core::app().services<loaders::LoaderServices>(),
                                             loaders::LoaderServices{});
  app::wire_loader_toasts();
  const auto toasts = show_toasts();
  const auto shown = [](const std::string& message) {
    return [message] {
      gui::toasts().tick();
      for (const auto& toast : gui::toasts().toasts())
        if (toast->message == message && toast->state == gui::ToastState::shown) return true;
      return false;
    };
  };
  test::TempFolder folder;
  const auto units = folder.path() / "bench_log.csv";
  std::ofstream(units) << "Time,Voltage,Current\ns,V,A\n0,230.5,1.5\n0.5,231,1.75\n1,229.5,2\n";
  const auto titled = folder.path() / "pvwatts_hourly.csv";
  std::ofstream(titled) << "PVWatts: Hourly PV Performance Data,,\nLat (deg N):,39.74,\n"
                           "Hour,AC System Output (W),DC Array Output (W)\n0,0,0\n1,150,160\n";

  tab->change_subplot_count(2, 1);
  ui.frame(2);
  auto& top = *tab->plot_list()[0];
  auto& bottom = *tab->plot_list()[1];
  ui.drop_files({units}, top.state().rect.center());
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return sidebar::selection().files().size() == 1 && !loaders::file_queue().is_loading();
      },
      30.0, "the units-row file to load"));
  auto file = std::dynamic_pointer_cast<FileWidget>(sidebar::selection().files().back());
  ASSERT_TRUE(file);
  ASSERT_NO_FATAL_FAILURE(open(*file));
  const auto rows = file->series_rows();
  const auto voltage = std::find_if(rows.begin(), rows.end(),
                                    [](const auto& row) { return row->label() == "Voltage"; });
  ASSERT_NE(voltage, rows.end()) << "the channels are named from line 1";
  ASSERT_NO_FATAL_FAILURE(
      drop_row(*file, static_cast<std::size_t>(voltage - rows.begin()), top, 1));
  ASSERT_TRUE(ui.frames_until(
      shown("bench_log.csv: line 2 (s, V, A) was taken for units under the names and left out"), 10,
      "the units row's toast"));

  // The names of line 1, the time column as the axis from its first value.
  EXPECT_EQ(labels(top), std::vector<std::string>{"bench_log - Voltage"});
  const auto& logged = drawn(*plotting::plot_lines(top).front());
  EXPECT_THAT(logged->x, ::testing::ElementsAre(0.0, 0.5, 1.0));
  EXPECT_THAT(logged->y, ::testing::ElementsAre(230.5f, 231.0f, 229.5f));

  // The table below the metadata block, on its hours, its channels named from its names line.
  ui.drop_files({titled}, bottom.state().rect.center());
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return sidebar::selection().files().size() == 2 && !loaders::file_queue().is_loading();
      },
      30.0, "the title-block file to load"));
  auto hourly = std::dynamic_pointer_cast<FileWidget>(sidebar::selection().files().back());
  ASSERT_TRUE(hourly);
  ASSERT_NO_FATAL_FAILURE(open(*hourly));
  ASSERT_NO_FATAL_FAILURE(drop_row(*hourly, 0, bottom, 1));
  ASSERT_TRUE(
      ui.frames_until(shown("pvwatts_hourly.csv: lines 1 to 2 above the table were passed over"),
                      10, "the title block's toast"));
  EXPECT_EQ(labels(bottom), std::vector<std::string>{"pvwatts_hourly - AC System Output (W)"});
  const auto& hours = drawn(*plotting::plot_lines(bottom).front());
  EXPECT_THAT(hours->x, ::testing::ElementsAre(0.0, 1.0));
  EXPECT_THAT(hours->y, ::testing::ElementsAre(0.0f, 150.0f));
  ui.move_mouse({2, 598});
  ui.frame(3);
  ui.save_screenshot("units_row_and_title_block");
}

// A spreadsheet's export separated by semicolons, dropped from the desktop, is refused for its
// separator alone, and the refusal's toast offers to read it so: one click on its button reads
// the file as separated by semicolons, its channels in the sidebar, the file left as it is.
TEST_F(PlotDropsTest, ARefusedSemicolonFileReadsSoSeparatedInOneClickFromItsToast) {
  const core::ScopedOverride loader_messages(core::app().services<loaders::LoaderServices>(),
                                             loaders::LoaderServices{});
  app::wire_loader_toasts();
  const auto toasts = show_toasts();
  test::TempFolder folder;
  const auto path = folder.path() / "spreadsheet_export.csv";
  const std::string content = "Time;Voltage;Current\n0;230.5;1.5\n1;231;1.75\n2;229.5;2\n";
  std::ofstream(path, std::ios::binary) << content;
  const std::string refusal =
      "Failed to load CSV file: No valid data columns found; the file seems to be separated by "
      "';': add a first line sep=;";
  const auto toast_of = [](const std::string& message) -> std::shared_ptr<gui::Toast> {
    gui::toasts().tick();
    for (const auto& toast : gui::toasts().toasts())
      if (toast->message == message && toast->state == gui::ToastState::shown) return toast;
    return nullptr;
  };
  const std::size_t files_before = sidebar::selection().files().size();
  ui.drop_files({path}, tab->plot_list()[0]->state().rect.center());
  ASSERT_TRUE(
      ui.frames_until([&] { return toast_of(refusal) != nullptr; }, 30.0, "the refusal's toast"));
  EXPECT_EQ(sidebar::selection().files().size(), files_before) << "refused: no file opened";
  const auto refused = toast_of(refusal);
  ASSERT_TRUE(refused->action_button);
  EXPECT_EQ(refused->action_button->label(), "Read as separated by ';'");
  ui.settle();
  ui.save_screenshot("semicolon_refusal_offer");
  const gui::Image shot = ui.screenshot();
  const gui::Rect button = refused->action_button->state().rect;
  const gui::Rect window = refused->window->state().rect;
  EXPECT_TRUE(window.contains(button.center())) << "the button stands inside its toast";
  const auto at = [&](float x, float y) {
    return ui_test::pixel_at(shot, static_cast<int>(x), static_cast<int>(y));
  };
  EXPECT_FALSE(
      ui_test::near(at(button.min.x + 2, button.min.y + 2), at(window.max.x - 3, window.max.y - 3)))
      << "the button stands out from the toast";

  ui.click(*refused->action_button);
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return sidebar::selection().files().size() == files_before + 1 &&
               !loaders::file_queue().is_loading();
      },
      30.0, "the file read as separated by semicolons"));
  auto file = std::dynamic_pointer_cast<FileWidget>(sidebar::selection().files().back());
  ASSERT_TRUE(file);
  std::vector<std::string> channels;
  for (const auto& row : file->series_rows()) channels.push_back(row->label());
  EXPECT_THAT(channels, ::testing::ElementsAre("Current", "Voltage"));
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return toast_of("spreadsheet_export.csv: it was read as separated by ';', as chosen") !=
               nullptr;
      },
      10.0, "the toast that tells the separator chosen"));
  EXPECT_EQ(toast_of(refusal), nullptr) << "the refusal's toast closed with the click";
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
}

// A regular month-first log (15-minute rows over three days, every day 12 or less, as NREL
// writes them) and a pandas Parquet of month-first text dates with a day over 12 only past its
// first rows, both dropped from the desktop: each plots over its own days, a point every 15
// minutes, the dates read month first as the time question's format says.
TEST_F(PlotDropsTest, AMonthFirstLogAndAMonthFirstParquetColumnPlotOnTheirDaysAndSaySo) {
  test::TempFolder folder;
  const auto log = folder.path() / "nrel_15min.csv";
  {
    std::ofstream out(log);
    out << "Time,GHI\n";
    for (int i = 0; i < 3 * 96; ++i)  // 1/2/2022 0:00 to 1/4/2022 23:45
      out << fmt::format("1/{}/2022 {}:{:02},{}\n", 2 + i / 96, i % 96 / 4, i % 4 * 15, i % 96);
  }
  const auto parquet = folder.path() / "pandas_month_first.parquet";
  {
    namespace pq = formats::parquet;
    pq::Strings stamps;
    std::vector<double> power;
    for (int i = 0; i < 1300; ++i) {  // 01/01/2022 00:00 to 01/14/2022 12:45
      stamps.push_back(
          fmt::format("01/{:02}/2022 {:02}:{:02}", 1 + i / 96, i % 96 / 4, i % 4 * 15));
      power.push_back(i % 96);
    }
    pq::Table table;
    table.num_rows = 1300;
    table.columns.push_back(
        {"Time", pq::PhysicalType::ByteArray, pq::LogicalType::string(), 0, std::move(stamps), {}});
    table.columns.push_back({"P", pq::PhysicalType::Double, {}, 0, std::move(power), {}});
    pq::write_parquet_file(parquet, table);
  }

  // As the program starts: the loaders' messages in toasts, the toasts in the window.
  const core::ScopedOverride loader_messages(core::app().services<loaders::LoaderServices>(),
                                             loaders::LoaderServices{});
  app::wire_loader_toasts();
  gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  const core::AtExit detached([] { gui::toasts().detach(); });

  tab->change_subplot_count(2, 1);
  ui.frame(2);
  auto& top = *tab->plot_list()[0];
  auto& bottom = *tab->plot_list()[1];
  ASSERT_NO_FATAL_FAILURE(drop_and_plot(log, top, nullptr));
  ASSERT_NO_FATAL_FAILURE(drop_and_plot(parquet, bottom, nullptr));
  const auto toast_messages = [] {
    std::vector<std::string> out;
    for (const auto& toast : gui::toasts().toasts())
      if (toast->state == gui::ToastState::shown) out.push_back(toast->message);
    return out;
  };
  // Each question showed the month-first format the load uses, as the first rows call for it:
  // nothing is left to tell.
  ui.frame(3);
  gui::toasts().tick();
  EXPECT_THAT(toast_messages(), ::testing::IsEmpty());
  ui.move_mouse({2, 598});
  ui.frame(3);
  ui.save_screenshot("month_first_log_and_parquet");

  // The log: 2 January 2022 00:00 to 4 January 23:45, one point every 15 minutes.
  ASSERT_TRUE(plotting::is_time_scale(&top));
  const auto& logged = drawn(*plotting::plot_lines(top).front());
  ASSERT_EQ(logged->x.size(), 288u);
  EXPECT_DOUBLE_EQ(logged->x.front(), 1641081600.0);
  EXPECT_DOUBLE_EQ(logged->x[1] - logged->x[0], 900.0);
  EXPECT_DOUBLE_EQ(logged->x.back(), 1641081600.0 + 287 * 900.0);
  EXPECT_EQ(logged->y[1], 1.0);
  // The Parquet column: 1 January 2022 00:00 to 14 January 12:45.
  ASSERT_TRUE(plotting::is_time_scale(&bottom));
  const auto& column = drawn(*plotting::plot_lines(bottom).front());
  ASSERT_EQ(column->x.size(), 1300u);
  EXPECT_DOUBLE_EQ(column->x.front(), 1640995200.0);
  EXPECT_DOUBLE_EQ(column->x.back(), 1640995200.0 + 1299 * 900.0);
  EXPECT_EQ(column->y[1], 1.0);
  const auto tick_labels = [](plotting::PlotCell& cell) {
    std::vector<std::string> out;
    const auto& axis = cell.layout()->axes[static_cast<std::size_t>(plot::AxisSlot::X1)];
    if (axis)
      for (const auto& tick : axis->ticks.ticks)
        if (tick.show_label) out.push_back(tick.label);
    return out;
  };
  // The cells share the tab's time axis, on the log's days: 2 to 4 January, not months apart
  // as day first would read them; the Parquet column's days go on under it.
  const std::vector<std::string> january = {
      "12am", "2022-01-02", "12pm", "12am", "2022-01-03", "12pm", "12am", "2022-01-04", "12pm"};
  EXPECT_EQ(tick_labels(top), january);
  EXPECT_EQ(tick_labels(bottom), january);
}

// A workbook whose time column holds month-first dates written as text (15-minute rows over
// three days, every day 12 or less), dropped from the desktop: it plots over its own days, and
// a toast says its dates were read month first and why, as for a CSV file.
TEST_F(PlotDropsTest, AnExcelSheetOfMonthFirstTextDatesPlotsOnItsDaysAndSaysSo) {
  const core::ScopedOverride loader_messages(core::app().services<loaders::LoaderServices>(),
                                             loaders::LoaderServices{});
  app::wire_loader_toasts();
  gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  const core::AtExit detached([] {
    gui::toasts().dismiss_all();
    gui::toasts().detach();
  });
  test::TempFolder folder;
  const auto book = folder.path() / "scada_export.xlsb";
  {
    formats::excel::fixtures::XlsbWriter writer;
    auto& sheet = writer.sheet("Log");
    sheet.row(0).text(0, "Time").text(1, "P");
    for (std::uint32_t i = 0; i < 3 * 96; ++i)  // 01/02/2022 00:00 to 01/04/2022 23:45
      sheet.row(i + 1)
          .text(0, fmt::format("01/{:02}/2022 {:02}:{:02}:00", 2 + i / 96, i % 96 / 4, i % 4 * 15))
          .real(1, i % 96);
    const auto bytes = writer.build();
    std::ofstream(book, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  auto& cell = *tab->plot_list()[0];
  ui.drop_files({book}, cell.state().rect.center());
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return sidebar::selection().files().size() == 1 && !loaders::file_queue().is_loading();
      },
      30.0, "the workbook to load"));
  auto file = std::dynamic_pointer_cast<FileWidget>(sidebar::selection().files().back());
  ASSERT_TRUE(file);
  ASSERT_NO_FATAL_FAILURE(open(*file));
  ASSERT_NO_FATAL_FAILURE(drop_row(*file, 0, cell, 1));
  const std::string told =
      "scada_export.xlsb: the dates of 'Time' were read month first (%m/%d/%Y %H:%M:%S%.f): read "
      "day first, the time jumps by up to 30 days at once, month first by 15 min";
  ASSERT_TRUE(ui.frames_until(
      [&] {
        gui::toasts().tick();
        for (const auto& toast : gui::toasts().toasts())
          if (toast->message == told && toast->state == gui::ToastState::shown) return true;
        return false;
      },
      10, "the month-first toast"));
  ui.move_mouse({2, 598});
  ui.frame(3);
  ui.save_screenshot("month_first_excel_text_dates");

  // 2 January 2022 00:00 to 4 January 23:45, one point every 15 minutes.
  ASSERT_TRUE(plotting::is_time_scale(&cell));
  const auto& logged = drawn(*plotting::plot_lines(cell).front());
  ASSERT_EQ(logged->x.size(), 288u);
  EXPECT_DOUBLE_EQ(logged->x.front(), 1641081600.0);
  EXPECT_DOUBLE_EQ(logged->x[1] - logged->x[0], 900.0);
  EXPECT_DOUBLE_EQ(logged->x.back(), 1641081600.0 + 287 * 900.0);
  EXPECT_EQ(logged->y[1], 1.0);
}

// Exports dropped from the desktop: a logger's CSV whose title stands over rows that end in an
// empty field, read below it and the title's line told, and a portal's workbook whose title row
// stands over its names, told where its table starts, each in a toast; and a logger's two-digit
// years, which plot on their 2024 days with tick labels and a toast that names the reading taken.
TEST_F(PlotDropsTest, TitlesOverACsvAndAWorkbookAreToldAndTwoDigitYearsPlotOnTheir2024Axis) {
  const core::ScopedOverride loader_messages(core::app().services<loaders::LoaderServices>(),
                                             loaders::LoaderServices{});
  app::wire_loader_toasts();
  gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  const core::AtExit detached([] {
    gui::toasts().dismiss_all();
    gui::toasts().detach();
  });
  const auto shown = [](const std::string& message) {
    return [message] {
      gui::toasts().tick();
      for (const auto& toast : gui::toasts().toasts())
        if (toast->message == message && toast->state == gui::ToastState::shown) return true;
      return false;
    };
  };
  test::TempFolder folder;
  const auto titled_csv = folder.path() / "logger_export.csv";
  std::ofstream(titled_csv) << "Logger export XYZ\nt,a,b,c\n0.0,0,0,\n1.0,1,1,\n2.0,2,2,\n";
  const auto book = folder.path() / "portal_report.xlsb";
  {
    formats::excel::fixtures::XlsbWriter writer;
    auto& sheet = writer.sheet("Report");
    sheet.row(0).text(0, "Dummy Site").text(1, "report type").text(2, "Daily Report");
    sheet.row(3).text(1, "E1").text(2, "E2").text(3, "E3");
    for (std::uint32_t r = 0; r < 8; ++r)
      sheet.row(4 + r).real(0, r * 900.0).real(1, r).real(2, 2.0 * r).real(3, 3.0 * r);
    const auto bytes = writer.build();
    std::ofstream(book, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  const auto years = folder.path() / "logger_2024.csv";
  {
    std::ofstream out(years);
    out << "Time,T\n";
    for (int i = 0; i < 6 * 60; ++i) {  // every minute from 07/20/24 21:00 to 07/21/24 02:59
      const int minutes = 21 * 60 + i;
      out << fmt::format("07/{}/24 {:02}:{:02}:00,{}\n", 20 + minutes / 1440, minutes % 1440 / 60,
                         minutes % 60, i % 60);
    }
  }

  tab->change_subplot_count(3, 1);
  ui.frame(2);
  auto& top = *tab->plot_list()[0];
  auto& middle = *tab->plot_list()[1];
  auto& bottom = *tab->plot_list()[2];

  // The two-digit years, first, so that the tab's axis is one of dates: no question, 20 July
  // 2024 21:00 on, the reading told.
  ui.drop_files({years}, top.state().rect.center());
  ASSERT_TRUE(loaded(1));
  auto log = std::dynamic_pointer_cast<FileWidget>(sidebar::selection().files().back());
  ASSERT_TRUE(log);
  ASSERT_NO_FATAL_FAILURE(open(*log));
  ASSERT_NO_FATAL_FAILURE(drop_row(*log, 0, top, 1));
  ASSERT_TRUE(ui.frames_until(
      shown("logger_2024.csv: the years of 'Time' are written with two digits and were read as "
            "1969 to 2068 (%m/%d/%y %H:%M:%S%.f: '07/20/24 21:00:00' is 2024-07-20 21:00:00)"),
      10, "the two-digit years' toast"));

  // The CSV: the table below its title read on its own time column, no question; the title's
  // line told.
  ui.drop_files({titled_csv}, middle.state().rect.center());
  ASSERT_TRUE(loaded(2));
  ASSERT_TRUE(ui.frames_until(shown("logger_export.csv: line 1 above the table was passed over"),
                              10, "the CSV title's toast"));

  // The workbook: channels named from the names row, the title's rows told.
  ui.drop_files({book}, bottom.state().rect.center());
  ASSERT_TRUE(loaded(3));
  auto report = std::dynamic_pointer_cast<FileWidget>(sidebar::selection().files().back());
  ASSERT_TRUE(report);
  ASSERT_NO_FATAL_FAILURE(open(*report));
  ASSERT_NO_FATAL_FAILURE(drop_row(*report, 0, bottom, 1));
  EXPECT_EQ(labels(bottom), std::vector<std::string>{"portal_report - E1"});
  ASSERT_TRUE(ui.frames_until(shown("portal_report.xlsb: the table of sheet 'Report' seems to "
                                    "start at row 4; the rows above it were left out"),
                              10, "the workbook title's toast"));

  ui.move_mouse({2, 598});
  ui.frame(3);
  ui.save_screenshot("titles_and_two_digit_years");

  ASSERT_TRUE(plotting::is_time_scale(&top));
  const auto& logged = drawn(*plotting::plot_lines(top).front());
  EXPECT_DOUBLE_EQ(logged->x.front(), 1721509200.0);
  EXPECT_DOUBLE_EQ(logged->x.back(), 1721509200.0 + 359 * 60.0);
  const auto& x_axis = top.layout()->axes[static_cast<std::size_t>(plot::AxisSlot::X1)];
  ASSERT_TRUE(x_axis);
  std::vector<std::string> tick_labels;
  for (const auto& tick : x_axis->ticks.ticks)
    if (tick.show_label && !tick.label.empty()) tick_labels.push_back(tick.label);
  EXPECT_GE(tick_labels.size(), 3u) << "the axis of 2024 has its tick labels";
  EXPECT_THAT(tick_labels, ::testing::Contains(::testing::HasSubstr("2024")));
}

// Exports dropped from the desktop: a CSV under a block of 150 `key,value` lines, read below it
// and the block's lines told; and a Parquet file whose second column of date-times is empty in
// its first 250 rows, which plots its date-times as seconds from the file's first stamp.
TEST_F(PlotDropsTest, ACsvUnderAKeyValueBlockAndAParquetDateTimeColumnEmptyAtFirstPlot) {
  const auto toasts_shown = show_toasts();
  const core::ScopedOverride loader_messages(core::app().services<loaders::LoaderServices>(),
                                             loaders::LoaderServices{});
  app::wire_loader_toasts();
  constexpr double jan_2_2024 = 1'704'153'600;
  const auto stamp = [](int minutes) {
    return fmt::format("2024-01-02 {:02}:{:02}:00", minutes / 60, minutes % 60);
  };
  test::TempFolder folder;
  const auto headed = folder.path() / "site_header.csv";
  {
    std::ofstream out(headed);
    for (int line = 0; line < 150; ++line) out << fmt::format("key{},value {}\n", line, line);
    out << "Time,V,W\n";
    for (int i = 0; i < 400; ++i) out << fmt::format("{},{},{}\n", stamp(i), i % 100, 2 * i);
  }
  const auto parquet = folder.path() / "meter_events.parquet";
  {
    namespace pq = formats::parquet;
    pq::Strings stamps, ended;
    std::vector<double> power;
    for (int i = 0; i < 400; ++i) {
      stamps.push_back(stamp(i));
      ended.push_back(i < 250 ? "" : stamp(i + 60));
      power.push_back(i % 96);
    }
    pq::Table table;
    table.num_rows = 400;
    table.columns.push_back(
        {"Time", pq::PhysicalType::ByteArray, pq::LogicalType::string(), 0, std::move(stamps), {}});
    table.columns.push_back(
        {"Ended", pq::PhysicalType::ByteArray, pq::LogicalType::string(), 0, std::move(ended), {}});
    table.columns.push_back({"P", pq::PhysicalType::Double, {}, 0, std::move(power), {}});
    pq::write_parquet_file(parquet, table);
  }
  tab->change_subplot_count(2, 1);
  ui.frame(2);
  auto& top = *tab->plot_list()[0];
  auto& bottom = *tab->plot_list()[1];

  ui.drop_files({headed}, top.state().rect.center());
  ASSERT_TRUE(loaded(1));
  ASSERT_TRUE(ui.frames_until(
      [] {
        return toast_shown("site_header.csv: lines 1 to 150 above the table were passed over");
      },
      10, "the key-value block's toast"));
  auto csv = std::dynamic_pointer_cast<FileWidget>(sidebar::selection().files().back());
  ASSERT_TRUE(csv);
  ASSERT_NO_FATAL_FAILURE(open(*csv));
  ASSERT_NO_FATAL_FAILURE(drop_row(*csv, 0, top, 1));

  ui.drop_files({parquet}, bottom.state().rect.center());
  ASSERT_TRUE(loaded(2));
  auto events = std::dynamic_pointer_cast<FileWidget>(sidebar::selection().files().back());
  ASSERT_TRUE(events);
  ASSERT_NO_FATAL_FAILURE(open(*events));
  std::vector<std::string> channels;
  for (const auto& row : events->series_rows()) channels.push_back(row->label());
  const auto ended = std::find(channels.begin(), channels.end(), "Ended");
  ASSERT_NE(ended, channels.end()) << fmt::format("{}", fmt::join(channels, ", "));
  ASSERT_NO_FATAL_FAILURE(
      drop_row(*events, static_cast<std::size_t>(ended - channels.begin()), bottom, 1));
  ui.move_mouse({2, 598});
  ui.frame(3);
  ui.save_screenshot("key_value_block_and_late_date_times");

  // The CSV's rows: every minute from 2 January 2024 00:00, V as written.
  ASSERT_TRUE(plotting::is_time_scale(&top));
  const auto& rows = drawn(*plotting::plot_lines(top).front());
  ASSERT_EQ(rows->x.size(), 400u);
  EXPECT_DOUBLE_EQ(rows->x.front(), jan_2_2024);
  EXPECT_DOUBLE_EQ(rows->x.back(), jan_2_2024 + 399 * 60.0);
  EXPECT_EQ(rows->y[3], 3.0);
  // The Parquet column: an hour after each row's stamp from its 251st row on, none above.
  const auto& late = drawn(*plotting::plot_lines(bottom).front());
  std::vector<double> values;
  for (const double y : late->y)
    if (std::isfinite(y)) values.push_back(y);
  ASSERT_EQ(values.size(), 150u);
  EXPECT_EQ(values.front(), 250 * 60.0 + 3600);
  EXPECT_EQ(values.back(), 399 * 60.0 + 3600);
  gui::toasts().tick();
  for (const auto& toast : gui::toasts().toasts())
    EXPECT_THAT(toast->message, ::testing::Not(::testing::HasSubstr("Could not convert")));
}

// A lazily loaded CSV that another program changes on disk: a change to the bytes it reads (a
// logger cutting it short, a recorder rewriting it in place) fails plotting one of its series
// with a message that names the file and says how it changed; any other change (touched, grown,
// replaced, removed) plots the series as the file was opened, with a warning that says what the
// file on disk has become. Either way the program goes on, and the other open file still plots.
class LazyCsvChangedOnDiskTest : public PlotDropsTest,
                                 public ::testing::WithParamInterface<std::size_t> {};

TEST_P(LazyCsvChangedOnDiskTest, PlotsWhatItHeldOrFailsByNameAndTheOtherFileStillPlots) {
  const test::FileChange change = test::file_changes().at(GetParam());
  const test::ScopedPreferences lazy{{"lazy_load_threshold_mb", -1}};
  // The loaders' messages and the notes of files changed on disk reach the toasts as the
  // program wires them.
  const core::ScopedOverride loader_messages(core::app().services<loaders::LoaderServices>());
  const core::ScopedOverride disk_notes(core::app().services<platform::MappedFileServices>());
  app::wire_loader_toasts();
  test::TempFolder folder;
  for (const char* name : {"logger.csv", "other.csv"}) {
    std::ofstream out(folder.path() / name);
    out << "time,V1,V2\n";
    for (int i = 0; i < 100000; ++i) out << i * 0.01 << "," << i << "," << -i << "\n";
  }
  loaders::load_timeseries_data({folder.path() / "logger.csv", folder.path() / "other.csv"});
  ASSERT_TRUE(ui.frames_until([] { return !loaders::file_queue().is_loading(); }));
  ui.frame(2);
  std::shared_ptr<FileWidget> logger, other;
  for (const auto& file : sidebar::selection().files()) {
    auto widget = std::dynamic_pointer_cast<FileWidget>(file);
    ASSERT_TRUE(widget && widget->model()->is_lazy()) << "both files load lazily";
    (widget->label() == "logger" ? logger : other) = widget;  // named by their stems
  }
  ASSERT_TRUE(logger && other);
  // The change comes once the sidebar's sampled previews have read both files: a copy made
  // over a file while it is read cuts it short for that read.
  const auto sampled = [](const FileWidget& file) {
    return file.model()->tooltip_preview().table != file.model()->df.load();
  };
  ASSERT_TRUE(ui.frames_until([&] { return sampled(*logger) && sampled(*other); }, 30.0,
                              "the sampled previews"));
  const auto path = folder.path() / "logger.csv";
  change.apply(path);

  auto& cell = *tab->plot_list()[0];
  const auto toast_shown = [&](const std::string& message) {
    for (const auto& toast : gui::toasts().toasts())
      if (toast->message.find(message) == 0) return true;
    return false;
  };
  open(*logger);
  ui.drag(logger->series_rows()[0]->state().rect.center(), cell.state().rect.center());
  if (test::refused(change)) {
    ASSERT_TRUE(ui.frames_until([&] {
      return toast_shown("Failed to read 1 series: " + test::changed_note(path, change)) &&
             !popup_open(plotting::loading_series_title);
    }));
    EXPECT_TRUE(plotting::plot_lines(cell).empty());
  } else {
    ASSERT_TRUE(ui.frames_until([&] {
      return plotting::plot_lines(cell).size() == 1 && !popup_open(plotting::loading_series_title);
    }));
    const auto line = plotting::draw_data_of(*plotting::plot_lines(cell).front())->normal_series();
    ASSERT_EQ(line->size(), 100000u) << "the rows the file held when opened";
    EXPECT_EQ(line->y().back(), 99999.0f);
    if (const auto note = test::disk_note(path, change)) {
      EXPECT_TRUE(ui.frames_until([&] { return toast_shown(*note); }));
    }
  }
  const std::size_t lines_before = plotting::plot_lines(cell).size();

  open(*other);
  ui.drag(other->series_rows()[1]->state().rect.center(), cell.state().rect.center());
  ASSERT_TRUE(ui.frames_until([&] {
    return plotting::plot_lines(cell).size() == lines_before + 1 &&
           !popup_open(plotting::loading_series_title);
  }));
  EXPECT_EQ(labels(cell).back(), "other - V2");
  const auto line = plotting::draw_data_of(*plotting::plot_lines(cell).back())->normal_series();
  ASSERT_EQ(line->size(), 100000u);
  EXPECT_EQ(line->y().back(), -99999.0f);
}

INSTANTIATE_TEST_SUITE_P(Changes, LazyCsvChangedOnDiskTest,
                         ::testing::Range<std::size_t>(0, test::file_changes().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = test::file_changes().at(info.param).name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A column named with ten megabytes of text: its row, drag preview, legend entry and tooltip
// draw it cut, so no drawing call gets the whole name, while the plotted line keeps all of it.
TEST_F(PlotDropsTest, ATenMegabyteColumnNameIsDrawnCutAndPlottedWhole) {
  const std::string huge(10u << 20, 'N');
  const test::PeakMemory peak;
  auto a = add_file("a.csv", {huge, "V2"});
  open(*a);
  auto& cell = *tab->plot_list()[0];
  const auto row = a->series_rows()[0];
  const ImVec2 on_row{row->state().rect.min.x + 40, row->state().rect.center().y};
  ui.move_mouse(on_row);
  ui.frame(60);  // the row's tooltip shows
  ui.drag(on_row, cell.state().rect.center());
  ASSERT_TRUE(ui.frames_until([&] {
    return plotting::plot_lines(cell).size() == 1 && !popup_open(plotting::loading_series_title);
  }));
  ui.move_mouse(cell.state().rect.center());
  ui.frame(10);
  ASSERT_EQ(plotting::plot_lines(cell).size(), 1u);
  EXPECT_NE(plotting::plot_lines(cell)[0]->label().find(huge), std::string::npos);
  EXPECT_EQ(ImGui::GetDrawData()->Valid, true);
  EXPECT_LT(peak.grown_mb(), test::memory_ceiling_mb(1024.0));
}

// A fit leaves X on the data and gives Y a tenth of the extent, half above the highest point
// and half below the lowest, whether a drop or a double-click made it.
TEST_F(PlotDropsTest, FitsAfterADropAndADoubleClickKeepPeaksOffTheFrame) {
  auto a = add_file("a.csv", {"V1"});
  open(*a);
  auto& cell = *tab->plot_list()[0];
  drop_row(*a, 0, cell, 1);
  // The column of model_with: sin(0.0003 i) over i = 0 to 999, at i / 1000 seconds.
  const double lo = 0.0, hi = static_cast<float>(std::sin(0.0003 * 999));
  const double margin = (hi - lo) * 0.05;
  const auto expect_padded = [&](const char* after) {
    const auto& x = cell.axis(plot::AxisSlot::X1);
    const auto& y = cell.axis(plot::AxisSlot::Y1);
    EXPECT_DOUBLE_EQ(x.min(), 0.0) << after;
    EXPECT_DOUBLE_EQ(x.max(), 0.999) << after;
    EXPECT_NEAR(y.min(), lo - margin, 1e-6) << after;
    EXPECT_NEAR(y.max(), hi + margin, 1e-6) << after;
  };
  ASSERT_TRUE(ui.frames_until(
      [&] { return std::abs(cell.axis(plot::AxisSlot::Y1).max() - (hi + margin)) < 1e-6; }, 2.0,
      "the Y fit after the drop"));
  expect_padded("after the drop");

  cell.axis(plot::AxisSlot::X1).set_range(0.2, 0.4);
  cell.axis(plot::AxisSlot::Y1).set_range(-5, 5);
  ui.frame(2);
  const auto& area = cell.layout()->plot_area;
  const ImVec2 inside{static_cast<float>((area.x0 + area.x1) / 2),
                      static_cast<float>((area.y0 + area.y1) / 2)};
  ui.click(inside);
  ui.click(inside);
  ui.frame(2);
  expect_padded("after a double-click");
}

// A cell that shows its fit takes a longer series' whole X range with it, as a reload does; a
// cell the user zoomed keeps its view.
TEST_F(PlotDropsTest, ADropIntoACellShowingItsFitFollowsTheNewDataAndAZoomedViewStays) {
  auto& cell = *tab->plot_list()[0];
  const auto x_range = [&] {
    const auto& x = cell.plot_state().axis(plot::AxisSlot::X1);
    return std::pair(x.min(), x.max());
  };
  auto shorter = add_file("short.csv", {"V1"}, 1000);
  open(*shorter);
  drop_row(*shorter, 0, cell, 1);
  ASSERT_TRUE(ui.frames_until([&] { return x_range() == std::pair(0.0, 0.999); }, 2.0,
                              "the fit of the first drop"));

  auto longer = add_file("long.csv", {"V2"}, 5000);
  open(*longer);
  drop_row(*longer, 0, cell, 2);
  EXPECT_TRUE(ui.frames_until([&] { return x_range() == std::pair(0.0, 4.999); }, 2.0,
                              "X to follow the longer series"));
  ui.save_screenshot("drop_into_a_fitted_cell_follows_the_new_data");

  cell.axis(plot::AxisSlot::X1).set_range(1.0, 2.0);
  ui.frame(2);
  auto longest = add_file("longest.csv", {"V3"}, 9000);
  open(*longest);
  drop_row(*longest, 0, cell, 3);
  ui.frame(5);
  EXPECT_EQ(x_range(), std::pair(1.0, 2.0)) << "the user's zoom stays";
}

// The drop fits X as its items come and again once their data are in: a zoom made between the
// two stays, on an empty grid and on a cell that showed its fit. The series are long enough that
// their data come in frames after their items.
TEST_F(PlotDropsTest, AZoomMadeWhileADropsDataComeInStays) {
  auto& cell = *tab->plot_list()[0];
  const auto x_range = [&] {
    const auto& x = cell.plot_state().axis(plot::AxisSlot::X1);
    return std::pair(x.min(), x.max());
  };
  const auto data_in = [&](std::size_t lines) {
    const auto items = plotting::plot_lines(cell);
    if (items.size() != lines) return false;
    const auto draw_data = plotting::draw_data_of(*items.back());
    return draw_data && draw_data->pyramid() && !tab->transform_manager().busy();
  };
  for (const std::size_t rows : {2'000'000u, 3'000'000u}) {
    const std::size_t lines = plotting::plot_lines(cell).size() + 1;
    if (lines > 1) {
      plotting::fit_x_across_tab(cell);  // the cell shows its fit
      ui.frame(2);
    }
    auto file = add_file("rows" + std::to_string(rows) + ".csv", {"V"}, rows);
    open(*file);
    const auto fitted = std::pair(0.0, static_cast<double>(rows - 1) * 0.001);
    ui.drag(file->series_rows()[0]->state().rect.center(), cell.state().rect.center());
    bool zoomed = false;
    ASSERT_TRUE(ui.frames_until(
        [&] {
          if (!zoomed && x_range() == fitted) {
            cell.axis(plot::AxisSlot::X1).set_range(1.0, 2.0);
            zoomed = true;
          }
          return zoomed && data_in(lines);
        },
        30.0, "the drop's fit, then its data"));
    ui.frame(5);
    EXPECT_EQ(x_range(), std::pair(1.0, 2.0)) << rows << " rows: the zoom stays";
  }
}

// A file row dropped on an empty tab without a template has nothing to match its columns to:
// a toast says what such a drop does and what to drop instead, and nothing is plotted.
TEST_F(PlotDropsTest, AFileRowDroppedOnAnEmptyTabWithoutATemplateSaysWhatToDropInstead) {
  const auto toasts = show_toasts();
  const auto told = [] { return toast_shown(plotting::nothing_to_match_text); };
  auto file = add_file("a.csv", {"V1", "V2"});
  ASSERT_TRUE(ui.frames_until([&] { return file->state().visible; }, 5.0, "the file row"));
  auto& cell = *tab->plot_list()[0];
  ui.drag({file->state().rect.min.x + 80, file->state().rect.center().y},
          cell.state().rect.center());
  ASSERT_TRUE(ui.frames_until(told, 5.0, "the toast that says what to drop"));
  ui.save_screenshot("file_row_dropped_on_an_empty_tab");
  EXPECT_TRUE(plotting::plot_lines(cell).empty());
}

// A file in seconds from its start dropped on a tab whose X axis shows dates and times would lie
// at 1970-01-01, out of view: a toast says why its legend entry comes without a line.
TEST_F(PlotDropsTest, AFileInSecondsFromZeroOnADateTimeTabSaysWhyItIsNotInView) {
  const auto toasts = show_toasts();
  // From 2024-03-05 09:15:00 UTC.
  auto dated = sidebar::open_file_row("dated.csv", model_with({"V1"}, 1000, 1709630100.0));
  sidebar::selection().refresh();
  ui.frame(2);
  open(*dated);
  auto& cell = *tab->plot_list()[0];
  drop_row(*dated, 0, cell, 1);
  ASSERT_TRUE(tab->time_series_enabled()) << "the dated file turned the tab to dates and times";

  auto relative = add_file("relative.csv", {"V2"});
  open(*relative);
  drop_row(*relative, 0, cell, 2);
  const std::string why =
      "'relative.csv' counts time in seconds from the start, not as dates and times: on this "
      "tab's date and time axis the series lie at 1970-01-01, out of view. Plot them on a tab "
      "whose X axis shows seconds.";
  ASSERT_TRUE(ui.frames_until([&] { return toast_shown(why); }, 5.0, "the toast that says why"));
  ui.frame(5);
  const auto& x = cell.plot_state().axis(plot::AxisSlot::X1);
  EXPECT_GE(x.min(), 1709630100.0 - 1.0) << "X stays on the dated data";
  EXPECT_LE(x.max(), 1709630100.0 + 2.0);
  ui.save_screenshot("seconds_from_zero_on_a_date_time_tab");
}

// Real pointer events, as a busy program reads them: the press on one row and the motion onto
// the next row arrive together before a frame. The drag carries the row pressed.
TEST_F(PlotDropsTest, ADragBegunWhileTheProgramWasBusyCarriesTheRowPressed) {
  auto a = add_file("a.csv", {"V1", "V2", "V3"});
  open(*a);
  auto& cell = *tab->plot_list()[0];
  const ImVec2 window = ui.viewport().pos();
  const auto screen = [&](ImVec2 p) {
    return std::to_string(static_cast<int>(window.x + p.x)) + " " +
           std::to_string(static_cast<int>(window.y + p.y));
  };
  const auto xdotool = [](const std::string& args) {
    ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
  };
  const ImVec2 pressed = a->series_rows()[0]->state().rect.center();
  const ImVec2 next_row = a->series_rows()[1]->state().rect.center();
  const ImVec2 target = cell.state().rect.center();
  ui.viewport().set_input_override([this](ImGuiIO& io) { io.DeltaTime = 1.0f / 60; });
  xdotool("mousemove --sync " + screen(pressed));
  ui.frame(2);
  xdotool("mousedown 1 mousemove --sync " + screen(next_row));
  ui.frame(3);
  for (int step = 1; step <= 6; ++step) {
    const float t = step / 6.0f;
    xdotool("mousemove --sync " + screen({next_row.x + (target.x - next_row.x) * t,
                                          next_row.y + (target.y - next_row.y) * t}));
    ui.frame(2);
  }
  xdotool("mouseup 1");
  ASSERT_TRUE(ui.frames_until([&] {
    return plotting::plot_lines(cell).size() == 1 && !popup_open(plotting::loading_series_title);
  }));
  EXPECT_EQ(labels(cell), std::vector<std::string>{"a.csv - V1"});
}

// A cell's series take the colours of their places whatever changed them, a command or
// something else, and the first frame drawn after the change shows them so.
TEST_F(PlotDropsTest, SeriesColoursFollowTheirPlacesWhateverChangedThem) {
  const std::vector<plot::Rgba> palette{{230, 60, 60, 255}, {60, 200, 60, 255}, {60, 90, 240, 255}};
  const core::ScopedOverride<decltype(plotting::SeriesServices::series_colors)> colours{
      core::app().services<plotting::SeriesServices>().series_colors, [&] { return palette; }};
  tab->change_subplot_count(2, 1);
  auto a = add_file("a.csv", {"V1", "V2", "V3", "V4", "V5"});
  open(*a);
  auto& first = *tab->plot_list()[0];
  auto& second = *tab->plot_list()[1];
  auto& model = plotting::live_document();
  const auto uid_of = [&](const std::string& column) {
    for (const auto* cell : {&first, &second})
      for (const auto& line : plotting::plot_lines(*cell))
        if (line->label() == "a.csv - " + column) return plotting::series_record_uid(*line);
    ADD_FAILURE() << column << " is not plotted";
    return document::Id{0};
  };
  const auto run = [&](std::shared_ptr<plotting::SeriesCommand> command) {
    command->history_tab = tab->record_uid();
    commands::bus().dispatch(command);
  };
  // Whether the cell, as the screenshot shows it, is drawn in `colour` (a line, a legend swatch).
  const auto drawn_in = [](const gui::Image& shot, const plotting::PlotCell& cell,
                           const plot::Rgba& colour) {
    return ui_test::pixels_near(shot, cell.layout()->plot_area, {colour.r, colour.g, colour.b}) >
           40;
  };
  struct Step {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> first, second;  // the columns each cell shows, in order
  };
  const Step steps[] = {
      {"drops",
       [&] {
         drop_row(*a, 0, first, 1);
         drop_row(*a, 1, first, 2);
         drop_row(*a, 2, first, 3);
         drop_row(*a, 3, second, 1);
       },
       {"V1", "V2", "V3"},
       {"V4"}},
      {"a delete",
       [&] { run(std::make_shared<plotting::DeleteLineCommand>(model, uid_of("V1"))); },
       {"V2", "V3"},
       {"V4"}},
      {"its undo", [&] { commands::bus().undo(tab->record_uid()); }, {"V1", "V2", "V3"}, {"V4"}},
      {"its redo", [&] { commands::bus().redo(tab->record_uid()); }, {"V2", "V3"}, {"V4"}},
      {"a move to the other cell",
       [&] {
         run(std::make_shared<plotting::MoveLineCommand>(model, uid_of("V2"), second.record_uid()));
       },
       {"V3"},
       {"V4", "V2"}},
      {"its undo", [&] { commands::bus().undo(tab->record_uid()); }, {"V2", "V3"}, {"V4"}},
      {"a move up the legend",
       [&] { run(std::make_shared<plotting::ReorderLineCommand>(model, uid_of("V3"), -1)); },
       {"V3", "V2"},
       {"V4"}},
      {"a type change",
       [&] {
         run(std::make_shared<plotting::ChangeSeriesTypeCommand>(model, uid_of("V3"), "stairs"));
       },
       {"V3", "V2"},
       {"V4"}},
      {"a drop made by the program (a live reload, a template)",
       [&] {
         bool done = false;
         plotting::simulate_series_drop(*tab, a->series_rows()[4]->channel(), second,
                                        [&](const plotting::SeriesItems&) { done = true; });
         ASSERT_TRUE(ui.frames_until([&] { return done; }));
       },
       {"V3", "V2"},
       {"V4", "V5"}},
      {"a removal with no undo step",
       [&] { plotting::remove_series_record(model, uid_of("V4")); },
       {"V3", "V2"},
       {"V5"}},
      {"a series record added with the data it draws",
       [&] {
         const auto& held = model.series(uid_of("V3"));
         document::Series record = plotting::rebuilt_series_record(held, held.file);
         record.cached =
             plotting::shown_series(held, {.include_cached_arrays = true}).cached->shallow_copy();
         model.add_series(first.record_uid(), std::move(record));
       },
       {"V3", "V2", "V3"},
       {"V5"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.make();
    // The very next frame.
    const gui::Image shot = ui.screenshot();
    for (const auto& [cell, columns] : {std::pair{&first, step.first}, {&second, step.second}}) {
      const auto lines = plotting::plot_lines(*cell);
      ASSERT_EQ(lines.size(), columns.size());
      for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]->label(), "a.csv - " + columns[i]);
        ASSERT_TRUE(lines[i]->color);
        EXPECT_EQ(*lines[i]->color, palette[i]) << columns[i];
      }
      for (std::size_t i = 0; i < palette.size(); ++i)
        EXPECT_EQ(drawn_in(shot, *cell, palette[i]), i < lines.size())
            << "colour " << i << " on the screen";
    }
  }
}

}  // namespace
}  // namespace trazzo
