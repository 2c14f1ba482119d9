// Workspace files in the main window: a whole workspace saved and opened again, a second save
// that copies its data entries, and copies and moves of plot tabs.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <set>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/main_window.hpp"
#include "app/template_wiring.hpp"
#include "app/workspace_commands.hpp"
#include "app/workspace_wiring.hpp"
#include "core/config_file.hpp"
#include "core/scope_guard.hpp"
#include "core/workspace_state.hpp"
#include "core/yaml.hpp"
#include "data/lazy_frame.hpp"
#include "document/saved_records.hpp"
#include "gui/appearance.hpp"
#include "gui/file_dialog_window.hpp"
#include "gui/popups.hpp"
#include "gui/toasts.hpp"
#include "gui/widgets.hpp"
#include "loaders/loading_queue.hpp"
#include "plotting/annotations/annotation_io.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/annotations/markup_fields.hpp"
#include "plotting/bands/band_binding.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/commands/annotations.hpp"
#include "plotting/commands/layout.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/modules/fft/fft.hpp"
#include "plotting/modules/fft/fft_overlay.hpp"
#include "plotting/modules/rise_settling/rise_settling.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_menu.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/draw_cache.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/structure_binding.hpp"
#include "plotting/tab_copies.hpp"
#include "plotting/tab_document.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/groups.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/services.hpp"
#include "support/archive_entries.hpp"
#include "support/cell_records.hpp"
#include "support/every_record_kind_data.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_text.hpp"
#include "support/plotted_series.hpp"
#include "support/temp_home.hpp"
#include "templates/template_apply.hpp"
#include "templates/template_binding.hpp"
#include "templates/template_commands.hpp"
#include "templates/template_editor.hpp"
#include "templates/template_manager.hpp"
#include "ui/harness/harness.hpp"
#include "ui/harness/screen_pixels.hpp"
#include "ui/main_window_fixture.hpp"
#include "workspace/rewrite.hpp"
#include "workspace/serializer.hpp"
#include "workspace/table_codec.hpp"
#include "workspace/zip_archive.hpp"

namespace trazzo::workspace {
namespace {

using app::join_worker;
using app::load_running;
using app::load_workspace_file;
using app::loading_title;
using app::operation_running;
using app::outside_files_title;
using app::save_workspace_to;

using app::current_file_uids;
using app::save_order;
using plotting::copy_label;
using plotting::duplicate_book;
using plotting::duplicate_plot;
using plotting::move_plot_to_book;
using plotting::moved_label;
using plotting::recreate_plot_in_tab_bar;
using ::testing::Contains;

files::FileModelPtr eager_file(std::size_t rows, float scale) {
  std::vector<double> t(rows);
  std::vector<float> a(rows), b(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    t[i] = 0.5 * static_cast<double>(i);
    a[i] = scale * static_cast<float>(i % 17);
    b[i] = -scale * static_cast<float>(i % 5);
  }
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<const data::Dataset>(
      std::vector<data::Field>{{"__index__", data::make_column(std::move(t))},
                               {"A", data::make_column(std::move(a))},
                               {"B", data::make_column(std::move(b))}});
  return model;
}

files::FileModelPtr lazy_file() {
  std::vector<double> t(400);
  std::vector<float> v(400);
  for (std::size_t i = 0; i < t.size(); ++i) {
    t[i] = 1000.0 + static_cast<double>(i);
    v[i] = static_cast<float>(i) * 0.25f;
  }
  auto stored = std::make_shared<const data::Dataset>(
      std::vector<data::Field>{{"time", data::make_column(t)}, {"V", data::make_column(v)}});
  auto model = std::make_shared<files::FileModel>();
  model->lazy = std::make_shared<const data::DatasetLazyFrame>(stored);
  model->lazy_time_column = "time";
  model->df = std::make_shared<const data::Dataset>(
      std::vector<data::Field>{{"__index__", data::make_column(std::vector<double>{0, 100, 200})},
                               {"V", data::make_column(std::vector<float>{0, 25, 50})}});
  return model;
}

// A series of `row`'s column on `cell`, as a drop makes it, with the file's timestamp switch at
// the drop when given.
std::shared_ptr<plot::PlotSeries> plot_series(plotting::PlotCell& cell,
                                              const std::shared_ptr<sidebar::FileWidget>& row,
                                              const std::string& column, plotting::SeriesType type,
                                              bool y2, const std::string& name,
                                              std::optional<bool> use_timestamp = std::nullopt) {
  const auto& model = *row->model();
  const auto x = model.time_seconds();
  const auto y = model.column(column);
  const auto built = plotting::build_series_pyramid(x->float64(), y->float32());
  auto draw_data = std::make_shared<plotting::SeriesDrawData>();
  draw_data->set_pyramid(built.pyramid);
  draw_data->set_normal_series(built.normal_series);
  draw_data->set_original_untransformed(built.normal_series);
  draw_data->set_df(model.is_lazy() ? nullptr : model.df.load());
  draw_data->metadata = std::make_shared<const data::DatasetMetadata>(model.metadata);
  std::tie(draw_data->data_xmin, draw_data->data_xmax) =
      plotting::extent_ignoring_nan(x->float64());
  document::Series series;
  if (!name.empty()) series.display_name = name;
  series.column = column;
  series.series_type = type;
  series.y_axis2 = y2;
  series.label = plotting::series_label(series);
  series.use_timestamp = use_timestamp;
  series.transforms = plotting::TransformValues{};
  series.file = row->record_uid();
  return plotting::plot_record(cell, std::move(series), std::move(draw_data));
}

// What a cell's series draw from: points and the sum of their numbers.
Json series_data(const plotting::PlotTab& widget) {
  Json out = Json::array();
  for (const auto& cell : widget.plot_list())
    for (const auto& item : plotting::plot_lines(*cell)) {
      const auto data = plotting::draw_data_of(*item)->normal_series();
      double sum = 0;
      for (float v : data->y())
        if (!std::isnan(v)) sum += v;
      out.push_back({{"label", item->label()},
                     {"points", data->size()},
                     {"sum", sum},
                     {"axis", item->y_axis == plot::AxisSlot::Y2 ? "Y2" : "Y1"},
                     {"shown", item->enabled()}});
    }
  return out;
}

namespace fs = std::filesystem;

// File dialogs that the user cancels.
class CancellingDialog : public platform::FileDialog {
 public:
  void open_files(const platform::OpenFilesRequest&, platform::FilesChosen done) override {
    done({});
  }
  void save_file(const platform::SaveFileRequest&, platform::FilesChosen done) override {
    done({});
  }
};

class WorkspaceUiTest : public ui_test::MainWindowTest {
 protected:
  WorkspaceUiTest() {
    // A test starts with nothing carried from an earlier test's load in this process.
    workspace::carry_files({});
    show_main_window();
    ui.frame(3);
  }

  // Ctrl+S as the user presses it: one frame sees the chord, then the keys go up.
  void press_ctrl_s() {
    ui.key_down(GLFW_KEY_LEFT_CONTROL);
    ui.key_down(GLFW_KEY_S);
    ui.frame();
    ui.key_up(GLFW_KEY_S);
    ui.key_up(GLFW_KEY_LEFT_CONTROL);
  }

  std::shared_ptr<gui::TabBar> books() const { return app::main_window().plot_book_tab_bar.lock(); }
  std::vector<std::shared_ptr<gui::Tab>> tabs(const gui::Item& bar) const {
    std::vector<std::shared_ptr<gui::Tab>> out;
    for (const auto& c : bar.children())
      if (auto t = std::dynamic_pointer_cast<gui::Tab>(c)) out.push_back(t);
    return out;
  }
  std::vector<std::shared_ptr<gui::Tab>> plot_tabs(const gui::Item& book) const {
    return tabs(*plotting::find_tab_bar(book));
  }

  // Runs frames until the running save or load has ended and every series has its data.
  void settle() {
    ASSERT_TRUE(ui.frames_until(
        [&] { return !operation_running() && !plotting::TabBuildsHeld::held() && !transforming(); },
        10,
        "the save or load to end, the tabs on show to be made and every series to have its data"));
    join_worker();
    ui.frame(3);
  }
  // Saves the workspace to `path`, starts a new one and opens the file again.
  void save_and_reopen(const fs::path& path) {
    save_workspace_to(path);
    settle();
    app::new_workspace_callback();
    ui.frame(3);
    load_workspace_file(path);
    settle();
  }
  bool transforming() const {
    for (const auto& book : tabs(*books()))
      for (const auto& tab : plot_tabs(*book))
        if (plotting::subplot_of(*tab)->transform_manager().busy()) return true;
    return false;
  }

  // Three files (one lazy), two books, three tabs with grids of several sizes and cells that
  // differ from new ones.
  void build_workspace() {
    auto area = sidebar::selection().file_area();
    auto f1 = sidebar::open_file_row("first.csv", eager_file(500, 1.0f));
    auto f2 = sidebar::open_file_row("second.parquet", eager_file(80, 3.0f));
    sidebar::group_model()->move_to_group({f2}, std::string("Group A"));
    auto f3 = sidebar::open_file_row("big.csv", lazy_file());
    auto book1 = tabs(*books()).at(0);
    auto plots1 = plotting::find_tab_bar(*book1);
    auto first = plotting::subplot_of(*plot_tabs(*book1).at(0));
    first->change_subplot_count(2, 1);
    auto& cell = *first->plot_list()[1];
    cell.set_title("Voltages");
    cell.axis(plot::AxisSlot::X1).set_range(-5, 50);
    cell.axis(plot::AxisSlot::Y1).set_range(0.9, 1.1);
    cell.axis(plot::AxisSlot::Y1).label = "pu";
    cell.axis(plot::AxisSlot::Y2).enabled = true;
    cell.axis(plot::AxisSlot::Y2).set_range(-20, 20);
    cell.axis(plot::AxisSlot::Y2).label = "deg";
    cell.plot_state().legend = {plot::kSouth | plot::kEast, true, true, false};
    cell.set_legend_visible(false);
    auto scaled = plot_series(*first->plot_list()[0], f1, "A", plotting::SeriesType::Line, false,
                              "first.csv - A");
    first->transform_manager().apply_transform_values(*scaled, {1, 1, 1.5, 2, 1, 0.25});
    auto stairs =
        plot_series(*first->plot_list()[0], f3, "V", plotting::SeriesType::Stairs, true, "Lazy V");
    plotting::BandArgs window;
    window.percentage = 15.0;
    window.start_time = 2.0;
    window.end_time = 8.0;
    plotting::add_confidence_band(*first, *scaled, window);
    plotting::BandArgs absolute;
    absolute.mode = "absolute";
    absolute.absolute = 0.5;
    plotting::add_confidence_band(*first, *stairs, absolute);
    const auto masked = plotting::confidence_bands_of(*stairs).back();
    plotting::BandParams mask_on = plotting::band_params(*plotting::band_record(*masked));
    mask_on.mask_enabled = true;
    plotting::write_band_params(*masked, mask_on);
    plotting::recalculate_confidence_band(*first, *masked);
    plot_series(cell, f2, "B", plotting::SeriesType::Scatter, false, "Bus voltage");
    const auto hidden =
        plot_series(cell, f2, "A", plotting::SeriesType::Line, true, "second.parquet - A");
    plotting::live_document().show_series(plotting::series_record_uid(*hidden), false);
    auto second = plotting::add_subplot(*plots1, "Currents");
    second->change_subplot_count(3, 2);
    second->set_time_series_enabled(true);
    second->plot_list()[4]->set_title("Phase B");
    plot_series(*second->plot_list()[4], f1, "B", plotting::SeriesType::Stairs, false, "Current B");
    auto book2 = plotting::add_plot_book(*books(), "Book \u00e9 2");
    auto third = plotting::subplot_of(*plot_tabs(*book2).at(0));
    third->change_subplot_count(1, 3);
    third->plot_list()[7]->axis(plot::AxisSlot::Y1).set_range(-1e9, 1e-9);  // a hidden cell
    auto& shown = *third->plot_list()[2];
    plot_series(shown, f3, "V", plotting::SeriesType::Line, false, "big.csv - V");
    shown.axis(plot::AxisSlot::X1).set_range(0, 400);
    shown.axis(plot::AxisSlot::Y1).set_range(-10, 110);
    ui.frame(3);
    settle();
  }

  // The workspace as a save would record it, with every file's full data described.
  Json describe() const {
    Json out = {{"files", Json::array()}, {"books", Json::array()}};
    for (const auto& row : save_order()) {
      const auto& model = *row->model();
      const data::Dataset full = model.is_lazy() ? model.lazy->collect() : *model.df.load();
      out["files"].push_back({{"label", row->label()},
                              {"folder", row->folder},
                              {"rows", full.row_count()},
                              {"columns", model.df->names()}});
    }
    for (const auto& book : plotting::capture_books({app::file_ids()})) {
      Json saved = to_json(book);
      // A rebuilt series carries its date-time offset (0 unless the data were shifted).
      for (auto& plot : saved["plots"])
        for (auto& grid : plot["subplots"])
          for (auto& cell : grid["plots"])
            for (auto& series : cell["series"]) series.erase("datetime_offset");
      out["books"].push_back(std::move(saved));
    }
    out["series_data"] = Json::array();
    for (const auto& book : tabs(*books()))
      for (const auto& tab : plot_tabs(*book))
        out["series_data"].push_back(series_data(*plotting::subplot_of(*tab)));
    return out;
  }

  // A copy of the workspace file an earlier version wrote (two books, three tabs, every kind of
  // markup, confidence bands, transforms, analysis modules with their windows, a lazy file).
  fs::path earlier_workspace() const {
    const auto path = home.path() / "earlier.trazzo";
    if (!fs::exists(path))
      fs::copy_file(fs::path(TRAZZO_TEST_DATA_DIR) / "workspace" / "markup_bands_analysis.trazzo",
                    path);
    return path;
  }
  // A workspace file's workspace.yaml without the time of its save, which is all that differs
  // from one save of the same workspace to the next.
  static std::string manifest_of(const fs::path& file) {
    const auto bytes = ZipReader(file).read(std::string(manifest_entry), 1 << 24);
    std::string text(bytes.begin(), bytes.end());
    const auto line = text.find("\ncreated_at: ");
    return line == std::string::npos ? text : text.erase(line, text.find('\n', line + 1) - line);
  }
  // A workspace file's entries other than workspace.yaml, as the archive holds them.
  static std::vector<test::ArchiveEntry> data_entries(const fs::path& file) {
    auto entries = test::archive_entries(file);
    std::erase_if(entries, [](const auto& entry) { return entry.name == manifest_entry; });
    return entries;
  }
  std::vector<std::shared_ptr<plotting::PlotTab>> all_tabs() const {
    std::vector<std::shared_ptr<plotting::PlotTab>> out;
    for (const auto& book : tabs(*books()))
      for (const auto& tab : plot_tabs(*book)) out.push_back(plotting::subplot_of(*tab));
    return out;
  }
  // Selects each book and each of its plot tabs in turn, drawing each long enough for its
  // floating windows to come back.
  void show_every_tab() {
    for (const auto& book : tabs(*books())) {
      books()->select(*book);
      const auto bar = plotting::find_tab_bar(*book);
      for (const auto& tab : plot_tabs(*book)) {
        bar->select(*tab);
        ui.frame(30);
      }
    }
    settle();
  }

  // A workspace file with `manifest` as its workspace.yaml and `entries` stored beside it.
  static void write_archive(const fs::path& path, const Json& manifest,
                            const std::vector<std::pair<std::string, std::string>>& entries) {
    ZipWriter zip(path);
    for (const auto& [name, bytes] : entries)
      zip.add_stored(name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    zip.add_deflated(std::string(manifest_entry),
                     core::yaml_dump(manifest, core::YamlKeyOrder::inserted));
    zip.close();
  }
  // One book with one tab that carries the template `name` with the file `path`.
  static Json manifest_with_template(const std::string& name, const std::string& path) {
    const Json data = {
        {"name", name}, {"grid", {{"rows", 1}, {"cols", 1}}}, {"subplots", Json::array()}};
    const Json plot = {
        {"name", "Plot 1"},
        {"subplots", Json::array()},
        {"template",
         {{"data", data}, {"state", {{"name", name}, {"path", path}, {"is_dirty", false}}}}}};
    return {{"version", "1.0"},
            {"workspace",
             {{"files", Json::array()},
              {"plot_books", Json::array({{{"name", "Book"}, {"plots", Json::array({plot})}}})},
              {"ui_state", Json::object()}}}};
  }
  // A modal dialog drawn whole inside the window, above the dimmed program, with its text
  // inside its frame; the screenshot is kept for a look.
  void expect_dialog_shown(const gui::Window& dialog, const std::string& name) {
    const gui::Image shot = ui.screenshot();
    ui.save_screenshot(name);
    const gui::Rect r = dialog.state().rect;
    EXPECT_GE(r.min.x, 0);
    EXPECT_GE(r.min.y, 0);
    EXPECT_LE(r.max.x, static_cast<float>(shot.width));
    EXPECT_LE(r.max.y, static_cast<float>(shot.height));
    for (const auto& child : dialog.children()) {
      if (!child->state().visible) continue;
      EXPECT_GE(child->state().rect.min.x, r.min.x) << child->label();
      EXPECT_LE(child->state().rect.max.x, r.max.x) << child->label();
      EXPECT_LE(child->state().rect.max.y, r.max.y) << child->label();
    }
    const auto pixel = [&](ImVec2 p) {
      const std::size_t at = (static_cast<std::size_t>(p.y) * static_cast<std::size_t>(shot.width) +
                              static_cast<std::size_t>(p.x)) *
                             4;
      return std::array<int, 3>{shot.rgba[at], shot.rgba[at + 1], shot.rgba[at + 2]};
    };
    // Every button is drawn whole inside the dialog, in its own colour.
    const auto background = pixel({r.min.x + 3, r.max.y - 3});
    int buttons = 0;
    std::function<void(const gui::Item&)> visit = [&](const gui::Item& item) {
      for (const auto& child : item.children()) {
        if (std::dynamic_pointer_cast<gui::Button>(child) && child->state().visible) {
          const gui::Rect b = child->state().rect;
          EXPECT_TRUE(r.contains(b.min) && b.max.x <= r.max.x && b.max.y <= r.max.y)
              << child->label();
          EXPECT_NE(pixel(b.center()), background) << child->label();
          ++buttons;
        }
        visit(*child);
      }
    };
    visit(dialog);
    EXPECT_EQ(buttons, 2);
  }
};

TEST_F(WorkspaceUiTest, SavedWorkspaceOpensAgainAsItWas) {
  build_workspace();
  const Json before = describe();
  std::size_t bands = 0;
  for (const auto& book : before["books"])
    for (const auto& plot : book["plots"])
      for (const auto& grid : plot["subplots"])
        for (const auto& cell : grid["plots"]) bands += cell["confidence_bands"].size();
  EXPECT_EQ(bands, 2u);
  // Building the workspace marked each tab's "New" template modified; a file keeps no template
  // that was never chosen, so its tabs come back unmarked, as new tabs.
  for (const auto& widget : all_tabs())
    templates::write_template_modified(*app::template_tab_of(*widget), false);
  ui.frame(3);
  const auto picture_before = ui.screenshot();
  const auto path = home.path() / "plan.trazzo";

  save_workspace_to(path);
  settle();
  EXPECT_EQ(core::workspace_state().path(), path);
  EXPECT_FALSE(core::workspace_state().dirty());

  app::new_workspace_callback();
  ui.frame(3);
  EXPECT_EQ(save_order().size(), 0u);
  ASSERT_EQ(tabs(*books()).size(), 1u);

  load_workspace_file(path);
  settle();
  EXPECT_EQ(core::workspace_state().path(), path);
  EXPECT_FALSE(core::workspace_state().dirty());
  // The tabs not on show get their cells now, and their series their data.
  for (const auto& widget : all_tabs()) widget->plot_list();
  settle();
  Json after = describe();
  // The lazy file comes back in memory with all its rows.
  EXPECT_FALSE(save_order().at(2)->model()->is_lazy());
  EXPECT_EQ(sidebar::group_model()->groups, std::vector<std::string>{"Group A"});
  EXPECT_TRUE(sidebar::stripe_of(*save_order().at(0)));
  after["files"][2]["columns"] = before["files"][2]["columns"];
  EXPECT_EQ(nlohmann::json::diff(nlohmann::json(before), nlohmann::json(after)).dump(), "[]");
  const auto picture_after = ui.screenshot();
  EXPECT_EQ(picture_after.rgba, picture_before.rgba) << "see the saved screenshots";
  if (picture_after.rgba != picture_before.rgba) {
    ui.save_screenshot("workspace_reopened");
  }
}

// A name the user gives a channel is its file record's: the save writes it beside the file it
// names, and the open gives it back to the record and to the row. A file whose channels keep
// their own names writes no such key.
TEST_F(WorkspaceUiTest, AChannelsGivenNameIsSavedWithItsFileAndComesBackWithIt) {
  auto named = sidebar::open_file_row("first.csv", eager_file(50, 1.0f));
  sidebar::open_file_row("second.csv", eager_file(50, 2.0f));
  const auto row = named->series_rows().at(0);
  const std::string column = row->original_column_name();
  row->rename("Feeder voltage");
  ui.frame(2);
  EXPECT_EQ(plotting::live_document().file(named->record_uid()).channel_name(column),
            "Feeder voltage");
  EXPECT_EQ(row->label(), "Feeder voltage");
  const auto path = home.path() / "named.trazzo";
  save_and_reopen(path);
  const std::string manifest = manifest_of(path);
  EXPECT_NE(manifest.find("    channel_names:\n      " + column + ": Feeder voltage\n"),
            std::string::npos)
      << manifest;
  EXPECT_EQ(manifest.find("channel_names"), manifest.rfind("channel_names")) << manifest;
  ASSERT_EQ(save_order().size(), 2u);
  const auto reopened = save_order().at(0);
  EXPECT_EQ(plotting::live_document().file(reopened->record_uid()).channel_name(column),
            "Feeder voltage");
  std::vector<std::string> labels;
  for (const auto& series : reopened->series_rows()) labels.push_back(series->label());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Feeder voltage"), labels.end());
  EXPECT_EQ(std::find(labels.begin(), labels.end(), column), labels.end());
}

// A given name for a column the data has no channel of (the time column, or a column the record
// lists and the data lacks) costs that name alone: the workspace opens, the other names hold, and
// the warning of values that could not be read names each one lost.
TEST_F(WorkspaceUiTest, AGivenNameForAChannelTheDataLacksCostsThatNameAlone) {
  std::vector<double> t(20);
  std::vector<float> v(20);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i);
  const auto bytes = encode_dataset(data::Dataset(
      std::vector<data::Field>{{"__index__", data::make_column(t)}, {"V", data::make_column(v)}}));
  const Json files =
      Json::array({{{"id", "file_0"},
                    {"filename", "base"},
                    {"parquet_path", "files/file_0.parquet"},
                    {"columns", {"__index__", "V", "Gone"}},
                    {"channel_names", {{"__index__", "T"}, {"V", "Volts"}, {"Gone", "X"}}},
                    {"rows", 20}}});
  const auto path = home.path() / "names.trazzo";
  write_archive(path,
                {{"version", "1.0"},
                 {"workspace",
                  {{"files", files}, {"plot_books", Json::array()}, {"ui_state", Json::object()}}}},
                {{"files/file_0.parquet", std::string(bytes.begin(), bytes.end())}});
  gui::toasts().dismiss_all();
  load_workspace_file(path);
  settle();

  ASSERT_EQ(save_order().size(), 1u) << "the workspace opens";
  const auto& record = plotting::live_document().file(save_order().at(0)->record_uid());
  EXPECT_EQ(record.channel_name("V"), "Volts");
  EXPECT_EQ(record.channel_names.size(), 1u);
  std::string all;
  for (const auto& toast : gui::toasts().toasts()) all += toast->message + "\n";
  EXPECT_EQ(all.find("Failed to load"), std::string::npos) << all;
  for (const char* lost : {"file \"base\": channel_names.__index__ names no channel of its data",
                           "file \"base\": channel_names.Gone names no channel of its data"})
    EXPECT_NE(all.find(lost), std::string::npos) << lost << " in " << all;
  gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  const core::AtExit detached([] { gui::toasts().detach(); });
  ASSERT_TRUE(ui.frames_until(
      [&] {
        gui::toasts().tick();
        for (const auto& toast : gui::toasts().toasts())
          if (toast->message.starts_with("Some ") && toast->state != gui::ToastState::shown)
            return false;
        return true;
      },
      10, "the warning to be shown"));
  ui.save_screenshot("lost_channel_names_warning");
  gui::toasts().dismiss_all();
  ASSERT_TRUE(ui.frames_until(
      [&] {
        gui::toasts().tick();
        return gui::toasts().toasts().empty();
      },
      10, "the toasts to go"));
}

// A line keeps the colour it was saved with: of two vertical lines the first is deleted, so
// the one left wears the cycle's second colour, where a new line would take the first. After
// an open the screen shows it in that colour, and the next save writes the same records.
TEST_F(WorkspaceUiTest, AReopenedLineShowsTheColourItWasSavedWith) {
  const auto cell_of_first_tab = [&] {
    return plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0];
  };
  auto cell = cell_of_first_tab();
  cell->axis(plot::AxisSlot::X1).set_range(0, 10);
  cell->axis(plot::AxisSlot::Y1).set_range(0, 10);
  plotting::add_vertical_line(*cell, 2.0);
  plotting::add_vertical_line(*cell, 6.0);
  plotting::markup_items<plotting::VerticalLineAnnotation>(*cell).at(0)->delete_line();
  const plot::Rgba saved = plotting::cycle_entry(plotting::vline_colors(), 1);
  ASSERT_NE(saved, plotting::cycle_entry(plotting::vline_colors(), 0));
  const Json records =
      test::as_json(document::saved_markup(plotting::live_document().cell(cell->record_uid())));
  save_and_reopen(home.path() / "lines.trazzo");
  cell = cell_of_first_tab();
  const auto lines = plotting::markup_items<plotting::VerticalLineAnnotation>(*cell);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->color(), saved);
  EXPECT_EQ(
      test::as_json(document::saved_markup(plotting::live_document().cell(cell->record_uid())))
          .dump(),
      records.dump());

  // Down the middle of the plot area, the mark in the line's column is the line in its colour.
  const gui::Image shot = ui.screenshot();
  ui.save_screenshot("reopened_line_colour");
  const auto& area = cell->layout()->plot_area;
  const double px = cell->axis(plot::AxisSlot::X1).mapping(false, area).to_px(6.0);
  const auto column = ui_test::measure(shot, ui_test::Box{px - 3, area.y0 + 0.3 * area.height(),
                                                          px + 4, area.y0 + 0.7 * area.height()});
  EXPECT_TRUE(ui_test::near(column.strongest, {saved.r, saved.g, saved.b}, 12))
      << column.strongest[0] << "," << column.strongest[1] << "," << column.strongest[2]
      << "; see reopened_line_colour.png";
}

// A user's text level with a line is the user's: Ctrl+S writes it and the reopened plot shows it
// again, level with a vertical line or with a horizontal one; a line's own label as an older file
// wrote it (the value where the line meets a series, which the line draws itself) is left out.
TEST_F(WorkspaceUiTest, TextsLevelWithALineComeBackThroughCtrlSAndAnOpen) {
  const auto path = home.path() / "texts.trazzo";
  {
    document::Cell cell;
    cell.axis_limits = document::AxisLimits{0, 1, 0, 1, std::nullopt};
    cell.markup = test::read_markup_list(Json::array(
        {{{"type", "VerticalLineAnnotation"}, {"x_position", 0.5}},
         {{"type", "HorizontalLineAnnotation"}, {"y_position", 0.5}},
         {{"type", "PlotAnnotation"}, {"x", 0.5}, {"y", 0.8}, {"text", "fault inception"}},
         {{"type", "PlotAnnotation"}, {"x", 0.2}, {"y", 0.5}, {"text", "half level"}},
         {{"type", "PlotAnnotation"}, {"x", 0.5}, {"y", 0.3}, {"text", "0.300"}}}));
    document::Grid grid;
    grid.plots.push_back(std::move(cell));
    WorkspaceSnapshot snapshot;
    snapshot.plot_books.push_back({"Book", std::vector<document::Tab>{{"Plot", grid, {}}}, {}});
    write_workspace(snapshot, path);
  }
  const auto cell = [&] {
    return plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0];
  };
  const auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& label : plotting::markup_items<plot::PlotAnnotation>(*cell()))
      out.push_back(label->label());
    std::sort(out.begin(), out.end());
    return out;
  };
  load_workspace_file(path);
  settle();
  ASSERT_EQ(texts(), (std::vector<std::string>{"0.300", "fault inception", "half level"}));

  test::LogCapture log("WORKSPACE_IO");
  press_ctrl_s();
  settle();
  EXPECT_THAT(log.lines(), Contains("info Workspace saved successfully"));
  const std::string manifest = manifest_of(path);
  EXPECT_NE(manifest.find("text: fault inception"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("text: half level"), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find("0.300"), std::string::npos) << manifest;

  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();
  EXPECT_EQ(texts(), (std::vector<std::string>{"fault inception", "half level"}));
  EXPECT_EQ(plotting::markup_items<plotting::LineAnnotation>(*cell()).size(), 2u);
  ui.save_screenshot("texts_level_with_lines_reopened");
  // Each text is drawn where it stands: just right of and below its anchor, its letters stand
  // out of the plot's background.
  const gui::Image shot = ui.screenshot();
  const auto& area = cell()->layout()->plot_area;
  const auto mx = cell()->axis(plot::AxisSlot::X1).mapping(false, area);
  const auto my = cell()->axis(plot::AxisSlot::Y1).mapping(true, area);
  for (const auto& label : plotting::markup_items<plot::PlotAnnotation>(*cell())) {
    const double px = mx.to_px(label->x), py = my.to_px(label->y);
    const auto text = ui_test::measure(shot, ui_test::Box{px + 10, py + 6, px + 90, py + 26});
    EXPECT_GT(ui_test::contrast(text.strongest, text.background), 3.0)
        << label->label() << " at " << px << "," << py
        << "; see texts_level_with_lines_reopened.png";
  }
}

// The crossing labels of a cell's lines show the colours of their series after an open and in a
// copy of the tab, as they did before: the series of a load or a copy take their colours after
// the lines' labels were made, and the labels follow.
TEST_F(WorkspaceUiTest, CrossingLabelsKeepTheirSeriesColoursThroughAnOpenAndACopy) {
  const auto book = [&] { return tabs(*books()).at(0); };
  const auto cell_of = [&](std::size_t tab) {
    return plotting::subplot_of(*plot_tabs(*book()).at(tab))->plot_list()[0];
  };
  const auto row = sidebar::open_file_row("first.csv", eager_file(500, 1.0f));
  auto cell = cell_of(0);
  plot_series(*cell, row, "A", plotting::SeriesType::Line, false, "A");
  plot_series(*cell, row, "B", plotting::SeriesType::Line, false, "B");
  cell->axis(plot::AxisSlot::X1).set_range(0, 250);
  cell->axis(plot::AxisSlot::Y1).set_range(-6, 17);
  plotting::add_vertical_line(*cell, 100.3);
  plotting::add_horizontal_line(*cell, 8.5);
  ui.frame(3);
  // Each label's colour and the colour of the series it labels: the vertical line labels A
  // then B, the horizontal line's crossings are all A's.
  const auto colours = [](plotting::PlotCell& c) {
    std::vector<plot::Rgba> labels, wanted;
    const auto series = plotting::plot_lines(c);
    const auto shown = [](const plot::PlotSeries& s) {
      plot::Rgba colour = s.color.value_or(plot::Rgba{});
      colour.a = 255;
      return colour;
    };
    for (const auto& line : plotting::markup_items<plotting::LineAnnotation>(c))
      for (std::size_t i = 0; i < line->intersection_annotations().size(); ++i) {
        labels.push_back(line->intersection_annotations()[i]->bg);
        wanted.push_back(shown(*series.at(line->vertical() ? i : 0)));
      }
    return std::pair{labels, wanted};
  };
  const auto [before, before_wanted] = colours(*cell);
  ASSERT_GT(before.size(), 2u);
  ASSERT_EQ(before, before_wanted);
  ASSERT_NE(before[0], before[1]);
  ASSERT_NE(before[0], plotting::markup_default_color());
  // In the window, just inside each label's box below its text: the box's colour. Of a row of
  // crossing labels, those that would run into the one before give way: the first is drawn.
  const auto expect_drawn = [&](plotting::PlotCell& c, const std::string& shot_name) {
    ui.frame(3);
    const gui::Image shot = ui.screenshot();
    ui.save_screenshot(shot_name);
    const auto& area = c.layout()->plot_area;
    for (const auto& line : plotting::markup_items<plotting::LineAnnotation>(c))
      for (const auto& label : line->intersection_annotations()) {
        if (!line->vertical() && label != line->intersection_annotations().front()) continue;
        const auto mx = c.axis(plot::AxisSlot::X1).mapping(false, area);
        const auto my = c.axis(plot::AxisSlot::Y1).mapping(true, area);
        const int px = static_cast<int>(std::ceil(mx.to_px(label->x))) + 11;
        const int py = static_cast<int>(my.to_px(label->y)) - 11;
        EXPECT_TRUE(ui_test::near(ui_test::pixel_at(shot, px, py),
                                  {label->bg.r, label->bg.g, label->bg.b}, 6))
            << label->label() << " at " << px << "," << py << "; see " << shot_name << ".png";
      }
  };
  expect_drawn(*cell, "crossing_labels_before_save");

  save_and_reopen(home.path() / "crossings.trazzo");
  cell = cell_of(0);
  ui.frame(3);
  const auto [reopened, reopened_wanted] = colours(*cell);
  EXPECT_EQ(reopened, before) << "the labels take their series' colours again";
  EXPECT_EQ(reopened_wanted, before_wanted);
  expect_drawn(*cell, "crossing_labels_reopened");

  duplicate_plot(*plot_tabs(*book()).at(0));
  plotting::find_tab_bar(*book())->select(*plot_tabs(*book()).at(1));
  ui.frame(3);
  auto copy = cell_of(1);
  ASSERT_TRUE(ui.frames_until([&] { return copy->layout().has_value(); }, 10, "the copy drawn"));
  const auto [copied, copied_wanted] = colours(*copy);
  EXPECT_EQ(copied, before) << "a copy's labels take their series' colours";
  expect_drawn(*copy, "crossing_labels_copied");
}

// A band goes with its own series, by the series' record: through a rename and a move to the
// second axis, the series' removal and its undo, and a copy of its tab; a save names the series
// by the label it shows, and the open puts the band back around it.
TEST_F(WorkspaceUiTest, ABandStaysWithItsSeriesThroughARenameARemovalACopyAndASave) {
  using plotting::tab_command;
  const auto book = [&] { return tabs(*books()).at(0); };
  const auto tab_of = [&](std::size_t at) {
    return plotting::subplot_of(*plot_tabs(*book()).at(at));
  };
  const auto row = sidebar::open_file_row("first.csv", eager_file(500, 1.0f));
  auto tab = tab_of(0);
  auto& cell = *tab->plot_list()[0];
  auto a = plot_series(cell, row, "A", plotting::SeriesType::Line, false, "A");
  plot_series(cell, row, "B", plotting::SeriesType::Line, false, "B");
  const document::Id series = plotting::series_record_uid(*a);
  plotting::BandArgs window;
  window.percentage = 15.0;
  window.start_time = 2.0;
  window.end_time = 8.0;
  plotting::add_confidence_band(*tab, *a, window);
  ui.frame(3);
  auto& model = plotting::live_document();
  const auto band_of = [&](const plot::PlotSeries& line) {
    const auto bands = plotting::confidence_bands_of(line);
    return bands.size() == 1 ? bands[0] : nullptr;
  };
  ASSERT_TRUE(band_of(*a));
  const document::Id band = plotting::band_record(*band_of(*a))->record_uid;
  auto& bus = commands::bus();
  bus.dispatch(tab_command<plotting::RenameLineCommand>(tab->record_uid(), series, "Feeder A"));
  bus.dispatch(tab_command<plotting::SetLineYAxisCommand>(tab->record_uid(), series, true));
  ui.frame(3);
  EXPECT_EQ(band_of(*a)->label(), "Feeder A on Y2 \u00b115%");
  EXPECT_EQ(model.band(band).base_series, series);
  EXPECT_TRUE(model.band(band).base_series_label.empty()) << "the record names it by uid alone";

  bus.dispatch(tab_command<plotting::DeleteLineCommand>(tab->record_uid(), series));
  ui.frame(3);
  EXPECT_FALSE(model.holds_band(band));
  ASSERT_TRUE(bus.undo(tab->record_uid()));
  ui.frame(3);
  a = plotting::bound_series(series);
  ASSERT_TRUE(a);
  ASSERT_TRUE(band_of(*a)) << "the band comes back with its series";
  EXPECT_EQ(model.band(band).base_series, series);

  duplicate_plot(*plot_tabs(*book()).at(0));
  plotting::find_tab_bar(*book())->select(*plot_tabs(*book()).at(1));
  ui.frame(3);
  const auto copied = [&](const plotting::PlotTab& on) {
    std::vector<std::string> around;
    for (const auto& line : plotting::plot_lines(*on.plot_list()[0]))
      if (const auto shown = band_of(*line)) around.push_back(shown->label());
    return around;
  };
  EXPECT_EQ(copied(*tab_of(1)), std::vector<std::string>{"Feeder A on Y2 \u00b115%"});
  ui.save_screenshot("workspace_band_copied_with_its_tab");

  const fs::path path = home.path() / "bands.trazzo";
  save_workspace_to(path);
  settle();
  const Json saved = core::yaml_load(manifest_of(path));
  const Json& plots = saved["workspace"]["plot_books"][0]["plots"];
  ASSERT_EQ(plots.size(), 2u);
  for (const Json& plot : plots) {
    const Json& bands = plot["subplots"][0]["plots"][0]["confidence_bands"];
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0]["base_series_label"], "Feeder A on Y2");
  }
  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();
  for (std::size_t at = 0; at < 2; ++at) {
    plotting::find_tab_bar(*book())->select(*plot_tabs(*book()).at(at));
    ui.frame(3);
    EXPECT_EQ(copied(*tab_of(at)), std::vector<std::string>{"Feeder A on Y2 \u00b115%"});
  }
  ui.save_screenshot("workspace_band_reopened_around_its_series");
}

// Two recorders' relay.csv, one channel each, both plotted as "relay - Ib" (amplitudes 1 and
// 3): a band on the second stays on the second through Duplicate Plot and through a save and
// reopen, since the save names the series by its place beside its label.
TEST_F(WorkspaceUiTest, ABandOnTheSecondOfTwoSeriesOfOneNameStaysOnItThroughACopyAndASave) {
  const auto book = [&] { return tabs(*books()).at(0); };
  const auto tab_of = [&](std::size_t at) {
    return plotting::subplot_of(*plot_tabs(*book()).at(at));
  };
  const auto first = sidebar::open_file_row("relay.csv", eager_file(200, 1.0f));
  const auto second = sidebar::open_file_row("relay.csv", eager_file(200, 3.0f));
  auto tab = tab_of(0);
  auto& cell = *tab->plot_list()[0];
  plot_series(cell, first, "A", plotting::SeriesType::Line, false, "relay - Ib");
  auto banded = plot_series(cell, second, "A", plotting::SeriesType::Line, false, "relay - Ib");
  plotting::BandArgs band;
  band.percentage = 30.0;
  band.start_time = 0.0;
  band.end_time = 100.0;
  plotting::add_confidence_band(*tab, *banded, band);
  ui.frame(3);
  // The highest value of each series of a tab's first cell that has a band: 48 is the second
  // file's (3 x 16), 16 the first's.
  const auto banded_highs = [&](const plotting::PlotTab& on) {
    std::vector<float> highs;
    for (const auto& line : plotting::plot_lines(*on.plot_list()[0])) {
      if (plotting::confidence_bands_of(*line).size() != 1) continue;
      float high = 0;
      for (const float v : plotting::draw_data_of(*line)->normal_series()->y())
        high = std::max(high, v);
      highs.push_back(high);
    }
    return highs;
  };
  ASSERT_EQ(banded_highs(*tab), std::vector<float>{48.0f});

  duplicate_plot(*plot_tabs(*book()).at(0));
  plotting::find_tab_bar(*book())->select(*plot_tabs(*book()).at(1));
  ui.frame(3);
  EXPECT_EQ(banded_highs(*tab_of(1)), std::vector<float>{48.0f}) << "the copy's band";

  const fs::path path = home.path() / "twins.trazzo";
  save_workspace_to(path);
  settle();
  const Json saved = core::yaml_load(manifest_of(path));
  for (const Json& plot : saved["workspace"]["plot_books"][0]["plots"]) {
    const Json& bands = plot["subplots"][0]["plots"][0]["confidence_bands"];
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0]["base_series_label"], "relay - Ib");
    EXPECT_EQ(bands[0]["base_series_index"], 1);
  }
  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();
  for (std::size_t at = 0; at < 2; ++at) {
    plotting::find_tab_bar(*book())->select(*plot_tabs(*book()).at(at));
    ASSERT_TRUE(ui.frames_until(
        [&] { return plotting::plot_lines(*tab_of(at)->plot_list()[0]).size() == 2; }, 10,
        "the reopened tab's series"));
    ui.frame(3);
    EXPECT_EQ(banded_highs(*tab_of(at)), std::vector<float>{48.0f}) << "tab " << at;
  }
  auto& shown = *tab_of(1)->plot_list()[0];
  plotting::fit_axis(shown, plot::AxisSlot::X1);
  plotting::fit_axis(shown, plot::AxisSlot::Y1);
  ui.frame(3);
  ui.save_screenshot("workspace_band_on_the_second_twin_reopened");
}

// A workspace file an earlier version wrote (every kind of markup, confidence bands,
// transforms, analysis modules with their windows, a lazy file, a group) opens to the records
// it holds and saves back to the same manifest, its bands naming their series' places too.
TEST_F(WorkspaceUiTest, AnEarlierWorkspaceFileOpensToItsRecordsAndSavesBackTheSame) {
  const auto path = earlier_workspace();
  // Its two bands name their series by label alone; the save adds the places of those series.
  const std::string stored = test::with_band_places(manifest_of(path), {0, 1});
  const std::string stored_records = core::yaml_load(stored)["workspace"]["plot_books"].dump(1);
  const auto records = [&] {
    Json saved = Json::array();
    for (const auto& book : plotting::capture_books({app::file_ids()}))
      saved.push_back(to_json(book));
    return saved.dump(1);
  };

  load_workspace_file(path);
  settle();
  // The analysis windows go back a moment after the tabs.
  ui.frames_until([&] { return records() == stored_records; });
  EXPECT_EQ(records(), stored_records);
  const auto again = home.path() / "again.trazzo";
  save_workspace_to(again);
  settle();
  EXPECT_EQ(manifest_of(again), stored);
  EXPECT_EQ(data_entries(again), data_entries(path));
}

// After an open only the plot tab on show has its cells; every other tab waits without them
// until it is drawn or asked for them. A command on a tab never shown finds the content the file
// gave it; a save of tabs never shown writes back what the file holds; and showing tabs is no
// change to the workspace.
TEST_F(WorkspaceUiTest, TabsNotShownWaitWithoutCellsYetActAndSaveBackWhatTheFileHolds) {
  const auto path = earlier_workspace();
  // What the file holds, with the places of its bands' series, which the save adds.
  const std::string stored = test::with_band_places(manifest_of(path), {0, 1});
  // Opened in one go, so that no frame draws a tab while the open goes on.
  apply_workspace(read_workspace(path));
  settle();
  const auto shown_book = books()->selected();
  const auto shown_tab = plotting::find_tab_bar(*shown_book)->selected();
  std::vector<std::shared_ptr<plotting::PlotTab>> waiting;
  for (const auto& widget : all_tabs()) {
    const bool on_show = widget->tab() == shown_tab;
    EXPECT_EQ(widget->cells_built(), on_show) << widget->tab()->label();
    EXPECT_EQ(widget->built_cells().size(), on_show ? std::size_t{plotting::kCellCount} : 0u);
    EXPECT_EQ(widget->toolbar_built(), on_show) << widget->tab()->label();
    if (!on_show) waiting.push_back(widget);
  }
  ASSERT_EQ(waiting.size(), 2u);
  const auto currents = waiting[1];
  ASSERT_EQ(currents->tab()->label(), "Currents");

  // A grid change on the never-shown tab: its 3 x 2 grid becomes 2 x 2, and the cell the smaller
  // grid hides keeps what the file gave it; undo brings the third row back.
  commands::bus().dispatch(plotting::tab_command<plotting::SetGridCommand>(
      currents->record_uid(), currents->record_uid(), 2, std::nullopt));
  ui.frame(2);
  EXPECT_EQ(currents->rows(), 2);
  EXPECT_EQ(currents->cols(), 2);
  const auto& phase_b = *currents->plot_list()[4];
  EXPECT_EQ(phase_b.title(), "Phase B");
  ASSERT_EQ(plotting::plot_lines(phase_b).size(), 1u);
  EXPECT_EQ(plotting::plot_lines(phase_b)[0]->label(), "Current B");
  commands::bus().undo(currents->record_uid());
  ui.frame(2);
  EXPECT_EQ(currents->rows(), 3);
  EXPECT_FALSE(waiting[0]->cells_built()) << "a command on one tab builds no other";
  EXPECT_FALSE(currents->toolbar_built()) << "a command builds no toolbar";
  // Shown at last, the tab's toolbar has the steppers on the grid the command left.
  commands::bus().dispatch(plotting::tab_command<plotting::SetGridCommand>(
      currents->record_uid(), currents->record_uid(), std::nullopt, 1));
  ui.frame(2);
  for (const auto& book : tabs(*books()))
    for (const auto& tab : plot_tabs(*book))
      if (tab == currents->tab()) {
        books()->select(*book);
        plotting::find_tab_bar(*book)->select(*tab);
      }
  ui.frame(3);
  ASSERT_TRUE(currents->toolbar_built());
  EXPECT_EQ(currents->rows_stepper().value(), 3);
  EXPECT_EQ(currents->cols_stepper().value(), 1);
  EXPECT_GT(currents->toolbar().state().rect.width(), 100.0f) << "the toolbar is drawn";
  const document::Id currents_uid = currents->record_uid();
  ASSERT_EQ(commands::bus().undo_label(currents_uid), "Set Plot Grid");

  load_workspace_file(path);
  settle();
  // The open replaced the tabs, and their histories went with their records: neither the old
  // tab's record nor a tab the file gives again has a step to undo.
  EXPECT_EQ(commands::bus().undo_label(currents_uid), std::nullopt);
  for (const auto& widget : all_tabs())
    EXPECT_EQ(commands::bus().undo_label(widget->record_uid()), std::nullopt)
        << widget->tab()->label();
  // The floating windows of the tabs drawn during the open come back a moment after it.
  ui.frame(30);
  const auto untouched = home.path() / "untouched.trazzo";
  save_workspace_to(untouched);
  settle();
  EXPECT_EQ(manifest_of(untouched), stored);

  load_workspace_file(path);
  settle();
  show_every_tab();
  for (const auto& widget : all_tabs()) EXPECT_TRUE(widget->cells_built());
  EXPECT_FALSE(core::workspace_state().dirty()) << "showing tabs changed the workspace";
}

// Workspaces the load once refused after the program saved them (every grid wrote all its cells):
// many one-cell tabs, one book each; and many books that keep their default tab. Opened and saved
// by the program, each file opens again with all its tabs, each tab writing only the cell that
// holds its series; the tabs never shown are written from their records, their cells not made.
TEST_F(WorkspaceUiTest, WorkspacesOfManyOneCellTabsOrEmptyBooksTheProgramSavesOpenAgain) {
  struct Case {
    const char* what;
    std::size_t books;
    std::size_t tabs;  // per book; 0: the file lists none, and each book keeps its default tab
  };
  const Case cases[] = {
      {"900 one-cell tabs", 1, 900},
      {"3,000 one-cell tabs", 1, 3000},
      {"15,000 books without tabs of their own", 15000, 0},
  };
  const auto wait = [&](const char* what) {
    ASSERT_TRUE(ui.frames_until(
        [] { return !operation_running() && !plotting::TabBuildsHeld::held(); }, 300, what));
    join_worker();
    ui.frame(3);
  };
  const auto tab_count = [&] {
    std::size_t n = 0;
    for (const auto& book : tabs(*books())) n += plot_tabs(*book).size();
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = home.path() / "many.trazzo";
    if (c.tabs > 0) {
      WorkspaceSnapshot snapshot;
      snapshot.files.push_back({0, "threads.csv", eager_file(20, 1.0f), std::nullopt});
      std::vector<document::Tab> plots;
      for (std::size_t t = 0; t < c.tabs; ++t) {
        document::Cell cell;
        for (const char* column : {"A", "B"}) {
          document::Series& series = cell.series.emplace_back();
          series.label = std::string("threads.csv - ") + column;
          series.column = column;
          series.file_id = file_id(0);
        }
        document::Grid grid;
        grid.plots.push_back(std::move(cell));
        plots.push_back({"Thread " + std::to_string(t + 1), std::move(grid), {}});
      }
      snapshot.plot_books.push_back({"Threads", std::move(plots), {}});
      write_workspace(snapshot, path);
    } else {
      Json books_listed = Json::array();
      for (std::size_t b = 0; b < c.books; ++b)
        books_listed.push_back({{"name", "Book " + std::to_string(b + 1)}});
      write_archive(path,
                    {{"version", "1.0"},
                     {"workspace",
                      {{"files", Json::array()},
                       {"plot_books", books_listed},
                       {"ui_state", Json::object()}}}},
                    {});
    }
    const std::size_t expected_tabs = c.tabs > 0 ? c.tabs : c.books;
    load_workspace_file(path);
    wait("the load");
    ASSERT_EQ(core::workspace_state().path(), path);
    ASSERT_EQ(tab_count(), expected_tabs);

    const auto saved = home.path() / "saved.trazzo";
    save_workspace_to(saved);
    wait("the save");
    ASSERT_EQ(core::workspace_state().path(), saved) << "the save went through";
    std::size_t built = 0;
    for (const auto& widget : all_tabs()) built += widget->cells_built() ? 1 : 0;
    EXPECT_EQ(built, 1u) << "the save made the cells of no tab; the one on show has its own";
    const auto bytes = ZipReader(saved).read(std::string(manifest_entry), manifest_limits.bytes);
    const std::string manifest(bytes.begin(), bytes.end());
    std::size_t cells = 0;
    for (auto at = manifest.find("- index: "); at != std::string::npos;
         at = manifest.find("- index: ", at + 1))
      ++cells;
    EXPECT_EQ(cells, c.tabs > 0 ? c.tabs : 0u) << "the cells that hold series, and no other";

    app::new_workspace_callback();
    ui.frame(3);
    load_workspace_file(saved);
    wait("the second load");
    EXPECT_EQ(core::workspace_state().path(), saved) << "the saved file opens again";
    EXPECT_EQ(tab_count(), expected_tabs);
  }
  app::new_workspace_callback();
  ui.frame(3);
}

// Tabs filled in the window: 2,000 one-cell tabs, two series dropped on each through the cell's
// drop target. Each drop fits the X axis and gives the cells the 1 x 1 grid does not show that
// range, but they hold nothing the user put there: the program's save writes one cell a tab, and
// the workspace opens again with each tab holding its two series. A cell the grid hides that the
// user filled before is still written, its view with it.
TEST_F(WorkspaceUiTest, TwoThousandTabsFilledByDropsSaveAndOpenAgain) {
  constexpr std::size_t count = 2000;
  const auto row = sidebar::open_file_row("drops.csv", eager_file(200, 1.0f));
  const auto book = tabs(*books()).at(0);
  const auto bar = plotting::find_tab_bar(*book);
  std::vector<std::shared_ptr<plotting::PlotTab>> filled{
      plotting::subplot_of(*plot_tabs(*book).at(0))};
  while (filled.size() < count) filled.push_back(plotting::add_subplot(*bar));
  // The first tab's grid shows two rows while its second cell is filled, then one.
  filled[0]->change_subplot_count(2, 1);
  ui.frame(2);
  const gui::DropData drop{std::string(gui::payload_item_series),
                           files::ChannelRefs{{row->record_uid(), "A"}, {row->record_uid(), "B"}}};
  const auto drop_on = [&](plotting::PlotCell& cell) {
    for (const auto& fn : cell.hooks.drop.fns()) fn(cell, drop);
  };
  drop_on(*filled[0]->plot_list()[1]);
  ASSERT_TRUE(
      ui.frames_until([&] { return plotting::plot_lines(*filled[0]->plot_list()[1]).size() == 2; },
                      30, "the drop on the second cell"));
  filled[0]->change_subplot_count(1, 1);
  for (const auto& tab : filled) drop_on(*tab->plot_list()[0]);
  const auto lines_in_first_cells = [&] {
    std::size_t n = 0;
    for (const auto& tab : all_tabs()) n += plotting::plot_lines(*tab->plot_list()[0]).size();
    return n;
  };
  ASSERT_TRUE(ui.frames_until([&] { return lines_in_first_cells() == 2 * count; }, 600,
                              "every tab's drop"));
  settle();
  ASSERT_EQ(all_tabs().size(), count);
  const auto& shown_x = filled[5]->plot_list()[0]->plot_state().axis(plot::AxisSlot::X1);
  const auto& hidden_x = filled[5]->plot_list()[3]->plot_state().axis(plot::AxisSlot::X1);
  ASSERT_GT(shown_x.max(), 90.0) << "the drop fits X to its series";
  EXPECT_EQ(hidden_x.max(), shown_x.max()) << "a hidden cell follows the X range";

  const auto path = home.path() / "drops.trazzo";
  const double started = core::monotonic_seconds();
  save_workspace_to(path);
  settle();
  const double save_seconds = core::monotonic_seconds() - started;
  ASSERT_EQ(core::workspace_state().path(), path) << "the save went through";
  RecordProperty("save_seconds", std::to_string(save_seconds));
  RecordProperty("save_bytes", std::to_string(fs::file_size(path)));
  std::printf("2,000 filled tabs saved in %.2f s, %ju bytes\n", save_seconds,
              static_cast<std::uintmax_t>(fs::file_size(path)));
  const Json manifest = core::yaml_load(manifest_of(path));
  const Json& plots = manifest["workspace"]["plot_books"][0]["plots"];
  ASSERT_EQ(plots.size(), count);
  EXPECT_EQ(plots[0]["subplots"][0]["plots"].size(), 2u) << "the hidden cell the user filled too";
  const Json& kept = plots[0]["subplots"][0]["plots"][1];
  EXPECT_EQ(kept["index"], 1);
  EXPECT_EQ(kept["series"].size(), 2u);
  EXPECT_TRUE(kept.contains("axis_limits"));
  for (std::size_t t = 0; t < count; ++t) {
    const Json& cells = plots[t]["subplots"][0]["plots"];
    ASSERT_EQ(cells.size(), t == 0 ? 2u : 1u) << "tab " << t + 1;
    ASSERT_EQ(cells[0]["series"].size(), 2u) << "tab " << t + 1;
  }

  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();
  ASSERT_EQ(all_tabs().size(), count);
  // The open holds every tab as saved: a save of it writes the same again, but that a rebuilt
  // series carries its date-time offset and a dropped one the file's timestamp switch.
  const auto again = home.path() / "drops_again.trazzo";
  save_workspace_to(again);
  settle();
  const auto books_of = [](const fs::path& file) {
    Json books = core::yaml_load(manifest_of(file))["workspace"]["plot_books"];
    for (auto& plot : books[0]["plots"])
      for (auto& cell : plot["subplots"][0]["plots"])
        for (auto& series : cell["series"]) {
          series.erase("datetime_offset");
          series.erase("use_timestamp");
        }
    return books;
  };
  EXPECT_TRUE(books_of(again) == books_of(path)) << "the reopened tabs hold what was saved";
  // Tabs shown after the open draw their two series.
  const auto reopened = plotting::find_tab_bar(*tabs(*books()).at(0));
  for (const std::size_t t : {std::size_t{0}, count / 2, count - 1}) {
    const auto tab = all_tabs().at(t);
    reopened->select(*tab->tab());
    ASSERT_TRUE(ui.frames_until(
        [&] {
          return tab->cells_built() && plotting::plot_lines(*tab->plot_list()[0]).size() == 2;
        },
        10, "the tab shown drawing its series"));
  }
  settle();
  ui.save_screenshot("two_thousand_dropped_tabs_reopened");
  EXPECT_EQ(plotting::plot_lines(*all_tabs().front()->plot_list()[1]).size(), 2u);
  app::new_workspace_callback();
  ui.frame(3);
}

// A save that would write more than a load opens is refused before the file is touched, and says
// why: the file stays byte for byte as it was, and the workspace keeps its place and its mark.
TEST_F(WorkspaceUiTest, ASaveTheLoadWouldRefuseLeavesTheFileAsItWasAndSaysWhy) {
  // One tab whose second record of its cell, kept as read, holds nearly all the values a load
  // reads.
  const auto manifest = [](std::size_t fill) {
    const Json cells =
        Json::array({{{"index", 0}}, {{"index", 0}, {"fill", std::vector<int>(fill, 7)}}});
    const Json plot = {{"name", "Plot 1"},
                       {"subplots", Json::array({{{"rows", 1}, {"cols", 1}, {"plots", cells}}})}};
    return Json{
        {"version", "1.0"},
        {"workspace",
         {{"files", Json::array()},
          {"plot_books", Json::array({{{"name", "Book 1"}, {"plots", Json::array({plot})}}})},
          {"ui_state", Json::object()}}}};
  };
  const std::size_t fill = manifest_limits.values - core::yaml_value_count(manifest(0)) - 1000;
  const auto path = home.path() / "full.trazzo";
  write_archive(path, manifest(fill), {});
  load_workspace_file(path);
  settle();
  ASSERT_EQ(core::workspace_state().path(), path);
  // Within the limit the program saves it and opens it again.
  save_workspace_to(path);
  settle();
  ASSERT_EQ(core::workspace_state().path(), path);
  ASSERT_FALSE(core::workspace_state().dirty());
  const std::string before = test::read_file(path);

  for (int b = 0; b < 40; ++b) plotting::add_plot_book(*books(), "More " + std::to_string(b));
  ui.frame(3);
  ASSERT_TRUE(core::workspace_state().dirty());
  gui::toasts().dismiss_all();
  save_workspace_to(path);
  settle();
  EXPECT_EQ(test::read_file(path), before) << "the file byte for byte as it was";
  EXPECT_TRUE(core::workspace_state().dirty()) << "the workspace is not saved";
  std::shared_ptr<gui::Toast> error;
  for (const auto& toast : gui::toasts().toasts())
    if (toast->message.starts_with("Failed to save")) error = toast;
  ASSERT_TRUE(error);
  EXPECT_THAT(error->message,
              ::testing::HasSubstr("could not be opened again, so it was not written"));
  EXPECT_THAT(error->message, ::testing::HasSubstr("values, and Trazzo opens at most 1,000,000"));
  // The harness draws frames without the program's start, which puts the toasts in the window.
  gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  const core::AtExit detached([] { gui::toasts().detach(); });
  ASSERT_TRUE(ui.frames_until(
      [&] {
        gui::toasts().tick();
        return error->state == gui::ToastState::shown;
      },
      10, "the error to be shown"));
  EXPECT_GT(error->window->state().rect.width(), 100.0f);
  ui.save_screenshot("save_refused_past_the_limit");
  app::new_workspace_callback();
  ui.frame(3);
}

// Ctrl+S shows the save's progress window in the next frame, and the window goes on drawing
// frames while the save runs: a workspace of 3,000 tabs never shown is read for the save without
// making their cells, and written on a worker.
TEST_F(WorkspaceUiTest, CtrlSShowsTheProgressWindowInTheNextFrameAndTheWindowDrawsOnDuringTheSave) {
  const auto path = home.path() / "threads.trazzo";
  {
    WorkspaceSnapshot snapshot;
    snapshot.files.push_back({0, "threads.csv", eager_file(20, 1.0f), std::nullopt});
    std::vector<document::Tab> plots;
    for (int t = 0; t < 3000; ++t) {
      document::Cell cell;
      document::Series& series = cell.series.emplace_back();
      series.label = "threads.csv - A";
      series.column = "A";
      series.file_id = file_id(0);
      document::Grid grid;
      grid.plots.push_back(std::move(cell));
      plots.push_back({"Thread " + std::to_string(t + 1), std::move(grid), {}});
    }
    snapshot.plot_books.push_back({"Threads", std::move(plots), {}});
    write_workspace(snapshot, path);
  }
  load_workspace_file(path);
  ASSERT_TRUE(ui.frames_until(
      [] { return !operation_running() && !plotting::TabBuildsHeld::held(); }, 120, "the load"));
  join_worker();
  ui.frame(3);
  ASSERT_EQ(core::workspace_state().path(), path);
  ASSERT_FALSE(ui.find(std::string(app::saving_title)));

  press_ctrl_s();
  ui.frame();
  const auto popup = ui.find(std::string(app::saving_title));
  ASSERT_TRUE(popup) << "the progress window, in the frame after Ctrl+S";
  EXPECT_TRUE(popup->state().visible);
  EXPECT_GT(popup->state().rect.width(), 50.0f) << "drawn";
  EXPECT_TRUE(operation_running());
  ui.save_screenshot("save_progress_in_the_frame_after_ctrl_s");
  // How many more frames come before the worker ends depends on the machine's load; the frame
  // above was drawn while the save ran.
  ASSERT_TRUE(ui.frames_until([] { return !operation_running(); }, 120, "the save"));
  join_worker();
  EXPECT_FALSE(ui.find(std::string(app::saving_title)));
  std::size_t built = 0;
  for (const auto& widget : all_tabs()) built += widget->cells_built() ? 1 : 0;
  EXPECT_EQ(built, 1u) << "only the tab on show has its cells";
  EXPECT_FALSE(core::workspace_state().dirty());
  app::new_workspace_callback();
  ui.frame(3);
}

// A later tab of 5,000 horizontal lines that label their crossings with a sawtooth, clicked
// open after the load: once every line shows, the window rests without drawing, and Ctrl+S
// shows the save's progress window at once.
TEST_F(WorkspaceUiTest, ATabOfThousandsOfLabelledLinesRestsAndCtrlSShowsTheProgressWindowNext) {
  constexpr std::size_t line_count = 5000;
  ui.viewport().wait_for_input = true;  // as the program's window waits
  const auto path = home.path() / "many_lines.trazzo";
  {
    WorkspaceSnapshot snapshot;
    snapshot.files.push_back({0, "saw.csv", eager_file(40, 1.0f), std::nullopt});
    const auto grid_of = [](std::vector<document::Markup> markup) {
      document::Cell cell;
      document::Series& series = cell.series.emplace_back();
      series.label = "saw.csv - A";
      series.column = "A";
      series.file_id = file_id(0);
      cell.markup = std::move(markup);
      document::Grid grid;
      grid.plots.push_back(std::move(cell));
      return grid;
    };
    std::vector<document::Markup> lines;
    for (std::size_t i = 0; i < line_count; ++i)
      lines.push_back({std::string(plotting::hline_kind),
                       plotting::hline_fields(16.0 * (static_cast<double>(i) + 0.5) / line_count,
                                              {200, 0, 0, 255}, true, "Y1")});
    std::vector<document::Tab> plots;
    plots.push_back({"First", grid_of({}), {}});
    plots.push_back({"Lines", grid_of(std::move(lines)), {}});
    plots.push_back({"Last", grid_of({}), {}});
    snapshot.plot_books.push_back({"Book 1", std::move(plots), {}});
    write_workspace(snapshot, path);
  }
  load_workspace_file(path);
  settle();
  ASSERT_EQ(core::workspace_state().path(), path);
  const auto book = tabs(*books()).at(0);
  const auto lines_tab = plot_tabs(*book).at(1);
  ASSERT_FALSE(plotting::subplot_of(*lines_tab)->cells_built()) << "not shown by the load";
  ui.click(*lines_tab);
  const auto widget = plotting::subplot_of(*lines_tab);
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return widget->cells_built() &&
               plotting::markup_items<plotting::HorizontalLineAnnotation>(*widget->plot_list()[0])
                       .size() == line_count;
      },
      120, "every line of the tab"));
  settle();
  gui::toasts().dismiss_all();  // the load's toast counts down in frames of its own
  ui.settle();
  EXPECT_EQ(ui.idle_frames(), 0) << "the shown tab rests";
  ui.save_screenshot("tab_of_five_thousand_lines");

  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.key_down(GLFW_KEY_S);  // the frame that sees Ctrl+S
  const std::uint64_t chord_frame = ui.viewport().frame_count();
  const auto popup = ui.find_as<gui::Window>(std::string(app::saving_title));
  ASSERT_TRUE(popup) << "the progress window, made for the frame after Ctrl+S";
  // The frame after the chord, read back as the window presents it.
  ui.viewport().set_retrieve_framebuffer(true);
  ui.key_up(GLFW_KEY_S);
  ui.viewport().set_retrieve_framebuffer(false);
  const gui::Framebuffer next = ui.viewport().framebuffer();
  ASSERT_EQ(next.frame, chord_frame + 1) << "read back from the frame after Ctrl+S";
  ASSERT_TRUE(next.image);
  ui.save_image(*next.image, "save_progress_over_five_thousand_lines");
  // Dear ImGui measures a new window hidden in its first frame: that frame is laid out unshown,
  // and the one presented shows the window.
  const ImGuiWindow* shown = ImGui::FindWindowByName(popup->imgui_name().c_str());
  ASSERT_TRUE(shown) << "the progress window, drawn before the save reads the workspace";
  EXPECT_TRUE(shown->WasActive && !shown->Hidden) << "shown in the frame after Ctrl+S";
  EXPECT_TRUE(popup->state().visible);
  EXPECT_GT(popup->state().rect.width(), 50.0f) << "drawn";
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  settle();
  EXPECT_FALSE(core::workspace_state().dirty());
  app::new_workspace_callback();
  ui.frame(3);
}

// A workspace of many books, each with a tab of two rows that plots a ramp under a template:
// the far book's tab, never shown during the open, draws its line and its toolbar once the user
// switches to it, the toolbar reading the tab's grid and template as an eager one would, and the
// books between stay without cells and toolbar.
TEST_F(WorkspaceUiTest, AFarTabOfAWorkspaceOfManyBooksDrawsWhenShown) {
  constexpr std::size_t book_count = 400;
  const auto path = home.path() / "many_books.trazzo";
  {
    WorkspaceSnapshot snapshot;
    snapshot.files.push_back({0, "ramp.csv", eager_file(200, 1.0f), std::nullopt});
    const Json template_block = {
        {"data",
         {{"name", "Ramps"}, {"grid", {{"rows", 2}, {"cols", 1}}}, {"subplots", Json::array()}}},
        {"state", {{"name", "Ramps"}, {"path", ""}, {"is_dirty", true}}}};
    for (std::size_t i = 0; i < book_count; ++i) {
      document::Series series;
      series.label = "ramp.csv - A";
      series.column = "A";
      series.file_id = file_id(0);
      document::Cell cell;
      cell.series.push_back(series);
      document::Grid grid;
      grid.rows = 2;
      grid.plots.push_back(cell);
      grid.plots.emplace_back();
      snapshot.plot_books.push_back({"Book " + std::to_string(i + 1),
                                     std::vector<document::Tab>{{"Plot 1", grid, template_block}},
                                     {}});
    }
    write_workspace(snapshot, path);
  }
  apply_workspace(read_workspace(path));
  settle();
  const auto books_shown = tabs(*books());
  ASSERT_EQ(books_shown.size(), book_count);
  const auto far_book = books_shown[book_count / 3];
  const auto far = plotting::subplot_of(*plot_tabs(*far_book).at(0));
  ASSERT_FALSE(far->cells_built());
  ASSERT_FALSE(far->toolbar_built());

  books()->select(*far_book);
  ui.frame(5);
  settle();
  ASSERT_TRUE(far->cells_built());
  ASSERT_TRUE(far->toolbar_built());
  const auto& cell = *far->plot_list()[0];
  const auto lines = plotting::plot_lines(cell);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_TRUE(lines[0]->color);
  const plot::Rgba colour = *lines[0]->color;
  const gui::Image shot = ui.screenshot();
  ui.save_screenshot("far_tab_of_many_books");
  const gui::Rect r = cell.state().rect;
  ASSERT_GT(r.width(), 100.0f);
  std::size_t line_pixels = 0;
  for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y)
    for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x) {
      const auto* p = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
      if (std::abs(p[0] - colour.r) + std::abs(p[1] - colour.g) + std::abs(p[2] - colour.b) < 40)
        ++line_pixels;
    }
  EXPECT_GT(line_pixels, 200u) << "the ramp is drawn in the series' colour";

  // The toolbar sits above the grid across the tab, the steppers read the grid's size and the
  // template control, last, the tab's template with its modified mark.
  auto& toolbar = far->toolbar();
  const gui::Rect bar = toolbar.state().rect;
  EXPECT_LE(bar.max.y, r.min.y);
  EXPECT_GT(bar.height(), 10.0f);
  EXPECT_EQ(far->rows_stepper().value(), 2);
  EXPECT_EQ(far->cols_stepper().value(), 1);
  ASSERT_FALSE(toolbar.children().empty());
  const auto control = toolbar.children().back();
  ASSERT_EQ(control->label(), "##template_control");
  const auto name = control->find("Ramps *##template_name");
  ASSERT_TRUE(name) << "the template's name and mark";
  const gui::Rect text = name->state().rect;
  EXPECT_TRUE(bar.contains(text.min) && text.max.x <= bar.max.x && text.max.y <= bar.max.y);
  EXPECT_GT(text.width(), 20.0f);
  // The name is drawn: text-coloured pixels inside its box.
  const auto background = &shot.rgba[(static_cast<std::size_t>(bar.min.y + 1) * shot.width +
                                      static_cast<std::size_t>(text.min.x)) *
                                     4];
  std::size_t text_pixels = 0;
  for (int y = static_cast<int>(text.min.y); y < static_cast<int>(text.max.y); ++y)
    for (int x = static_cast<int>(text.min.x); x < static_cast<int>(text.max.x); ++x) {
      const auto* p = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
      if (std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) +
              std::abs(p[2] - background[2]) >
          120)
        ++text_pixels;
    }
  EXPECT_GT(text_pixels, 20u) << "the template's name is drawn in the toolbar";

  std::size_t built = 0, toolbars = 0;
  for (const auto& widget : all_tabs()) {
    built += widget->cells_built() ? 1 : 0;
    toolbars += widget->toolbar_built() ? 1 : 0;
  }
  EXPECT_EQ(built, 2u) << "the last book's tab, shown after the open, and the far one";
  EXPECT_EQ(toolbars, 2u) << "the same two tabs";

  // A template cleared on another tab never shown: its toolbar, made when it is shown, says so.
  const auto other_book = books_shown[book_count / 2];
  const auto other = plotting::subplot_of(*plot_tabs(*other_book).at(0));
  const auto other_template = app::template_tab_of(*other);
  ASSERT_TRUE(other_template);
  commands::bus().dispatch(templates::tab_command<templates::ClearTemplateCommand>(other_template));
  ui.frame(2);
  EXPECT_FALSE(other->toolbar_built()) << "a command builds no toolbar";
  ASSERT_TRUE(other_template->state.shown_text.starts_with("New"));
  books()->select(*other_book);
  ui.frame(3);
  ASSERT_TRUE(other->toolbar_built());
  EXPECT_TRUE(other->toolbar().children().back()->find(other_template->state.shown_text +
                                                       "##template_name"));
}

// A workspace whose file is held in it alone (its source has gone), with a tab of many series
// of one column that the open does not show: its records read one source of that column, with
// no pyramid while the tab waits; once shown, the tab draws its series from the data the
// workspace holds, every item sharing the one pyramid.
TEST_F(WorkspaceUiTest, ATabOfManySeriesNotShownHoldsNoDrawDataAndDrawsWhenShown) {
  constexpr std::size_t series_count = 300;
  const auto path = home.path() / "waiting_series.trazzo";
  {
    WorkspaceSnapshot snapshot;
    auto model = std::const_pointer_cast<files::FileModel>(eager_file(200, 1.0f));
    model->file_path = home.path() / "gone" / "feeder.csv";
    snapshot.files.push_back({0, "feeder.csv", model, std::nullopt});
    const auto tab_of = [](const std::string& column, std::size_t count) {
      document::Cell cell;
      for (std::size_t k = 0; k < count; ++k) {
        document::Series& series = cell.series.emplace_back();
        series.label = "feeder.csv - " + column + " " + std::to_string(k + 1);
        series.column = column;
        series.file_id = file_id(0);
      }
      document::Grid grid;
      grid.plots.push_back(std::move(cell));
      return grid;
    };
    // The open selects each tab it adds and shows the last one at its end.
    snapshot.plot_books.push_back(
        {"Book 1",
         std::vector<document::Tab>{{"First", tab_of("B", 1), {}},
                                    {"Waiting", tab_of("A", series_count), {}},
                                    {"Shown", tab_of("B", 1), {}}},
         {}});
    write_workspace(snapshot, path);
  }
  load_workspace_file(path);
  settle();
  ASSERT_EQ(save_order().size(), 1u);
  const auto table = save_order().front()->model()->df.load();
  const auto waiting = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(1));
  ASSERT_EQ(waiting->tab()->label(), "Waiting");
  ASSERT_FALSE(waiting->cells_built());
  const auto first = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
  EXPECT_FALSE(first->cells_built()) << "the first tab, selected while the open went on, waits too";
  EXPECT_EQ(plotting::column_source_drawn(table, "A"), false)
      << "the waiting tab's records read one source of their column, with no pyramid";
  EXPECT_EQ(plotting::column_source_drawn(table, "B"), true)
      << "the first tab's record reads the source of its column, which the tab drawn drew";

  books()->select(*tabs(*books()).at(0));
  plotting::find_tab_bar(*tabs(*books()).at(0))->select(*waiting->tab());
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return waiting->cells_built() &&
               plotting::plot_lines(*waiting->plot_list()[0]).size() == series_count;
      },
      200, "the waiting tab's series"));
  settle();
  EXPECT_EQ(plotting::column_source_drawn(table, "A"), std::nullopt);
  auto& cell = *waiting->plot_list()[0];
  ASSERT_TRUE(ui.frames_until(
      [&] { return !plotting::raster::LineRaster::instance().waits_for_bake(cell); }, 50,
      "the cell's image at rest"));
  ui.frame(3);
  const auto lines = plotting::plot_lines(cell);
  const plotting::PyramidPtr pyramid = plotting::draw_data_of(*lines.front())->pyramid();
  ASSERT_TRUE(pyramid && !pyramid->empty());
  EXPECT_EQ(pyramid->finest()->size(), 200u) << "the held data, every row";
  for (const auto& line : lines)
    EXPECT_EQ(plotting::draw_data_of(*line)->pyramid(), pyramid)
        << line->label() << ": the items of one column share its pyramid";
  // The last series is drawn over the others, in its colour, across the plot right of the
  // legend box.
  ASSERT_TRUE(lines.back()->color);
  const ui_test::Pixel drawn{lines.back()->color->r, lines.back()->color->g,
                             lines.back()->color->b};
  const gui::Image shot = ui.screenshot();
  ui.save_screenshot("waiting_tab_of_many_series_shown");
  const auto& area = cell.layout()->plot_area;
  int left = 0, right = 0;
  const float middle = area.x0 + 0.65f * (area.x1 - area.x0);
  for (int y = static_cast<int>(area.y0); y < static_cast<int>(area.y1); ++y)
    for (int x = static_cast<int>(area.x0 + 0.3f * (area.x1 - area.x0));
         x < static_cast<int>(area.x1); ++x)
      if (ui_test::near(ui_test::pixel_at(shot, x, y), drawn, 12)) ++(x < middle ? left : right);
  EXPECT_GT(left, 20) << "the line is drawn left of the middle";
  EXPECT_GT(right, 20) << "and right of it";
  // The file of the workspace goes with it, not into the next test.
  app::new_workspace_callback();
  ui.frame(3);
}

// A cell's analysis module comes back whole: its settings with the analysed series (the second
// of two lines of one label), the results table at the station the user dragged it to, the
// docked spectrum window, and only the windows of the tab on show are shown. The selected
// book and plot tabs are the last ones again, as after any load.
TEST_F(WorkspaceUiTest, AnalysisModulesComeBackWithTheirSettingsAndWindows) {
  build_workspace();
  auto first =
      plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));  // in the book not on show
  auto shown = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(1)).at(0));
  const auto f1 = save_order().at(0);
  auto& twins = *first->plot_list()[1];
  plot_series(twins, f1, "A", plotting::SeriesType::Line, false, "twin");
  const auto second_twin = plot_series(twins, f1, "B", plotting::SeriesType::Line, false, "twin");
  plotting::PlotMenuHandler(twins).add_analysis_module("damping");
  plotting::PlotMenuHandler(twins).configure_analysis(
      {{"selected_series", plotting::SeriesRef{plotting::series_record_uid(*second_twin)}},
       {"damping_num_modes", std::int64_t{2}},
       {"start_time", 1.5},
       {"end_time", 90.0}});
  auto& rise = *shown->plot_list()[2];
  plotting::PlotMenuHandler(rise).add_analysis_module("rise_settling");
  plotting::PlotMenuHandler(rise).configure_analysis(
      {{"ner_method", std::string("NER 233")}, {"start_time", 20.0}, {"end_time", 300.0}});
  auto& fft = *shown->plot_list()[0];
  plot_series(fft, f1, "A", plotting::SeriesType::Line, false, "spectrum source");
  plotting::PlotMenuHandler(fft).add_analysis_module("fft");
  const auto settled = [&] {
    for (auto* cell : {&rise, &fft})
      if (!cell->results_table() || cell->results_table()->state().measuring) return false;
    return fft_overlay(fft) != nullptr;
  };
  ASSERT_TRUE(ui.frames_until(settled));
  // The user drags the rise table away from its corner.
  auto* table = rise.results_table();
  table->on_dragging({-120, 60});
  ui.frame();
  table->on_dragged();
  ui.frame(5);
  ASSERT_FALSE(table->state().docked);
  // The book on show and its plot tab on show.
  const auto selected = [&] {
    const auto label = [](const std::shared_ptr<gui::Item>& tab) {
      return tab ? tab->label() : std::string("(none)");
    };
    const auto book = books()->selected();
    return std::pair{label(book),
                     label(book ? plotting::find_tab_bar(*book)->selected() : nullptr)};
  };
  const Json before = describe();
  const auto selected_before = selected();
  const auto table_rect = rise.stats_overlay()->state().rect;
  const auto spectrum_rect = fft_overlay(fft)->window()->state().rect;
  const auto rows_before = rise.results_table()->shown_rows();
  ASSERT_FALSE(rows_before.empty());
  save_and_reopen(home.path() / "plan.trazzo");

  first = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
  shown = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(1)).at(0));
  auto& twins_after = *first->plot_list()[1];
  auto& rise_after = *shown->plot_list()[2];
  auto& fft_after = *shown->plot_list()[0];
  const auto restored = [&] {
    return rise_after.results_table() && !rise_after.results_table()->state().measuring &&
           fft_overlay(fft_after) && fft_after.results_table() &&
           !fft_after.results_table()->state().measuring &&
           rise_after.results_table()->shown_rows() == rows_before;
  };
  ASSERT_TRUE(ui.frames_until(restored));
  ui.frame(5);
  EXPECT_FALSE(core::workspace_state().dirty()) << "putting the windows back is no edit";
  // A docked window is placed by its cell each time it shows; where a hidden one stood is no
  // part of what comes back.
  const auto without_docked_places = [](Json workspace) {
    for (auto& book : workspace["books"])
      for (auto& plot : book["plots"])
        for (auto& cell : plot["subplots"][0]["plots"])
          for (const char* key : {"stats_overlay_pos", "fft_overlay_pos"})
            if (cell.contains(key) && cell[key].value("docked", false)) {
              cell[key].erase("x");
              cell[key].erase("y");
            }
    return workspace;
  };
  EXPECT_EQ(nlohmann::json::diff(nlohmann::json(without_docked_places(before)),
                                 nlohmann::json(without_docked_places(describe())))
                .dump(),
            "[]");
  EXPECT_EQ(selected(), selected_before);
  EXPECT_TRUE(twins_after.has_analysis_module());
  const Json& saved_config =
      before["books"][0]["plots"][0]["subplots"][0]["plots"][1]["analysis_config"];
  EXPECT_EQ(saved_config["selected_series"], nullptr);
  EXPECT_EQ(saved_config["selected_series_label"], "twin");
  EXPECT_EQ(saved_config["selected_series_occurrence"], 1);
  std::vector<std::shared_ptr<plot::PlotSeries>> twin_lines;
  for (const auto& line : twins_after.candidate_series())
    if (line->label() == "twin") twin_lines.push_back(line);
  ASSERT_EQ(twin_lines.size(), 2u);
  EXPECT_EQ(twins_after.selected_series(), twin_lines[1])
      << "the second of the two lines labelled twin";
  EXPECT_FALSE(twins_after.stats_overlay()->state().visible) << "its tab is not on show";
  EXPECT_FALSE(rise_after.results_table()->state().docked);
  const auto table_after = rise_after.stats_overlay()->state().rect;
  EXPECT_NEAR(table_after.min.x, table_rect.min.x, 1.0);
  EXPECT_NEAR(table_after.min.y, table_rect.min.y, 1.0);
  const auto spectrum_after = fft_overlay(fft_after)->window()->state().rect;
  EXPECT_NEAR(spectrum_after.min.x, spectrum_rect.min.x, 1.0);
  EXPECT_NEAR(spectrum_after.min.y, spectrum_rect.min.y, 1.0);
  EXPECT_TRUE(fft_overlay(fft_after)->state().docked);
  ui.save_screenshot("analysis_modules_reopened");
}

// The analysed series is held by its record: renamed and put first before a save, it is the
// series the saved settings name, and the reopened cell analyses it again rather than the line
// that now holds the old name.
TEST_F(WorkspaceUiTest, AnAnalysedSeriesRenamedAndMovedBeforeASaveIsAnalysedWhenReopened) {
  auto area = sidebar::selection().file_area();
  auto f1 = sidebar::open_file_row("first.csv", eager_file(500, 1.0f));
  auto widget = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
  auto& cell = *widget->plot_list()[0];
  plot_series(cell, f1, "A", plotting::SeriesType::Line, false, "twin");
  const auto analysed = plot_series(cell, f1, "B", plotting::SeriesType::Line, false, "twin");
  plotting::PlotMenuHandler(cell).add_analysis_module("rise_settling");
  plotting::PlotMenuHandler(cell).configure_analysis(
      {{"selected_series", plotting::SeriesRef{plotting::series_record_uid(*analysed)}}});
  const document::Id analysed_uid = plotting::series_record_uid(*analysed);
  commands::bus().dispatch(plotting::tab_command<plotting::RenameLineCommand>(
      widget->record_uid(), analysed_uid, "Feeder B"));
  commands::bus().dispatch(plotting::tab_command<plotting::MoveLineToEndCommand>(
      widget->record_uid(), analysed_uid, true));
  const auto measured = [&] {
    return cell.results_table() && !cell.results_table()->state().measuring;
  };
  ASSERT_TRUE(ui.frames_until(measured));
  ASSERT_EQ(cell.selected_series(), analysed);
  const Json before = describe();
  const Json& saved = before["books"][0]["plots"][0]["subplots"][0]["plots"][0]["analysis_config"];
  EXPECT_EQ(saved["selected_series_label"], "Feeder B");
  EXPECT_EQ(saved["selected_series_occurrence"], 0);
  save_and_reopen(home.path() / "renamed.trazzo");
  auto& again = *plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0];
  ASSERT_TRUE(ui.frames_until(
      [&] { return again.results_table() && !again.results_table()->state().measuring; }));
  ui.frame(3);
  const auto lines = plotting::plot_lines(again);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->label(), "Feeder B");
  EXPECT_EQ(again.selected_series(), lines[0]) << "the renamed line, first on the cell now";
  ui.save_screenshot("renamed_analysed_series_reopened");
}

// After an open, a module window shows only while its own tab is the selected tab of the
// selected book, also in a book first drawn after the load. In the fixture the first book holds
// a damping table on its first tab and has its second tab ("Currents", no windows) selected;
// the second book, on show after the load, holds a spectrum and two tables.
TEST_F(WorkspaceUiTest, ModuleWindowsShowOnlyWithTheirTabAfterAnOpen) {
  const auto path = home.path() / "earlier.trazzo";
  std::filesystem::copy_file(
      std::filesystem::path(TRAZZO_TEST_DATA_DIR) / "workspace" / "markup_bands_analysis.trazzo",
      path);
  load_workspace_file(path);
  settle();
  const auto book1 = tabs(*books()).at(0), book2 = tabs(*books()).at(1);
  const auto cell = [&](const std::shared_ptr<gui::Tab>& book, std::size_t tab, std::size_t index) {
    return plotting::subplot_of(*plot_tabs(*book).at(tab))->plot_list().at(index);
  };
  const auto damping = cell(book1, 0, 1), fft = cell(book2, 0, 0), rise = cell(book2, 0, 2);
  ASSERT_TRUE(ui.frames_until([&] {
    return damping->results_table() && fft->results_table() && fft_overlay(*fft) &&
           rise->results_table();
  }));

  // On screen: drawn in the last frame, and a table no longer laid out unseen.
  const std::vector<std::pair<std::string, std::function<bool()>>> windows = {
      {"damping table",
       [&] {
         return damping->stats_overlay()->state().visible &&
                !damping->results_table()->state().measuring;
       }},
      {"spectrum table",
       [&] {
         return fft->stats_overlay()->state().visible && !fft->results_table()->state().measuring;
       }},
      {"spectrum", [&] { return fft_overlay(*fft)->window()->state().visible; }},
      {"rise table",
       [&] {
         return rise->stats_overlay()->state().visible && !rise->results_table()->state().measuring;
       }},
  };
  const auto on_screen = [&] {
    std::set<std::string> shown;
    for (const auto& [name, visible] : windows)
      if (visible()) shown.insert(name);
    return shown;
  };
  struct Step {
    std::string name;
    std::shared_ptr<gui::Tab> click;  // none: as the load left it
    std::string selected_tab;
    std::set<std::string> shown;
  };
  const std::set<std::string> book2_windows = {"spectrum table", "spectrum", "rise table"};
  const std::vector<Step> steps = {
      {"after_open", nullptr, "Plot 1", book2_windows},
      {"book1_currents", book1, "Currents", {}},
      {"book1_plot1", plot_tabs(*book1).at(0), "Plot 1", {"damping table"}},
      {"book2_again", book2, "Plot 1", book2_windows},
      {"book1_again", book1, "Plot 1", {"damping table"}},
  };
  for (const auto& step : steps) {
    if (step.click) ui.click(*step.click);
    ui.frames_for(0.5);  // past the windows' own delayed passes
    const auto book = books()->selected();
    ASSERT_TRUE(book) << step.name;
    EXPECT_EQ(plotting::find_tab_bar(*book)->selected()->label(), step.selected_tab) << step.name;
    EXPECT_EQ(on_screen(), step.shown) << step.name;
    ui.save_screenshot("module_windows_" + step.name);
  }
}

// A copy of a plot tab brings its analysis module along, with the table at its station, shown
// for the copy on show and hidden for the tab it was copied from.
TEST_F(WorkspaceUiTest, ACopiedTabCarriesItsAnalysisModule) {
  build_workspace();
  auto book = tabs(*books()).at(1);
  auto& cell = *plotting::subplot_of(*plot_tabs(*book).at(0))->plot_list()[2];
  plotting::PlotMenuHandler(cell).add_analysis_module("rise_settling");
  ASSERT_TRUE(ui.frames_until(
      [&] { return cell.results_table() && !cell.results_table()->state().measuring; }));
  cell.results_table()->on_dragging({-100, 50});
  ui.frame();
  cell.results_table()->on_dragged();
  ui.frame(3);
  const auto station = cell.results_table()->state().anchor;
  ASSERT_TRUE(station);

  duplicate_plot(*plot_tabs(*book).at(0));
  auto& copy = *plotting::subplot_of(*plot_tabs(*book).at(1))->plot_list()[2];
  ASSERT_TRUE(ui.frames_until(
      [&] { return copy.results_table() && copy.stats_overlay()->state().visible; }));
  ui.frame(3);
  EXPECT_TRUE(copy.has_analysis_module());
  EXPECT_EQ(copy.analysis_config().get("start_time"), cell.analysis_config().get("start_time"));
  EXPECT_FALSE(copy.results_table()->state().docked);
  ASSERT_TRUE(copy.results_table()->state().anchor);
  EXPECT_NEAR(copy.results_table()->state().anchor->x, station->x, 1e-6);
  EXPECT_FALSE(cell.stats_overlay()->state().visible) << "the tab copied from is not on show";
}

// A workspace and a data file opened together (on the command line, or dropped together): the
// added file is an edit of the opened workspace, so the title carries the mark and Ctrl+N asks.
TEST_F(WorkspaceUiTest, ADataFileOpenedWithAWorkspaceMarksItUnsaved) {
  app::bind_workspace_title();
  const auto path = home.path() / "plan.trazzo";
  save_workspace_to(path);
  settle();
  core::workspace_state().reset_new();
  const auto data = home.path() / "added.csv";
  test::write_file(data, "time,V\n0,1\n1,2\n");

  loaders::load_timeseries_data({path, data});
  ASSERT_TRUE(ui.frames_until([&] {
    const auto rows = sidebar::selection().files();
    return !operation_running() && !loaders::file_queue().is_loading() &&
           std::any_of(rows.begin(), rows.end(),
                       [](const auto& row) { return row->label() == "added"; });
  }));
  join_worker();
  ui.frame(2);
  EXPECT_EQ(ui.viewport().title(), "plan* - Trazzo");
  ui.save_screenshot("workspace_with_data_file_title");

  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.press_key(GLFW_KEY_N);
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ui.frame(3);
  EXPECT_TRUE(ui.find("Save changes to \"plan\" before creating a new workspace?"));
  ui.press_key(GLFW_KEY_ESCAPE);
  ui.frame(2);
  EXPECT_TRUE(core::workspace_state().dirty());
}

TEST_F(WorkspaceUiTest, SecondSaveCopiesTheDataEntries) {
  build_workspace();
  const auto path = home.path() / "plan.trazzo";
  save_workspace_to(path);
  settle();
  test::LogCapture log("WORKSPACE_IO");
  save_workspace_to(path);
  settle();
  for (int n = 0; n < 3; ++n) {
    const std::string label = save_order().at(static_cast<std::size_t>(n))->label();
    EXPECT_THAT(log.lines(), Contains("debug Reused saved parquet for file " + std::to_string(n) +
                                      ": " + label));
  }
}

TEST_F(WorkspaceUiTest, SaveReportsCompleteOnlyAfterTheFileIsInPlace) {
  build_workspace();
  const auto path = home.path() / "plan.trazzo";
  test::LogCapture log("WORKSPACE_IO");
  save_workspace_to(path);
  settle();
  const auto lines = log.lines();
  const auto started =
      std::find(lines.begin(), lines.end(), "info Saving workspace to " + path.string());
  const auto finished = std::find(lines.begin(), lines.end(),
                                  "info Workspace saved successfully to " + path.string());
  ASSERT_NE(started, lines.end());
  ASSERT_NE(finished, lines.end());
  EXPECT_LT(started, finished);
  EXPECT_THAT(std::vector<std::string>(finished, lines.end()),
              Contains("info Workspace saved successfully"));
}

TEST_F(WorkspaceUiTest, OnlyOneSaveOrLoadRunsAtATime) {
  build_workspace();
  const auto path = home.path() / "plan.trazzo";
  test::LogCapture log("WORKSPACE_IO");
  bool first_done = false, second_done = false;
  save_workspace_to(path, [&] { first_done = true; });
  save_workspace_to(path, [&] { second_done = true; });
  settle();
  EXPECT_TRUE(first_done);
  EXPECT_FALSE(second_done);
  EXPECT_THAT(log.lines(), Contains("info Save already in progress - ignoring duplicate request"));
}

// A workspace whose file read blocks (a pipe or an unreachable share named as its data file)
// no longer holds the window open: closing asks, and Quit cancels the load and closes.
TEST_F(WorkspaceUiTest, ClosingTheWindowDuringALoadAsksThenCancelsTheLoad) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const core::ScopedOverride blocked_loader(
      core::app().services<loaders::OpenServices>().load_file,
      [released](const std::filesystem::path&, const loaders::AskTimeColumn&,
                 const loaders::TimeFallback&) -> data::LoadResult {
        released.wait();
        throw std::invalid_argument("released");
      });
  const auto source = home.path() / "blocked.csv";
  test::write_file(source, "t,v\n0,1\n");
  const auto path = home.path() / "older.trazzo";
  {
    ZipWriter zip(path);
    zip.add_deflated(std::string(manifest_entry),
                     "version: '1.0'\nworkspace:\n  files:\n  - id: file_0\n    filename: "
                     "blocked\n    is_lazy: true\n"
                     "    original_path: " +
                         source.string() + "\n  plot_books: []\n  ui_state: {}\n");
    zip.close();
  }
  load_workspace_file(path);
  ASSERT_TRUE(ui.frames_until([&] { return ui.find(outside_files_title) != nullptr; }));
  ui.frame(2);
  ui.click(*ui.find(outside_files_title)->find("Read Files"));
  ui.frame(5);
  ASSERT_TRUE(load_running());
  app::on_close_request(ui.viewport());
  ASSERT_TRUE(ui.frames_until([&] { return ui.find("Quit Trazzo") != nullptr; }));
  ui.frame(3);
  EXPECT_THAT(
      ui.find("Quit Trazzo")->find("A workspace is being loaded. Quit and cancel the load?"),
      ::testing::NotNull());
  ui.click(*ui.find("Quit Trazzo")->find("Quit"));
  ui.frame(3);
  EXPECT_TRUE(ui.viewport().closed());
  EXPECT_FALSE(ui.find(std::string(loading_title))) << "the progress window closed at once";
  release.set_value();  // the blocked read returns; its result is dropped
  EXPECT_TRUE(ui.frames_until([] { return !operation_running(); }, 5, "the cancelled load to end"));
  ui.frame(3);
  join_worker();
}

// A workspace of many books is rebuilt a slice at a time: frames are drawn meanwhile, and the
// rebuild ends at once when the load is cancelled or the window closed. A cancelled rebuild
// leaves a new workspace, not part of the loaded one.
TEST_F(WorkspaceUiTest, AWorkspaceOfManyBooksCanBeCancelledOrClosedWhileItIsRebuilt) {
  constexpr std::size_t book_count = 1000;
  // Each tab takes a moment longer, so that the rebuild spans many frames on any machine.
  const auto slow_tabs =
      core::app().events().subscribe<plotting::PlotTabCreated>([](const plotting::PlotTabCreated&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      });
  const auto path = home.path() / "many_books.trazzo";
  {
    WorkspaceSnapshot snapshot;
    for (std::size_t i = 0; i < book_count; ++i)
      snapshot.plot_books.push_back({"Book " + std::to_string(i + 1), std::nullopt, {}});
    write_workspace(snapshot, path);
  }
  struct Case {
    const char* how;
    std::function<void()> stop;
  };
  const Case cases[] = {
      {"the progress window's Cancel",
       [&] { ui.click(*ui.find(std::string(loading_title))->find("Cancel")); }},
      {"closing the window",
       [&] {
         app::on_close_request(ui.viewport());
         ASSERT_TRUE(ui.frames_until([&] { return ui.find("Quit Trazzo") != nullptr; }));
         ui.frame(2);
         ui.click(*ui.find("Quit Trazzo")->find("Quit"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    load_workspace_file(path);
    ASSERT_TRUE(ui.frames_until([&] { return tabs(*books()).size() > 1 || !load_running(); }, 30,
                                "the rebuild to begin"));
    ASSERT_TRUE(load_running()) << "the whole workspace was rebuilt in one frame";
    ASSERT_LT(tabs(*books()).size(), book_count);
    ui.frame(2);
    ASSERT_TRUE(load_running());
    c.stop();
    ASSERT_TRUE(ui.frames_until([] { return !operation_running(); }, 5, "the load to end"));
    join_worker();
    ui.frame(3);
    EXPECT_FALSE(ui.find(std::string(loading_title)));
    const auto left = tabs(*books());
    ASSERT_EQ(left.size(), 1u) << "a new workspace takes the place of the part rebuilt";
    EXPECT_EQ(left.front()->label(), "Book 1");
    EXPECT_FALSE(core::workspace_state().path()) << "the new workspace is untitled";
  }
  EXPECT_TRUE(ui.viewport().closed());
}

// One cell of thousands of series in a tab shown after the load is rebuilt a frame's worth at a
// time, the series appearing as the frames go by: meanwhile a save writes every series of the
// cell, and a close request closes the window before the rebuild has ended.
TEST_F(WorkspaceUiTest, ACellOfThousandsOfSeriesIsRebuiltBetweenFramesThatAnswer) {
  constexpr std::size_t series_count = 2000;
  auto file = sidebar::open_file_row("wide.csv", eager_file(50, 1.0f));
  {
    auto& cell = *plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0];
    for (std::size_t i = 0; i < series_count; ++i)
      plot_series(cell, file, i % 2 ? "A" : "B", plotting::SeriesType::Line, false,
                  "S" + std::to_string(i));
  }
  settle();
  const auto path = home.path() / "wide.trazzo";
  save_workspace_to(path);
  settle();
  // Each series takes a moment longer, so that the rebuild spans many frames on any machine.
  auto& decorations = core::app().services<plotting::SeriesServices>().decorate_item;
  const core::ScopedOverride slow_series(decorations);
  decorations.push_back([](plotting::PlotCell&, plot::PlotSeries&, document::Series&) {
    std::this_thread::sleep_for(std::chrono::microseconds(1500));
  });
  const auto shown_series = [&] {
    const auto book = tabs(*books());
    const auto plots =
        book.empty() ? std::vector<std::shared_ptr<gui::Tab>>{} : plot_tabs(*book[0]);
    const auto widget = plots.empty() ? nullptr : plotting::subplot_of(*plots[0]);
    return widget && widget->cells_built() ? plotting::plot_lines(*widget->plot_list()[0]).size()
                                           : std::size_t{0};
  };
  const auto cell_series_saved = [](const fs::path& file) {
    const auto loaded = read_workspace(file);
    return loaded.manifest.plot_books.at(0).plots->at(0).grid->plots.at(0).series.size();
  };
  struct Case {
    const char* what;
    std::function<void()> answer;
  };
  const Case cases[] = {
      {"a save",
       [&] {
         const auto again = home.path() / "again.trazzo";
         save_workspace_to(again);
         settle();
         EXPECT_EQ(shown_series(), series_count) << "the save finished the rebuild first";
         EXPECT_EQ(cell_series_saved(again), series_count);
         ui.frame(5);
         EXPECT_EQ(shown_series(), series_count) << "nothing was rebuilt twice";
         // The whole cell draws its last series over the others: a line of column A from
         // (0, 0) to (0.5, 1), right of the legend box.
         auto& cell =
             *plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0];
         ASSERT_TRUE(ui.frames_until(
             [&] { return !plotting::raster::LineRaster::instance().waits_for_bake(cell); }, 20,
             "the cell's image at rest"));
         ui.frame(3);
         const auto last = plotting::plot_lines(cell).back();
         ASSERT_TRUE(last->color);
         const ui_test::Pixel drawn{last->color->r, last->color->g, last->color->b};
         const gui::Image shot = ui.screenshot();
         ui.save_screenshot("cell_of_many_series_rebuilt");
         const auto& area = cell.layout()->plot_area;
         int in_colour = 0;
         for (int y = static_cast<int>(area.y0); y < static_cast<int>(area.y1); ++y)
           for (int x = static_cast<int>(area.x0 + 0.3 * (area.x1 - area.x0));
                x < static_cast<int>(area.x1); ++x)
             if (ui_test::near(ui_test::pixel_at(shot, x, y), drawn, 12)) ++in_colour;
         EXPECT_GT(in_colour, 20) << "the cell draws its last series";
       }},
      {"a close request",
       [&] {
         app::on_close_request(ui.viewport());
         ASSERT_TRUE(ui.frames_until([&] { return ui.viewport().closed(); }, 10, "the close"));
         EXPECT_LT(shown_series(), series_count) << "the window closed before the rebuild ended";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app::new_workspace_callback();
    ui.frame(3);
    load_workspace_file(path);
    ASSERT_TRUE(ui.frames_until([&] { return !operation_running() && shown_series() > 0; }, 30,
                                "the load to end and the cell to show its first series"));
    ASSERT_LT(shown_series(), series_count) << "the whole cell was rebuilt in one frame";
    const std::size_t before = shown_series();
    ui.frame(3);
    EXPECT_GT(shown_series(), before) << "the rebuild goes on between frames";
    ASSERT_LT(shown_series(), series_count);
    c.answer();
  }
  EXPECT_TRUE(ui.viewport().closed());
}

// A workspace of the older layout names data files on disk instead of holding them. Before
// any is read, one question lists them all; "Skip Them" loads the rest of the workspace.
TEST_F(WorkspaceUiTest, AWorkspaceAsksOnceBeforeReadingFilesOutsideItself) {
  const fs::path outside = home.path() / "elsewhere";
  test::write_file(outside / "feeder.csv", "t,v\n0,1\n1,2\n2,3\n");
  test::write_file(outside / "bus.csv", "t,w\n0,5\n1,6\n");
  fs::create_directories(home.path() / "shared");
  const std::string embedded_bytes = [] {
    const data::Dataset table(
        std::vector<data::Field>{{"__index__", data::make_column(std::vector<double>{0, 1})},
                                 {"X", data::make_column(std::vector<float>{4, 5})}});
    const auto bytes = encode_dataset(table);
    return std::string(bytes.begin(), bytes.end());
  }();
  const Json files = Json::array(
      {{{"id", "file_0"},
        {"filename", "embedded.csv"},
        {"parquet_path", "files/file_0.parquet"},
        {"columns", {"__index__", "X"}},
        {"rows", 2},
        {"folder", nullptr}},
       {{"id", "file_1"},
        {"filename", "report.csv"},
        {"is_lazy", true},
        {"original_path", (outside / "feeder.csv").string()}},
       {{"id", "file_2"},
        {"filename", "notes.csv"},
        {"is_lazy", true},
        {"original_path", (home.path() / "shared" / ".." / "elsewhere" / "bus.csv").string()}}});
  const auto file = home.path() / "shared" / "older.trazzo";
  write_archive(file,
                {{"version", "1.0"},
                 {"workspace",
                  {{"files", files}, {"plot_books", Json::array()}, {"ui_state", Json::object()}}}},
                {{"files/file_0.parquet", embedded_bytes}});
  const auto labels = [] {
    std::vector<std::string> out;
    for (const auto& row : save_order()) out.push_back(row->label());
    return out;
  };
  const auto restore_warning = [] {
    std::string last;
    for (const auto& toast : gui::toasts().toasts())
      if (toast->message.starts_with("Could not restore")) last = toast->message;
    return last;
  };
  struct Case {
    const char* what;
    const char* button;
    std::vector<std::string> rows;
    std::string warning;
  };
  const Case cases[] = {
      {"read", "Read Files", {"embedded.csv", "report.csv", "notes.csv"}, ""},
      {"skipped",
       "Skip Them",
       {"embedded.csv"},
       "Could not restore 2 files: report.csv (not read from " +
           fs::canonical(outside / "feeder.csv").string() + "); notes.csv (not read from " +
           fs::canonical(outside / "bus.csv").string() +
           "). Saving the workspace keeps what it holds of them."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load_workspace_file(file);
    ASSERT_TRUE(ui.frames_until([&] { return ui.find(outside_files_title) != nullptr; }));
    ui.frame(3);
    auto ask = ui.find_as<gui::Window>(outside_files_title);
    for (const fs::path& path : {outside / "feeder.csv", outside / "bus.csv"})
      EXPECT_TRUE(ask->find(fs::canonical(path).string())) << "the path as it would be read";
    EXPECT_TRUE(ui.find_as<gui::Window>(outside_files_title)->modal);
    EXPECT_TRUE(load_running()) << "nothing is read while the question stands";
    expect_dialog_shown(*ask, std::string("outside_files_") + c.what);
    ui.click(*ask->find(c.button));
    settle();
    EXPECT_FALSE(ui.find(outside_files_title));
    EXPECT_EQ(labels(), c.rows);
    EXPECT_EQ(restore_warning(), c.warning);
  }
}

// A damaged data entry costs its file only: the load names it, and the next save writes its
// bytes and record back so that nothing of it is lost.
TEST_F(WorkspaceUiTest, ADamagedEntryIsNamedAndTheNextSaveKeepsIt) {
  build_workspace();
  const auto first = home.path() / "first.trazzo";
  save_workspace_to(first);
  settle();
  {
    std::string bytes = test::read_file(first);
    const auto at = bytes.find("PAR1");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 40] = static_cast<char>(bytes[at + 40] ^ 0x5a);
    test::write_file(first, bytes);
  }
  const std::string damaged_label = save_order().at(0)->label();  // its entry comes first
  const ZipReader damaged(first);
  ASSERT_TRUE(damaged.entry("files/file_0.parquet"));
  gui::toasts().dismiss_all();
  load_workspace_file(first);
  settle();
  std::vector<std::string> rows;
  for (const auto& row : save_order()) rows.push_back(row->label());
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), damaged_label), 0);
  std::string warning;
  for (const auto& toast : gui::toasts().toasts())
    if (toast->message.starts_with("Could not restore")) warning = toast->message;
  EXPECT_EQ(warning,
            "Could not restore 1 file: " + damaged_label +
                " (entry files/file_0.parquet fails its checksum). Saving the workspace keeps "
                "what it holds of them.");
  ui.frame(3);
  ui.save_screenshot("damaged_entry_toast");

  const auto second = home.path() / "second.trazzo";
  save_workspace_to(second);
  settle();
  const ZipReader saved(second);
  const auto kept = saved.entry("files/file_2.parquet");
  ASSERT_TRUE(kept) << "the damaged file comes after the two that loaded";
  const auto was = damaged.entry("files/file_0.parquet");
  EXPECT_EQ(kept->crc, was->crc);
  EXPECT_EQ(kept->size, was->size);
  // The damaged file's series stay in their cells, naming its kept record.
  const auto series_of = [](const fs::path& path, const std::string& id) {
    std::vector<std::string> out;
    for (const auto& book : read_workspace(path).manifest.plot_books)
      for (const auto& plot : book.plots ? *book.plots : std::vector<document::Tab>{})
        for (const auto& cell : plot.grid ? plot.grid->plots : std::vector<document::Cell>{})
          for (const auto& series : cell.series)
            if (series.file_id == id)
              out.push_back(plot.name + " " + std::to_string(cell.index) + " " + series.label);
    return out;
  };
  const auto damaged_series = series_of(first, "file_0");
  EXPECT_FALSE(damaged_series.empty());
  EXPECT_EQ(series_of(second, "file_2"), damaged_series);
  gui::toasts().dismiss_all();
  load_workspace_file(second);
  settle();
  warning.clear();
  for (const auto& toast : gui::toasts().toasts())
    if (toast->message.starts_with("Could not restore")) warning = toast->message;
  EXPECT_NE(warning.find(damaged_label + " (entry files/file_2.parquet fails its checksum)"),
            std::string::npos)
      << warning;
}

// The series plotted from a file that the load did not read stay in their cell through the next
// save, naming that file's record there, so that a later load that reads the file plots them.
TEST_F(WorkspaceUiTest, SeriesOfAFileTheLoadDidNotReadAreKeptByTheNextSave) {
  const fs::path outside = home.path() / "elsewhere";
  test::write_file(outside / "feeder.csv", "t,v\n0,1\n1,2\n2,3\n");
  const std::string embedded_bytes = [] {
    const data::Dataset table(
        std::vector<data::Field>{{"__index__", data::make_column(std::vector<double>{0, 1})},
                                 {"X", data::make_column(std::vector<float>{4, 5})}});
    const auto bytes = encode_dataset(table);
    return std::string(bytes.begin(), bytes.end());
  }();
  const Json files = Json::array({{{"id", "file_0"},
                                   {"filename", "report.csv"},
                                   {"is_lazy", true},
                                   {"original_path", (outside / "feeder.csv").string()}},
                                  {{"id", "file_1"},
                                   {"filename", "embedded.csv"},
                                   {"parquet_path", "files/file_0.parquet"},
                                   {"columns", {"__index__", "X"}},
                                   {"rows", 2}}});
  const auto series = [](const char* label, const char* column, const char* file) {
    return Json{{"label", label}, {"column", column}, {"display_name", label}, {"file_id", file}};
  };
  const Json cell = {{"index", 1},
                     {"series", Json::array({series("Feeder V", "v", "file_0"),
                                             series("Embedded X", "X", "file_1")})}};
  const Json plot = {
      {"name", "Plot 1"},
      {"subplots", Json::array({{{"rows", 2}, {"cols", 1}, {"plots", Json::array({cell})}}})}};
  const auto file = home.path() / "older.trazzo";
  write_archive(
      file,
      {{"version", "1.0"},
       {"workspace",
        {{"files", files},
         {"plot_books", Json::array({{{"name", "Book"}, {"plots", Json::array({plot})}}})},
         {"ui_state", Json::object()}}}},
      {{"files/file_0.parquet", embedded_bytes}});
  const auto load_answering = [&](const fs::path& path, const char* button) {
    load_workspace_file(path);
    ASSERT_TRUE(ui.frames_until([&] { return ui.find(outside_files_title) != nullptr; }));
    ui.frame(3);
    ui.click(*ui.find_as<gui::Window>(outside_files_title)->find(button));
    settle();
  };
  const auto plotted = [&] {
    std::vector<std::pair<std::string, std::size_t>> out;
    const auto widget = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
    for (const auto& item : plotting::plot_lines(*widget->plot_list().at(1)))
      out.emplace_back(item->label(), plotting::draw_data_of(*item)->normal_series()->size());
    return out;
  };
  using Plotted = std::vector<std::pair<std::string, std::size_t>>;

  load_answering(file, "Skip Them");
  EXPECT_EQ(plotted(), (Plotted{{"Embedded X", 2}}));
  const auto again = home.path() / "again.trazzo";
  save_workspace_to(again);
  settle();
  const LoadedWorkspace saved = read_workspace(again);
  ASSERT_EQ(saved.manifest.files.size(), 2u);
  EXPECT_EQ(saved.manifest.files[1].filename, "report.csv") << "kept after the file that loaded";
  const auto& cells = saved.manifest.plot_books.at(0).plots->at(0).grid->plots;
  const auto second_cell = std::find_if(cells.begin(), cells.end(),
                                        [](const document::Cell& c) { return c.index == 1; });
  ASSERT_NE(second_cell, cells.end());
  std::vector<std::pair<std::string, std::string>> written;
  for (const document::Series& s : second_cell->series)
    written.emplace_back(s.label, s.file_id.value_or("none"));
  EXPECT_EQ(written, (std::vector<std::pair<std::string, std::string>>{{"Feeder V", "file_1"},
                                                                       {"Embedded X", "file_0"}}))
      << "each at its place";

  load_answering(again, "Read Files");
  EXPECT_EQ(plotted(), (Plotted{{"Feeder V", 3}, {"Embedded X", 2}}));
}

TEST_F(WorkspaceUiTest, AFileThatIsNoWorkspaceLeavesTheOpenOneAsItWas) {
  build_workspace();
  const Json before = describe();
  const auto bad = home.path() / "notes.trazzo";
  test::write_file(bad, "just some text");
  load_workspace_file(bad);
  settle();
  EXPECT_EQ(describe().dump(), before.dump());
  EXPECT_FALSE(ui.find(std::string(loading_title)));
}

TEST_F(WorkspaceUiTest, TabsKeepTheirTemplateAndModifiedMarkThroughSaveOpenAndCopies) {
  build_workspace();
  const auto template_of = [&](const gui::Tab& plot_tab) {
    return app::template_tab_of(*plotting::subplot_of(plot_tab));
  };
  const auto use_template = [&](const gui::Tab& plot_tab, const std::string& stem, int rows,
                                bool dirty) {
    templates::Template t(stem);
    t.grid = {rows, 1};
    t.description = "for " + plot_tab.label();
    const std::string path = templates::template_manager().save_template(t, stem + ".yaml");
    auto tab = template_of(plot_tab);
    templates::load_template_from_file(*tab, path);
    templates::set_template_file(*tab, stem, path);
    if (dirty) templates::mark_template_dirty(*tab);
    return path;
  };
  auto first = plot_tabs(*tabs(*books()).at(0)).at(0);
  auto second = plot_tabs(*tabs(*books()).at(0)).at(1);
  const std::string kept = use_template(*first, "Layout", 2, true);
  const std::string gone = use_template(*second, "Gone", 3, false);
  ui.frame(2);
  ASSERT_EQ(template_of(*first)->state.shown_text, "Layout *");
  const auto as_dict = [](const templates::TemplateTab& tab) {
    return templates::TemplateManager::template_to_dict(*tab.current_template).dump();
  };
  const std::string layout_dict = as_dict(*template_of(*first));

  duplicate_plot(*first);
  ui.frame(2);
  auto copy = template_of(*plot_tabs(*tabs(*books()).at(0)).back());
  ASSERT_TRUE(copy && copy->current_template);
  EXPECT_EQ(as_dict(*copy), layout_dict);
  EXPECT_EQ(copy->state.current_template_name, "Layout");
  EXPECT_EQ(copy->state.current_template_path, kept);
  EXPECT_TRUE(copy->state.is_dirty);
  EXPECT_EQ(copy->state.shown_text, "Layout *");
  plotting::close_tab(*plot_tabs(*tabs(*books()).at(0)).back());

  const auto path = home.path() / "plan.trazzo";
  save_workspace_to(path);
  settle();
  std::filesystem::remove(gone);
  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();

  auto loaded = template_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
  ASSERT_TRUE(loaded && loaded->current_template);
  EXPECT_EQ(as_dict(*loaded), layout_dict);
  EXPECT_EQ(loaded->state.current_template_path, kept);
  EXPECT_TRUE(loaded->state.is_dirty) << "the saved mark stands over what the rebuild marked";
  EXPECT_EQ(loaded->state.shown_text, "Layout *");
  auto moved_away = template_of(*plot_tabs(*tabs(*books()).at(0)).at(1));
  ASSERT_TRUE(moved_away && moved_away->current_template);
  EXPECT_EQ(moved_away->current_template->name, "Gone");
  EXPECT_EQ(moved_away->state.current_template_name, "Gone");
  EXPECT_EQ(moved_away->state.current_template_path, std::nullopt)
      << "a template file that has gone";
  EXPECT_FALSE(moved_away->state.is_dirty);
  EXPECT_EQ(moved_away->state.shown_text, "Gone");
  auto untouched = template_of(*plot_tabs(*tabs(*books()).at(1)).at(0));
  EXPECT_FALSE(untouched->current_template);
  EXPECT_EQ(untouched->state.current_template_name, std::nullopt);
}

// A template command and its undo leave the workspace to save as it did before: a template that
// reshapes the grid, retitles and relabels the cells, moves an axis end and redraws every series
// (type, axis, factors, with their bands), and one that clears such a template.
TEST_F(WorkspaceUiTest, ATemplateCommandUndoneSavesTheWorkspaceAsBefore) {
  build_workspace();
  templates::Template t("Feeders");
  t.grid = {3, 1};
  templates::SubplotConfig top, middle;
  top.position = {0, 0};
  top.title = "Feeders";
  top.y_axis.label = "kV";
  top.y_axis.min = -5.0;
  top.y_axis.lock_min = true;
  top.scatter_series = {"*"};
  top.y2_series = {"A"};
  top.transformations = {{"*", "multiply_y", 3.0}};
  middle.position = {1, 0};
  middle.title = "Buses";
  middle.stairs_series = {"*"};
  t.subplots = {top, middle};
  const std::string path = templates::template_manager().save_template(t, "Feeders.yaml");
  const auto first = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
  auto& model = plotting::live_document();
  const auto run = [&](std::shared_ptr<commands::Command> command) {
    command->history_tab = first->record_uid();
    commands::bus().dispatch(command);
    settle();
  };
  const auto apply = [&] {
    return std::make_shared<templates::ApplyTemplateCommand>(model, first->record_uid(), path);
  };
  const auto clear = [&] {
    return std::make_shared<templates::ClearTemplateCommand>(model, first->record_uid());
  };
  const struct {
    const char* what;
    std::function<std::shared_ptr<commands::Command>()> before;  // run first, and kept
    std::function<std::shared_ptr<commands::Command>()> command;
    std::size_t bands_shown;  // on the first cell's series after the undo
  } cases[] = {
      {"apply", nullptr, apply, 2},
      {"clear", apply, clear, 0},  // the kept apply draws the banded series as scatter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) run(c.before());
    const auto before = home.path() / (std::string(c.what) + "_before.trazzo");
    save_workspace_to(before);
    settle();
    run(c.command());
    ASSERT_TRUE(commands::bus().undo(first->record_uid()));
    settle();
    const auto after = home.path() / (std::string(c.what) + "_after.trazzo");
    save_workspace_to(after);
    settle();
    EXPECT_EQ(manifest_of(after), manifest_of(before));
    std::size_t shown = 0;
    for (const auto& line : plotting::plot_lines(*first->plot_list()[0]))
      shown += plotting::confidence_bands_of(*line).size();
    EXPECT_EQ(shown, c.bands_shown);
  }
}

// A workspace from someone else names template files: only the user's own template folder
// counts, and Save in the template editor never writes over a file it did not create.
TEST_F(WorkspaceUiTest, ATemplatePathFromAWorkspaceMayOnlyNameAFileInTheTemplateFolder) {
  const fs::path folder = templates::template_manager().template_dir();
  const fs::path outside = home.path() / "notes" / "victim.yaml";
  const std::string victim_text = "not a template of yours\n";
  test::write_file(outside, victim_text);
  fs::create_directories(folder);
  const fs::path link = folder / "link.yaml";
  fs::remove(link);
  fs::create_symlink(outside, link);
  const auto cancel_dialogs = std::make_shared<CancellingDialog>();
  const core::ScopedOverride<app::ShellServices> shell(
      core::app().services<app::ShellServices>(),
      app::ShellServices{.file_dialog = cancel_dialogs});
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"a file outside the folder", outside.string()},
      {"a way out of the folder", (folder / fs::relative(outside, folder)).string()},
      {"a link in the folder to a file outside", link.string()},
      {"a relative path", "victim.yaml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::LogCapture log("WORKSPACE_IO");
    const auto file = home.path() / "shared.trazzo";
    write_archive(file, manifest_with_template("Victim", c.path), {});
    load_workspace_file(file);
    settle();
    auto tab = app::template_tab_of(*plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0)));
    ASSERT_TRUE(tab && tab->current_template);
    EXPECT_EQ(tab->state.current_template_name, "Victim");
    EXPECT_EQ(tab->state.current_template_path, std::nullopt);
    auto editor = templates::show_template_editor(tab);
    ui.frame(3);
    ui.click(*ui.find("Template Editor")->find("Save"));
    ui.frame(3);
    EXPECT_FALSE(ui.find("Overwrite Template?"));
    EXPECT_EQ(test::read_file(outside), victim_text) << "Save asked for a file instead";
    EXPECT_TRUE(fs::is_symlink(link));
    editor->on_cancel();
    ui.frame(2);
  }
}

// A tab's template file in the user's templates folder keeps its path through a save, a
// reopen and the next save, on the tab shown and on one never shown since the open.
TEST_F(WorkspaceUiTest, ATemplatePathInTheTemplatesFolderSurvivesReopenAndSave) {
  templates::Template mine("Mine");
  mine.grid = {2, 1};
  const fs::path path = templates::template_manager().save_template(mine, "Mine.yaml");
  const auto first = home.path() / "first.trazzo";
  Json manifest = manifest_with_template("Mine", path.string());
  auto& plots = manifest["workspace"]["plot_books"][0]["plots"];
  plots.push_back(plots[0]);
  plots[1]["name"] = "Plot 2";
  write_archive(first, manifest, {});
  const auto saved_path = [&](const fs::path& file) {
    const Json saved = core::yaml_load(manifest_of(file));
    std::vector<Json> paths;
    for (const auto& plot : saved["workspace"]["plot_books"][0]["plots"])
      paths.push_back(plot["template"]["state"]["path"]);
    return paths;
  };
  fs::path from = first;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    load_workspace_file(from);
    settle();
    const auto to = home.path() / ("saved" + std::to_string(round) + ".trazzo");
    save_workspace_to(to);
    settle();
    EXPECT_EQ(saved_path(to), (std::vector<Json>{path.string(), path.string()}));
    app::new_workspace_callback();
    ui.frame(3);
    from = to;
  }
}

TEST_F(WorkspaceUiTest, SaveAsksBeforeReplacingATemplateFileAWorkspaceNamedAndNeverMovesIt) {
  const fs::path folder = templates::template_manager().template_dir();
  templates::Template mine("Mine");
  mine.grid = {3, 1};
  const fs::path path = templates::template_manager().save_template(mine, "Mine.yaml");
  const std::string my_text = test::read_file(path);
  const auto file = home.path() / "shared.trazzo";
  write_archive(file, manifest_with_template("Mine", path.string()), {});
  load_workspace_file(file);
  settle();
  auto tab = app::template_tab_of(*plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0)));
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->state.current_template_path, path.string()) << "a file in the folder is kept";

  auto editor = templates::show_template_editor(tab);
  ui.frame(3);
  const auto save = [&] {
    ui.click(*ui.find("Template Editor")->find("Save"));
    ui.frame(3);
  };
  save();
  auto ask = ui.find_as<gui::Window>("Overwrite Template?");
  ASSERT_TRUE(ask) << "the same name: replacing the file is asked first";
  ASSERT_TRUE(ask->find("'Mine' already exists. Overwrite?"));
  expect_dialog_shown(*ask, "overwrite_workspace_template");
  ui.click(*ask->find("Cancel"));
  ui.frame(3);
  EXPECT_EQ(test::read_file(path), my_text);

  editor->working().name = "Other";
  save();
  EXPECT_FALSE(ui.find("Overwrite Template?")) << "no file of the new name: nothing to ask";
  EXPECT_EQ(test::read_file(path), my_text) << "the file the workspace named is not moved";
  const fs::path other = folder / "Other.yaml";
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(tab->state.current_template_path, other.string());
  EXPECT_FALSE(tab->state.path_from_workspace);

  editor->working().name = "Other";
  save();
  EXPECT_FALSE(ui.find("Overwrite Template?")) << "a file this save wrote is its own to rewrite";
  editor->working().name = "Mine";
  save();
  ask = ui.find_as<gui::Window>("Overwrite Template?");
  ASSERT_TRUE(ask) << "a rename onto the user's file still asks";
  ui.click(*ask->find("Cancel"));
  ui.frame(3);
  EXPECT_EQ(test::read_file(path), my_text);
  EXPECT_TRUE(fs::exists(other));
  editor->on_cancel();
  ui.frame(2);
}

TEST_F(WorkspaceUiTest, ABrokenTemplateBlockCostsTheTabOnlyWhatIsBroken) {
  auto widget = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
  auto tab = app::template_tab_of(*widget);
  const Json good = {
      {"name", "Saved"}, {"grid", {{"rows", 1}, {"cols", 1}}}, {"subplots", Json::array()}};
  struct Case {
    const char* what;
    Json block;
    std::optional<std::string> template_name;  // none: no template set
    std::optional<std::string> state_name;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"null block", nullptr, std::nullopt, std::nullopt, false},
      {"data not a mapping", {{"data", "text"}}, std::nullopt, std::nullopt, false},
      {"no state", {{"data", good}}, "Saved", std::nullopt, false},
      {"state as text", {{"data", good}, {"state", "broken"}}, "Saved", std::nullopt, true},
      {"data without subplots",
       {{"data", {{"name", "x"}}}, {"state", {{"name", "Kept"}}}},
       "Error Template",
       "Kept",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tab->current_template.reset();
    tab->state = {};
    test::LogCapture log("WORKSPACE_IO");
    document::Tab plot;
    plot.template_block = c.block;
    plotting::rebuild_tab_template(*widget, plot);
    EXPECT_EQ(tab->current_template ? std::optional(tab->current_template->name) : std::nullopt,
              c.template_name);
    EXPECT_EQ(tab->state.current_template_name, c.state_name);
    EXPECT_EQ(!log.lines().empty(), c.warned);
  }
  // A block that is no mapping costs the tab its template: the one it has stays, with a warning.
  tab->current_template.reset();
  tab->state = {};
  test::LogCapture log("WORKSPACE_IO");
  document::Tab not_a_mapping;
  not_a_mapping.template_block = Json::array();
  EXPECT_FALSE(plotting::rebuild_tab_template(*widget, not_a_mapping));
  EXPECT_FALSE(tab->current_template);
  EXPECT_EQ(log.lines().size(), 1u);
}

// A workspace whose records hold values that cannot be read opens with everything else: a cell
// loses only its legend or Y range, a tab only its template, a cell record that names no cell
// of the grid only itself, and markup and bands that cannot be shown stay in their cell's record.
// The user is told what could not be read and what is not shown; the next save writes back
// every record it did not show, and a tab's template is not marked modified by the load.
TEST_F(WorkspaceUiTest, AFlawedWorkspaceOpensWithItsGoodPartsAndTheNextSaveKeepsItsRecords) {
  const std::string embedded_bytes = [] {
    std::vector<double> t(50);
    std::vector<float> v(50);
    for (std::size_t i = 0; i < t.size(); ++i) {
      t[i] = static_cast<double>(i);
      v[i] = static_cast<float>(i % 10);
    }
    const data::Dataset table(
        std::vector<data::Field>{{"__index__", data::make_column(t)}, {"V", data::make_column(v)}});
    const auto bytes = encode_dataset(table);
    return std::string(bytes.begin(), bytes.end());
  }();
  const Json files = Json::array({{{"id", "file_0"},
                                   {"filename", "feeder.csv"},
                                   {"parquet_path", "files/file_0.parquet"},
                                   {"columns", {"__index__", "V"}},
                                   {"rows", 50}}});
  const Json markup = Json::array({{{"type", "VerticalLineAnnotation"}, {"x_position", 10.0}},
                                   {{"type", "HorizontalLineAnnotation"}, {"y_position", "abc"}},
                                   "not a mapping",
                                   {{"type", "VerticalLineAnnotation"}, {"x_position", 30.0}}});
  const Json bands = Json::array({{{"base_series_label", "V"}, {"percentage", "ten"}},
                                  {{"base_series_label", "Gone"}, {"percentage", 20.0}},
                                  {{"base_series_label", "V"}, {"percentage", 5.0}}});
  const Json flawed_cell = {
      {"index", 0},
      {"series",
       Json::array(
           {{{"label", "V"}, {"column", "V"}, {"display_name", "V"}, {"file_id", "file_0"}}})},
      {"confidence_bands", bands},
      {"axis_limits", {{"x_min", 5.0}, {"x_max", 40.0}, {"y_min", -1.0}}},
      {"title", "Voltages"},
      {"legend", {{"horizontal", true}, {"visible", true}}},
      {"annotations", markup}};
  const Json wrapping_cell = {{"index", 4294967296LL}, {"title", "Wrapped"}};
  const auto plot = [](const char* name, const Json& cells, int rows) {
    return Json{{"name", name},
                {"subplots", Json::array({{{"rows", rows}, {"cols", 1}, {"plots", cells}}})}};
  };
  Json bad_template = plot("Bad template", Json::array({{{"index", 0}, {"title", "Kept"}}}), 1);
  bad_template["template"] = Json::array({1, 2});
  const Json books_json = Json::array(
      {{{"name", "Book 1"},
        {"plots", Json::array({plot("Flawed", Json::array({flawed_cell, wrapping_cell}), 2),
                               bad_template})}}});
  const auto path = home.path() / "flawed.trazzo";
  write_archive(
      path,
      {{"version", "1.0"},
       {"workspace", {{"files", files}, {"plot_books", books_json}, {"ui_state", Json::object()}}}},
      {{"files/file_0.parquet", embedded_bytes}});
  gui::toasts().dismiss_all();
  load_workspace_file(path);
  settle();

  const auto book = tabs(*books()).at(0);
  const auto shown = plot_tabs(*book);
  ASSERT_EQ(shown.size(), 2u) << "a bad template costs the template, not the tab";
  EXPECT_EQ(shown[1]->label(), "Bad template");
  plotting::find_tab_bar(*book)->select(*shown[0]);
  ui.frame(30);
  settle();
  const auto widget = plotting::subplot_of(*shown[0]);
  auto& cell = *widget->plot_list().at(0);
  EXPECT_EQ(cell.title(), "Voltages") << "cell 0's title is not overwritten";
  EXPECT_EQ(cell.axis(plot::AxisSlot::X1).min(), 0.0) << "the X axis is fitted to the data";
  ASSERT_EQ(plotting::plot_lines(cell).size(), 1u);
  EXPECT_EQ(plotting::markup_items<plotting::VerticalLineAnnotation>(cell).size(), 2u);
  const auto drawn_bands = plotting::confidence_bands_of(*plotting::plot_lines(cell).at(0));
  ASSERT_EQ(drawn_bands.size(), 1u);
  EXPECT_EQ(plotting::band_params(*plotting::band_record(*drawn_bands[0])).percentage, 5.0);
  EXPECT_EQ(plotting::subplot_of(*shown[1])->plot_list().at(0)->title(), "Kept");
  EXPECT_FALSE(app::template_tab_of(*widget)->state.is_dirty)
      << app::template_tab_of(*widget)->state.shown_text;
  EXPECT_EQ(app::template_tab_of(*widget)->state.shown_text, "New");

  std::string all;
  for (const auto& toast : gui::toasts().toasts()) all += toast->message + "\n";
  for (const char* part :
       {"cell 1 of tab \"Flawed\" in book \"Book 1\": legend.location is missing",
        "axis_limits.y_max is missing", "index 4294967296 names no cell of the grid",
        "template must be a mapping", "Some records of tab \"Flawed\" could not be shown",
        "annotation 2 (could not convert y_position to float",
        "annotation 3 (an annotation record must be a mapping)",
        "confidence band 1 (percentage must be a number)",
        "confidence band 2 (its series 'Gone' is not in the cell)"})
    EXPECT_NE(all.find(part), std::string::npos) << part << " in " << all;
  EXPECT_EQ(all.find("could not be restored"), std::string::npos) << all;
  // The warnings stand in the window, the file name whole on its line.
  const auto warnings = [] {
    std::vector<std::shared_ptr<gui::Toast>> out;
    for (const auto& toast : gui::toasts().toasts())
      if (toast->message.starts_with("Some ")) out.push_back(toast);
    return out;
  };
  ASSERT_EQ(warnings().size(), 2u) << "what could not be read, and what is not shown";
  // The harness draws frames without the program's start, which puts the toasts in the window,
  // and without its frame hooks, which move them.
  gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  const core::AtExit detached([] { gui::toasts().detach(); });
  ASSERT_TRUE(ui.frames_until(
      [&] {
        gui::toasts().tick();
        for (const auto& toast : warnings())
          if (toast->state != gui::ToastState::shown) return false;
        return true;
      },
      10, "the warnings to be shown"));
  ui.save_screenshot("flawed_workspace_opened");
  const gui::Image shot = ui.screenshot();
  for (const auto& toast : warnings()) {
    const gui::Rect r = toast->window->state().rect;
    EXPECT_GE(r.min.x, 0);
    EXPECT_LE(r.max.x, static_cast<float>(shot.width));
    EXPECT_LE(r.max.y, static_cast<float>(shot.height));
  }

  const auto saved = home.path() / "saved.trazzo";
  save_workspace_to(saved);
  settle();
  const Json again = core::yaml_load(manifest_of(saved));
  const Json& plots = again["workspace"]["plot_books"][0]["plots"];
  ASSERT_EQ(plots.size(), 2u);
  EXPECT_EQ(plots[1]["name"], "Bad template");
  const Json& first = plots[0]["subplots"][0]["plots"][0];
  EXPECT_EQ(first["title"], "Voltages");
  ASSERT_EQ(first["annotations"].size(), 4u);
  EXPECT_EQ(first["annotations"][1], markup[1]);
  EXPECT_EQ(first["annotations"][2], markup[2]);
  EXPECT_EQ(first["annotations"][3]["x_position"], 30.0);
  ASSERT_EQ(first["confidence_bands"].size(), 3u);
  EXPECT_EQ(first["confidence_bands"][0], bands[0]);
  EXPECT_EQ(first["confidence_bands"][1], bands[1]);
  EXPECT_EQ(first["confidence_bands"][2]["percentage"], 5.0);
  EXPECT_TRUE(first["legend"].contains("location")) << "the cell's legend as it now stands";
}

// An analysis setting the module cannot use costs the module that setting only: the module
// computes with the rest and the key's default, and the load's warning names each such setting
// with its cell.
TEST_F(WorkspaceUiTest, AFlawedAnalysisSettingCostsOnlyItselfAndIsNamed) {
  const std::string embedded_bytes = [] {
    std::vector<double> t;
    std::vector<float> v;
    for (int i = 0; i <= 500; ++i) {
      t.push_back(i * 0.01);
      v.push_back(
          static_cast<float>(t.back() < 1.0 ? 0.0 : 1.0 - std::exp(-5.0 * (t.back() - 1.0))));
    }
    const data::Dataset table(
        std::vector<data::Field>{{"__index__", data::make_column(t)}, {"V", data::make_column(v)}});
    const auto bytes = encode_dataset(table);
    return std::string(bytes.begin(), bytes.end());
  }();
  const Json files = Json::array({{{"id", "file_0"},
                                   {"filename", "step.csv"},
                                   {"parquet_path", "files/file_0.parquet"},
                                   {"columns", {"__index__", "V"}},
                                   {"rows", 501}}});
  const Json cell = {
      {"index", 0},
      {"series",
       Json::array(
           {{{"label", "V"}, {"column", "V"}, {"display_name", "V"}, {"file_id", "file_0"}}})},
      {"axis_limits", {{"x_min", 0.0}, {"x_max", 5.0}, {"y_min", -0.1}, {"y_max", 1.1}}},
      {"analysis_config",
       {{"module_active", true},
        {"module_type", "fit"},
        {"start_time", "soon"},
        {"end_time", 4.5},
        {"ner_method", 42},
        {"use_mean_window", true},
        {"damping_min_freq", "low"},
        {"selected_series_label", "V"}}},
      {"stats_overlay_pos", {{"visible", true}}}};
  const Json plot = {{"name", "Grid"},
                     {"subplots", Json::array({{{"rows", 1}, {"cols", 1}, {"plots", {cell}}}})}};
  const auto path = home.path() / "flawed module.trazzo";
  write_archive(path,
                {{"version", "1.0"},
                 {"workspace",
                  {{"files", files},
                   {"plot_books", Json::array({{{"name", "Study"}, {"plots", {plot}}}})},
                   {"ui_state", Json::object()}}}},
                {{"files/file_0.parquet", embedded_bytes}});
  gui::toasts().dismiss_all();
  load_workspace_file(path);
  settle();

  std::string all;
  for (const auto& toast : gui::toasts().toasts()) all += toast->message + "\n";
  for (const char* part : {"cell 1 of tab \"Grid\" in book \"Study\": analysis module_type must be "
                           "\"rise_settling\", \"fft\" or \"damping\"",
                           "analysis start_time must be a number",
                           "analysis ner_method must be \"NER 234+\" or \"NER 233\"",
                           "analysis damping_min_freq must be a number"})
    EXPECT_NE(all.find(part), std::string::npos) << part << " in " << all;
  // The module computes with the rest: the window from 0 s, its default start, to 4.5 s.
  auto& analysed = *plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0];
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return analysed.results_table() && !analysed.results_table()->state().measuring &&
               !analysed.results_table()->shown_rows().empty() &&
               analysed.results_table()->shown_rows()[0][0] != "Status";
      },
      10, "the module's results"));
  std::vector<std::string> labels;
  for (const auto& row : analysed.results_table()->shown_rows()) labels.push_back(row.at(0));
  EXPECT_EQ(labels, (std::vector<std::string>{"Sustained Mean", "Rise Time", "Settling Time"}));
  EXPECT_EQ(analysed.results_table()->headers(), (std::vector<std::string>{"NER 234+", "Value"}));
  EXPECT_EQ(analysed.analysis_config().get("start_time"), plotting::AnalysisValue{0.0});
  EXPECT_EQ(analysed.analysis_config().get("damping_min_freq"), plotting::AnalysisValue{0.1});
  EXPECT_EQ(plotting::reference_lines(analysed).size(), 3u)
      << "rise markers, start line and settling band, each with its legend entry";
  gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  const core::AtExit detached([] { gui::toasts().detach(); });
  ASSERT_TRUE(ui.frames_until(
      [&] {
        gui::toasts().tick();
        for (const auto& toast : gui::toasts().toasts())
          if (toast->message.starts_with("Some ") && toast->state != gui::ToastState::shown)
            return false;
        return true;
      },
      10, "the warning to be shown"));
  ui.save_screenshot("flawed_module_setting_opened");
  // Without the toasts, the results table in its corner of the cell.
  gui::toasts().dismiss_all();
  ASSERT_TRUE(ui.frames_until(
      [&] {
        gui::toasts().tick();
        return gui::toasts().toasts().empty() && analysed.stats_overlay()->state().visible;
      },
      10, "the toasts to go and the results table to show"));
  ui.save_screenshot("flawed_module_setting_results");
}

// Series records whose file or column is not in the workspace cannot be shown: the load names
// each in its warning, the cell shows the others, and the next save writes them back as read at
// their places. The series of a file whose entry is missing go with that file's kept record.
TEST_F(WorkspaceUiTest, SeriesThatCannotBeShownAreNamedAndTheNextSaveWritesThemBackAsRead) {
  const std::string embedded_bytes = [] {
    const data::Dataset table(
        std::vector<data::Field>{{"__index__", data::make_column(std::vector<double>{0, 1, 2})},
                                 {"V", data::make_column(std::vector<float>{4, 5, 6})}});
    const auto bytes = encode_dataset(table);
    return std::string(bytes.begin(), bytes.end());
  }();
  const auto file = [](int n) {
    return Json{{"id", "file_" + std::to_string(n)},
                {"filename", "feeder " + std::to_string(n) + ".csv"},
                {"parquet_path", "files/file_" + std::to_string(n) + ".parquet"},
                {"columns", {"__index__", "V"}},
                {"rows", 3}};
  };
  const auto series = [](const char* label, const Json& file_id, const char* column = "V") {
    return Json{
        {"label", label}, {"column", column}, {"display_name", label}, {"file_id", file_id}};
  };
  const Json records = Json::array({
      series("Shown", "file_0"),
      series("No such file", "file_9"),
      series("Null file", nullptr),
      series("Number", 0),
      series("List", Json::array({"file_0"})),
      series("Mapping", {{"id", "file_0"}}),
      series("No such column", "file_0", "W"),
      series("Entry missing", "file_1"),
      series("Shown too", "file_2"),
      "not a mapping",
  });
  const Json cell = {{"index", 0}, {"series", records}};
  const Json plot = {
      {"name", "Kept"},
      {"subplots", Json::array({{{"rows", 1}, {"cols", 1}, {"plots", Json::array({cell})}}})}};
  const auto path = home.path() / "unresolved.trazzo";
  write_archive(
      path,
      {{"version", "1.0"},
       {"workspace",
        {{"files", Json::array({file(0), file(1), file(2)})},
         {"plot_books", Json::array({{{"name", "Book"}, {"plots", Json::array({plot})}}})},
         {"ui_state", Json::object()}}}},
      {{"files/file_0.parquet", embedded_bytes}, {"files/file_2.parquet", embedded_bytes}});
  gui::toasts().dismiss_all();
  test::LogCapture template_log("TEMPLATE");
  load_workspace_file(path);
  settle();
  const auto shown = plot_tabs(*tabs(*books()).at(0));
  ASSERT_EQ(shown.size(), 1u);
  const auto widget = plotting::subplot_of(*shown[0]);
  std::vector<std::string> drawn;
  for (const auto& item : plotting::plot_lines(*widget->plot_list().at(0)))
    drawn.push_back(item->label());
  EXPECT_EQ(drawn, (std::vector<std::string>{"Shown", "Shown too"}));
  for (const auto& line : template_log.lines())
    EXPECT_EQ(line.find("Template marked as dirty"), std::string::npos)
        << "the load marks no template: " << line;

  std::string warning;
  for (const auto& toast : gui::toasts().toasts())
    if (toast->message.starts_with("Some records of tab \"Kept\"")) warning = toast->message;
  for (const char* part :
       {"cell 1: series 2 'No such file' (its file file_9 is not in the workspace)",
        "series 3 'Null file' (it names no file)", "series 4 'Number'", "series 5 'List'",
        "series 6 'Mapping'",
        "series 7 'No such column' (its column 'W' is not in file 'feeder 0.csv')",
        "series 10 '' (it is no series record)", "saving the workspace keeps them"})
    EXPECT_NE(warning.find(part), std::string::npos) << part << " in " << warning;
  EXPECT_EQ(warning.find("Entry missing"), std::string::npos)
      << "its file's record is kept, and named as a file that could not be restored";
  gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  const core::AtExit detached([] { gui::toasts().detach(); });
  ASSERT_TRUE(ui.frames_until(
      [&] {
        gui::toasts().tick();
        for (const auto& toast : gui::toasts().toasts())
          if (toast->state != gui::ToastState::shown) return false;
        return true;
      },
      10, "the warnings to be shown"));
  ui.save_screenshot("unshown_series_named");

  const auto saved = home.path() / "saved.trazzo";
  save_workspace_to(saved);
  settle();
  const Json again = core::yaml_load(manifest_of(saved));
  const Json& written =
      again["workspace"]["plot_books"][0]["plots"][0]["subplots"][0]["plots"][0]["series"];
  ASSERT_EQ(written.size(), records.size());
  for (const std::size_t kept : {1, 2, 3, 4, 5, 6, 9})
    EXPECT_EQ(written[kept], records[kept]) << "written back as read at its place";
  // The shown records as the program writes them, and the kept file after the two that loaded.
  std::vector<std::pair<std::string, std::string>> others;
  for (const std::size_t at : {0, 7, 8})
    others.emplace_back(written[at]["label"], written[at]["file_id"]);
  EXPECT_EQ(others,
            (std::vector<std::pair<std::string, std::string>>{
                {"Shown", "file_0"}, {"Entry missing", "file_2"}, {"Shown too", "file_1"}}));
  ASSERT_EQ(again["workspace"]["files"].size(), 3u);
  EXPECT_EQ(again["workspace"]["files"][2]["filename"], "feeder 1.csv");

  // A copy of the tab is a tab of its own with the same records, those it cannot show too.
  duplicate_plot(*shown[0]);
  settle();
  const auto copies = plot_tabs(*tabs(*books()).at(0));
  ASSERT_EQ(copies.size(), 2u);
  plotting::find_tab_bar(*tabs(*books()).at(0))->select(*copies[1]);
  ui.frame(5);
  settle();
  const auto copied = home.path() / "copied.trazzo";
  save_workspace_to(copied);
  settle();
  const Json with_copy = core::yaml_load(manifest_of(copied));
  const Json& copy_series =
      with_copy["workspace"]["plot_books"][0]["plots"][1]["subplots"][0]["plots"][0]["series"];
  // (The series of the file kept with its missing entry stay with the tab they were read in.)
  ASSERT_EQ(copy_series.size(), records.size() - 1);
  for (const std::size_t kept : {1, 2, 3, 4, 5, 6}) EXPECT_EQ(copy_series[kept], records[kept]);
  EXPECT_EQ(copy_series[8], records[9]);
}

TEST_F(WorkspaceUiTest, DuplicatesAndMovesKeepGridAndCells) {
  build_workspace();
  auto book1 = tabs(*books()).at(0);
  auto book2 = tabs(*books()).at(1);
  auto source = plot_tabs(*book1).at(0);
  const Json original = to_json(plotting::capture_tab(*source, {}));
  const auto same_content = [&](const gui::Tab& tab) {
    Json copy = to_json(plotting::capture_tab(tab, {}));
    copy["name"] = original["name"];
    const auto diff = nlohmann::json::diff(nlohmann::json(original), nlohmann::json(copy));
    EXPECT_EQ(diff.dump(), "[]");
    return diff.empty();
  };

  duplicate_plot(*source);
  ui.frame(2);
  auto labels = plot_tabs(*book1);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[2]->label(), "Plot 1 Copy");
  EXPECT_TRUE(same_content(*labels[2]));
  duplicate_plot(*source);
  EXPECT_EQ(plot_tabs(*book1).at(3)->label(), "Plot 1 Copy 2");

  duplicate_book(*book1);
  ui.frame(2);
  auto copy = tabs(*books()).at(2);
  EXPECT_EQ(copy->label(), "Book 1 Copy");
  ASSERT_EQ(plot_tabs(*copy).size(), 4u);
  EXPECT_EQ(plot_tabs(*copy)[0]->label(), "Plot 1");
  EXPECT_TRUE(same_content(*plot_tabs(*copy)[0]));

  move_plot_to_book(*source, *book2);
  ui.frame(2);
  EXPECT_EQ(plot_tabs(*book1).size(), 3u);
  ASSERT_EQ(plot_tabs(*book2).size(), 2u);
  auto moved = plot_tabs(*book2)[1];
  EXPECT_EQ(moved->label(), "Plot 1 2");
  EXPECT_TRUE(same_content(*moved));
  const auto* colours = moved->data<plotting::PlotTabData>();
  ASSERT_TRUE(colours && colours->color_index);
  EXPECT_EQ(*colours->color_index, book2->data<plotting::BookTabData>()->color_index);
}

TEST_F(WorkspaceUiTest, TabMenuDuplicatesAndMovesPlots) {
  build_workspace();
  auto book2 = tabs(*books()).at(1);  // the book on show
  auto tab = plot_tabs(*book2).at(0);
  ui.click(*tab, gui::MouseButton::right);
  ui.frame(3);
  ASSERT_TRUE(ui.find("Duplicate Plot"));
  ASSERT_TRUE(ui.find("Move to Book"));
  ui.click(*ui.find("Duplicate Plot"));
  ui.frame(3);
  EXPECT_EQ(plot_tabs(*book2).back()->label(), "Plot 1 Copy");
  EXPECT_TRUE(core::workspace_state().dirty());
}

// A book or plot tab dragged past its neighbour stands there on screen, in the item tree, in
// the live document and in the saved file, and the workspace opens again with that order.
TEST_F(WorkspaceUiTest, ATabDraggedPastItsNeighbourIsSavedAndReopenedInItsNewPlace) {
  struct Case {
    const char* name;
    bool book;
  };
  const Case cases[] = {{"plot tab", false}, {"book", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::new_workspace_callback();
    ui.frame(3);
    const auto bar = [&]() -> std::shared_ptr<gui::Item> {
      return c.book ? books() : plotting::find_tab_bar(*tabs(*books()).at(0));
    };
    for (int i = 0; i < 2; ++i) {
      if (c.book)
        plotting::add_plot_book(*books());
      else
        plotting::add_subplot(*plotting::find_tab_bar(*tabs(*books()).at(0)));
    }
    ui.frame(3);
    const auto labels = [&] {
      std::vector<std::string> out;
      for (const auto& tab : tabs(*bar())) out.push_back(tab->label());
      return out;
    };
    const auto drawn = [&] {
      auto shown = tabs(*bar());
      std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        return a->state().rect.min.x < b->state().rect.min.x;
      });
      std::vector<std::string> out;
      for (const auto& tab : shown) out.push_back(tab->label());
      return out;
    };
    const std::string first = c.book ? "Book 1" : "Plot 1";
    const std::string second = c.book ? "Book 2" : "Plot 2";
    const std::string third = c.book ? "Book 3" : "Plot 3";
    const std::vector<std::string> moved{second, first, third};

    core::workspace_state().mark_saved(home.path() / "before.trazzo");
    const auto dragged = tabs(*bar()).at(0);
    const gui::Rect from = dragged->state().rect;
    ui.drag(from.center(), {from.center().x + from.width() * 1.2f, from.center().y});
    ui.frame(4);
    EXPECT_EQ(drawn(), moved);
    EXPECT_EQ(labels(), moved);
    EXPECT_TRUE(core::workspace_state().dirty());
    std::vector<std::string> in_document;
    const auto& records = plotting::live_document().document().plot_books;
    if (c.book)
      for (const auto& book : records) in_document.push_back(book.name);
    else
      for (const auto& tab : *records.at(0).plots) in_document.push_back(tab.name);
    EXPECT_EQ(in_document, moved);

    const auto path = home.path() / (std::string(c.name) + ".trazzo");
    save_workspace_to(path);
    settle();
    const Json saved = core::yaml_load(manifest_of(path))["workspace"]["plot_books"];
    std::vector<std::string> in_file;
    if (c.book)
      for (const auto& book : saved) in_file.push_back(book["name"]);
    else
      for (const auto& tab : saved[0]["plots"]) in_file.push_back(tab["name"]);
    EXPECT_EQ(in_file, moved);

    app::new_workspace_callback();
    ui.frame(3);
    load_workspace_file(path);
    settle();
    EXPECT_EQ(labels(), moved);
    EXPECT_EQ(drawn(), moved);
    if (c.book)
      ui.save_screenshot("dragged_book_reopened");
    else
      ui.save_screenshot("dragged_plot_tab_reopened");
  }
}

TEST_F(WorkspaceUiTest, SeriesOfAClosedFileAreNamedWhenSaved) {
  build_workspace();
  for (const auto& row : save_order())
    if (row->label() == "second.parquet") row->close();
  ui.frame(2);
  const auto snapshot = capture_workspace();
  EXPECT_EQ(snapshot.series_without_file,
            (std::vector<std::string>{"Bus voltage", "second.parquet - A on Y2"}));
  EXPECT_EQ(snapshot.files.size(), 2u);
}

// A file closed after an open, before or after the tab that plots it is first shown: either
// way the tab keeps the file's series, without their file, and a save names them.
TEST_F(WorkspaceUiTest, SeriesOfAFileClosedBeforeTheirTabIsShownStayWithoutTheirFile) {
  build_workspace();
  const auto path = home.path() / "plan.trazzo";
  save_workspace_to(path);
  settle();
  for (const bool shown_first : {true, false}) {
    SCOPED_TRACE(shown_first ? "the tab shown before the close" : "the tab shown after it");
    apply_workspace(read_workspace(path));
    settle();
    const auto first = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
    ASSERT_FALSE(first->cells_built());
    if (shown_first) first->plot_list();
    for (const auto& child : std::vector(sidebar::selection().file_area()->children()))
      if (child->label() == "second.parquet")
        std::static_pointer_cast<sidebar::FileWidget>(child)->close();
    ui.frame(2);
    ASSERT_EQ(plotting::plot_lines(*first->plot_list()[1]).size(), 2u);
    settle();
    const auto snapshot = capture_workspace();
    EXPECT_EQ(snapshot.series_without_file,
              (std::vector<std::string>{"Bus voltage", "second.parquet - A on Y2"}));
    EXPECT_EQ(snapshot.files.size(), 2u);
  }
}

TEST_F(WorkspaceUiTest, ACellWithoutSavedLimitsShowsItsData) {
  build_workspace();
  auto book1 = tabs(*books()).at(0);
  document::Tab record = plotting::capture_tab(*plot_tabs(*book1).at(0), {app::file_ids(), true});
  record.grid->plots.at(0).axis_limits.reset();
  auto widget = recreate_plot_in_tab_bar(*plotting::find_tab_bar(*book1), record, "Rebuilt",
                                         std::nullopt, std::nullopt, current_file_uids());
  ASSERT_TRUE(widget);
  const auto& x = widget->plot_list()[0]->axis(plot::AxisSlot::X1);
  EXPECT_LE(x.min(), 0.0);
  EXPECT_GE(x.max(), 399.0);  // the lazy file's last sample
  EXPECT_LT(x.max(), 450.0);
}

TEST(TabCopyLabels, NumbersStartAtTwoAndSkipTakenOnes) {
  EXPECT_EQ(copy_label({"A"}, "A"), "A Copy");
  EXPECT_EQ(copy_label({"A", "A Copy", "A Copy 3"}, "A"), "A Copy 2");
  EXPECT_EQ(copy_label({"Plot 1 Copy"}, "Plot 1 Copy"), "Plot 1 Copy Copy");
  EXPECT_EQ(moved_label({"Plot 2"}, "Plot 3"), "Plot 3");
  EXPECT_EQ(moved_label({"Plot 1", "Plot 1 2"}, "Plot 1"), "Plot 1 3");
  EXPECT_EQ(moved_label({"plot 1"}, "Plot 1"), "Plot 1");
}

// tests/data/workspace/every_record_kind.yaml holds every kind of record and key that a save
// writes: embedded files with and without metadata, source path and folder; carried files (a
// damaged entry and a source in the older layout that was not read) with their series; books
// with colours and a book without tabs; grids with ratios and both date-time settings; a tab
// with a template; cells with every view key; series of each type with transforms, metadata, a
// date-time offset, Y2, linked X and the timestamp switch; every markup kind, both kinds of
// confidence band, and each analysis module with its windows. It is what the program saves
// after opening it (the archive made here, with data for its embedded files) and adding the
// series with the timestamp switch through the item tree, as a drop does (a load does not
// restore that switch): a save of the same workspace writes it byte for byte, apart from the
// time of the save, and its data entries as they were.
TEST_F(WorkspaceUiTest, AWorkspaceOfEveryRecordKindSavesAsItsFixture) {
  const fs::path fixture = fs::path(TRAZZO_TEST_DATA_DIR) / "workspace" / "every_record_kind.yaml";
  const std::string stored = test::read_file(fixture);
  Json manifest = core::yaml_load(stored);
  const auto stamped = [](const Json& series) { return series.contains("use_timestamp"); };
  Json* stamped_cell = nullptr;
  for (auto& book : manifest["workspace"]["plot_books"])
    for (auto& plot : book["plots"])
      for (auto& grid : plot["subplots"])
        for (auto& cell : grid["plots"]) {
          auto& series = cell["series"];
          if (series.empty() || !stamped(series.back())) continue;
          ASSERT_EQ(stamped_cell, nullptr) << "one series carries the timestamp switch";
          stamped_cell = &cell;
        }
  ASSERT_NE(stamped_cell, nullptr);
  const Json stamped_series = (*stamped_cell)["series"].back();
  const int stamped_index = (*stamped_cell)["index"].get<int>();
  (*stamped_cell)["series"].erase((*stamped_cell)["series"].size() - 1);

  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [entry, bytes] : test::every_record_kind_data(manifest))
    entries.emplace_back(entry, std::string(bytes.begin(), bytes.end()));
  const auto input = home.path() / "every_record_kind.trazzo";
  write_archive(input, manifest, entries);

  load_workspace_file(input);
  ASSERT_TRUE(ui.frames_until(
      [&] { return ui.find(outside_files_title) != nullptr || !operation_running(); }, 10,
      "the question about files outside the workspace, or the end of the load"));
  if (ui.find(outside_files_title)) {
    ui.frame(3);
    ui.click(*ui.find_as<gui::Window>(outside_files_title)->find("Skip Them"));
  }
  settle();
  for (const auto& widget : all_tabs()) widget->plot_list();
  show_every_tab();

  const auto rows = save_order();
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
    return r->label() == manifest["workspace"]["files"][0]["filename"];
  });
  ASSERT_NE(row, rows.end());
  auto& cell = *all_tabs().at(0)->plot_list().at(static_cast<std::size_t>(stamped_index));
  plot_series(cell, *row, stamped_series["column"], plotting::SeriesType::Line, false,
              stamped_series["display_name"], stamped_series["use_timestamp"].get<bool>());
  ui.frame(3);
  settle();

  const auto saved = home.path() / "saved.trazzo";
  save_workspace_to(saved);
  settle();
  const auto without_time = [](std::string text) {
    const auto line = text.find("\ncreated_at: ");
    return line == std::string::npos ? text : text.erase(line, text.find('\n', line + 1) - line);
  };
  const std::string written = manifest_of(saved);
  if (written != without_time(stored)) {
    const auto look = fs::temp_directory_path() / "every_record_kind.saved.yaml";
    test::write_file(look, written);
    ADD_FAILURE() << "the save differs from " << fixture << ": see " << look;
  }
  EXPECT_EQ(data_entries(saved), data_entries(input));
}

// The window-less tool (workspace::rewrite_workspace, tools/rewrite_workspace.cpp) runs the
// program's save on the document it reads from a file: for every stored workspace fixture, what
// the program saves right after opening it is what the tool writes of it, but for the time of the
// save (the tool keeps the file's).
TEST_F(WorkspaceUiTest, TheProgramAndTheToolSaveEveryStoredWorkspaceAlike) {
  const fs::path fixtures = fs::path(TRAZZO_TEST_DATA_DIR) / "workspace";
  const auto every_record_kind = [&] {
    const Json manifest = core::yaml_load(test::read_file(fixtures / "every_record_kind.yaml"));
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [entry, bytes] : test::every_record_kind_data(manifest))
      entries.emplace_back(entry, std::string(bytes.begin(), bytes.end()));
    const auto path = home.path() / "every_record_kind.trazzo";
    write_archive(path, manifest, entries);
    return path;
  };
  const struct {
    const char* name;
    std::function<fs::path()> make;
  } cases[] = {{"every_record_kind", every_record_kind},
               {"markup_bands_analysis", [&] { return earlier_workspace(); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = c.make();
    const fs::path by_tool = home.path() / (std::string(c.name) + ".tool.trazzo");
    workspace::rewrite_workspace(input, by_tool);

    load_workspace_file(input);
    ASSERT_TRUE(ui.frames_until(
        [&] { return ui.find(outside_files_title) != nullptr || !operation_running(); }, 10,
        "the question about files outside the workspace, or the end of the load"));
    if (ui.find(outside_files_title)) {
      ui.frame(3);
      ui.click(*ui.find_as<gui::Window>(outside_files_title)->find("Skip Them"));
    }
    settle();
    // The analysis windows go back, to the places the file gives them, a moment after the tabs.
    const auto windows = [](const Json& books) {
      Json places = Json::array();
      for (const auto& book : books)
        for (const auto& plot : book["plots"])
          for (const auto& grid : plot["subplots"])
            for (const auto& cell : grid["plots"])
              for (const char* key : {"stats_overlay_pos", "fft_overlay_pos"})
                if (cell.contains(key)) places.push_back(cell[key]);
      return places.dump();
    };
    const std::string saved_windows =
        windows(core::yaml_load(manifest_of(by_tool))["workspace"]["plot_books"]);
    ui.frames_until([&] {
      Json records = Json::array();
      for (const auto& book : plotting::capture_books({app::file_ids()}))
        records.push_back(to_json(book));
      return windows(records) == saved_windows;
    });
    const fs::path by_program = home.path() / (std::string(c.name) + ".saved.trazzo");
    save_workspace_to(by_program);
    settle();
    EXPECT_EQ(manifest_of(by_program), manifest_of(by_tool));
    EXPECT_EQ(data_entries(by_program), data_entries(by_tool));
  }
}

// A file whose source moved away after the save is restored from the workspace's copy; its
// tooltip says so instead of a size of nothing and an unknown date.
TEST_F(WorkspaceUiTest, AFileWhoseSourceMovedAwaySaysItsDataIsHeldInTheWorkspace) {
  const auto source = home.path() / "recordings" / "feeder.csv";
  fs::create_directories(source.parent_path());
  test::write_file(source, "t,A,B\n0,1,2\n");
  auto model = std::const_pointer_cast<files::FileModel>(eager_file(40, 1.0f));
  model->file_path = source;
  sidebar::open_file_row("feeder.csv", model);
  const auto path = home.path() / "study.trazzo";
  save_workspace_to(path);
  settle();
  fs::rename(source.parent_path(), home.path() / "moved");
  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();

  ASSERT_EQ(save_order().size(), 1u);
  const auto row = save_order().front();
  ui.move_mouse({row->state().rect.min.x + 60, row->state().rect.center().y});
  ASSERT_TRUE(
      ui.frames_until([&] { return row->info_tooltip() && row->info_tooltip()->state().visible; }));
  ui.frame(2);
  std::vector<std::string> lines;
  for (const auto& line : row->info_tooltip()->children()) lines.push_back(line->label());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "File: feeder.csv", "Type: Loaded whole", "Columns: 2",
                       "Data: held in the workspace (the source file is no longer at this path)",
                       "Path: " + source.string()}));
  ui.save_screenshot("workspace_file_source_moved");
}

// A desktop dialog that answers nothing and keeps the folder each open request proposed.
class ProposedFolderDialog : public platform::FileDialog {
 public:
  void open_files(const platform::OpenFilesRequest& request, platform::FilesChosen done) override {
    proposed.push_back(request.default_location);
    done({});
  }
  void save_file(const platform::SaveFileRequest&, platform::FilesChosen done) override {
    done({});
  }
  std::vector<std::string> proposed;
};

// The Load Workspace dialog's folder outlives the run: it opens where an earlier run last saved
// or opened a workspace, and a save in this run keeps its folder for the next.
TEST_F(WorkspaceUiTest, TheLoadDialogOpensWhereAnEarlierRunLastSavedOrOpened) {
  const auto desktop = std::make_shared<ProposedFolderDialog>();
  const core::ScopedOverride dialog(core::app().services<app::ShellServices>().file_dialog,
                                    std::shared_ptr<platform::FileDialog>(desktop));
  const auto earlier = home.path() / "earlier run";
  fs::create_directories(earlier);
  core::write_config_value("last_workspace_folder", earlier.string());  // as that run left it
  app::load_workspace_dialog();
  ASSERT_TRUE(ui.frames_until([&] { return !desktop->proposed.empty(); }));
  EXPECT_EQ(desktop->proposed.back(), earlier.string());

  const auto now = home.path() / "this run" / "plan.trazzo";
  fs::create_directories(now.parent_path());
  sidebar::open_file_row("first.csv", eager_file(20, 1.0f));
  save_workspace_to(now);
  settle();
  EXPECT_EQ(core::read_config().value("last_workspace_folder", ""), now.parent_path().string());
  app::load_workspace_dialog();
  ASSERT_TRUE(ui.frames_until([&] { return desktop->proposed.size() == 2; }));
  EXPECT_EQ(desktop->proposed.back(), now.parent_path().string());
}

// File > "Open Workspace..." opens where a workspace was last saved or opened, also after a new
// workspace started; the program's own dialog shows the folder it starts in.
TEST_F(WorkspaceUiTest, TheLoadDialogOpensWhereAWorkspaceWasLastSavedOrOpened) {
  const core::ScopedOverride dialog(
      core::app().services<app::ShellServices>().file_dialog,
      std::shared_ptr<platform::FileDialog>(std::make_shared<gui::InProgramFileDialog>()));
  const auto saved = home.path() / "projects" / "plan.trazzo";
  const auto opened = home.path() / "archive" / "old.trazzo";
  for (const auto& folder : {saved.parent_path(), opened.parent_path()})
    fs::create_directories(folder);
  sidebar::open_file_row("first.csv", eager_file(20, 1.0f));
  save_workspace_to(opened);
  settle();
  const auto load_dialog_folder = [&] {
    app::load_workspace_dialog();
    std::shared_ptr<gui::Window> window;
    EXPECT_TRUE(ui.frames_until([&] {
      window = ui.find_as<gui::Window>("Load Workspace");
      return window && window->state().visible;
    }));
    if (!window) return std::string();
    ui.frame(2);
    const std::string folder = window->find_as<gui::InputText>("##folder")->value;
    ui.save_screenshot("workspace_load_dialog");
    ui.click(*window->find("Cancel"));
    EXPECT_TRUE(ui.frames_until([&] { return ui.find("Load Workspace") == nullptr; }));
    return folder;
  };

  save_workspace_to(saved);
  settle();
  app::new_workspace_callback();
  ui.frame(3);
  EXPECT_EQ(load_dialog_folder(), saved.parent_path().string()) << "last saved there";
  load_workspace_file(opened);
  settle();
  EXPECT_EQ(load_dialog_folder(), opened.parent_path().string()) << "last opened there";
}

// A workspace of 40,000 series of one file in a plot tab the open never shows, saved again
// unchanged with Ctrl+S: the save goes through, with no cell of that tab made, and writes that
// tab as the window-less tool writes it from the same file.
TEST_F(WorkspaceUiTest, AWorkspaceOfFortyThousandSeriesInATabNotShownSavesAgainUnchanged) {
  constexpr std::size_t series_count = 40000;
  const auto path = home.path() / "forty_thousand.trazzo";
  {
    WorkspaceSnapshot snapshot;
    snapshot.files.push_back({0, "source.csv", eager_file(2000, 1.0f), std::nullopt});
    document::Cell cell;
    for (std::size_t k = 0; k < series_count; ++k) {
      document::Series& series = cell.series.emplace_back();
      series.label = "A " + std::to_string(k + 1);
      series.column = "A";
      series.file_id = file_id(0);
    }
    document::Grid grid;
    grid.plots.push_back(std::move(cell));
    snapshot.plot_books.push_back(
        {"Book 1",
         std::vector<document::Tab>{
             {"Plot 1", {}, {}}, {"Many", std::move(grid), {}}, {"Plot 3", {}, {}}},
         {}});
    write_workspace(snapshot, path);
  }
  const auto by_tool = home.path() / "forty_thousand.tool.trazzo";
  workspace::rewrite_workspace(path, by_tool);

  load_workspace_file(path);
  ASSERT_TRUE(ui.frames_until(
      [] { return !operation_running() && !plotting::TabBuildsHeld::held(); }, 300, "the load"));
  join_worker();
  ui.frame(3);
  ASSERT_EQ(core::workspace_state().path(), path);
  const auto many = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(1));
  ASSERT_EQ(many->tab()->label(), "Many");
  test::LogCapture log("WORKSPACE_IO");
  press_ctrl_s();
  ui.frame();
  ASSERT_TRUE(ui.frames_until([] { return !operation_running(); }, 300, "the save"));
  join_worker();
  ui.frame(3);
  EXPECT_THAT(log.lines(), Contains("info Workspace saved successfully"))
      << "the save was not refused";
  EXPECT_FALSE(many->cells_built()) << "the save made none of its cells";
  // The cell of the tab not shown as the program and the tool write it, with the legend of a new
  // cell, which its file gave none (what else the program writes is what its window shows: the
  // book's colour, the sidebar, the tabs drawn).
  const auto many_of = [](const fs::path& file) {
    return core::yaml_load(
        manifest_of(file))["workspace"]["plot_books"][0]["plots"][1]["subplots"][0]["plots"][0];
  };
  const Json saved = many_of(path);
  EXPECT_EQ(saved["series"].size(), series_count);
  EXPECT_TRUE(saved == many_of(by_tool)) << "the program writes what the tool does";
  EXPECT_EQ(saved["legend"]["location"], document::new_cell_legend_location);
}

// A linked line copied with its tab is one group in two tabs. Saved and opened again: a drag of
// it in the tab on show moves the copies of the tab not shown yet, its undo and redo move them
// all, and the saved file holds one x for the group; opened again, "Delete All Linked Lines" in
// the tab on show takes the other tab's copies too. The other tab, shown afterwards, shows each.
TEST_F(WorkspaceUiTest, ALinkedLineOfTwoTabsMovesAndGoesWholeAfterAReopen) {
  const auto tab_at = [&](std::size_t i) -> plotting::PlotTab& {
    return *plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(i));
  };
  {
    auto& first = tab_at(0);
    commands::bus().dispatch(plotting::tab_command<plotting::AddLinkedVLineCommand>(
        first.record_uid(), first.plot_list()[0]->record_uid(), 2.0));
    plotting::duplicate_plot(*plot_tabs(*tabs(*books()).at(0)).at(0));
  }
  ASSERT_EQ(plot_tabs(*tabs(*books()).at(0)).size(), 2u);
  const auto path = home.path() / "linked.trazzo";
  save_and_reopen(path);

  // The group's x in a tab's records, on the items of a tab, and in the saved file.
  const auto held_xs = [&](const plotting::PlotTab& widget) {
    std::vector<double> xs;
    for (const document::Cell& cell :
         document::live_document().tab(widget.record_uid()).grid->plots)
      for (const document::Markup& record : cell.markup)
        if (record.kind == "LinkedVLine")
          xs.push_back(record.fields.at("x_position").get<double>());
    return xs;
  };
  const auto shown_xs = [&](plotting::PlotTab& widget) {
    std::vector<double> xs;
    for (const auto& cell : widget.plot_list())
      for (const auto& line : plotting::annotation_items<plotting::LinkedVLine>(*cell))
        xs.push_back(line->x());
    return xs;
  };
  const auto saved_xs = [&] {
    std::set<double> xs;
    const Json read = core::yaml_load(manifest_of(path));
    for (const auto& plot : read["workspace"]["plot_books"][0]["plots"])
      for (const auto& cell : plot["subplots"][0]["plots"])
        for (const auto& record : cell["annotations"])
          if (record["type"] == "LinkedVLine") xs.insert(record["x_position"].get<double>());
    return xs;
  };
  const auto at = [](double x) { return std::vector<double>(plotting::kCellCount, x); };
  // Where data X `x` stands on the screen, halfway up the first cell of `widget`.
  const auto screen = [](plotting::PlotTab& widget, double x) {
    auto& cell = *widget.plot_list()[0];
    const auto& area = cell.layout()->plot_area;
    const auto mx = cell.axis(plot::AxisSlot::X1).mapping(false, area);
    return ImVec2{static_cast<float>(mx.to_px(x)), static_cast<float>(0.5 * (area.y0 + area.y1))};
  };
  const auto show = [&](plotting::PlotTab& widget) {
    plotting::find_tab_bar(*tabs(*books()).at(0))->select(*widget.tab());
    ASSERT_TRUE(ui.frames_until([&] { return widget.cells_built() && !widget.restoring(); }));
    ui.frame(3);
  };

  {
    auto& shown = tab_at(1);
    auto& other = tab_at(0);
    ASSERT_TRUE(shown.cells_built());
    ASSERT_FALSE(other.cells_built());
    ASSERT_EQ(held_xs(other), at(2.0));
    shown.plot_list()[0]->axis(plot::AxisSlot::X1).set_range(0.0, 4.0);
    ui.frame(3);
    ui.drag(screen(shown, 2.0), screen(shown, 3.0));
    ui.frame(3);
    ASSERT_EQ(commands::bus().undo_label(shown.record_uid()), "Move Linked Vertical Line");
    const double moved = held_xs(shown).at(0);
    EXPECT_NEAR(moved, 3.0, 0.2);
    EXPECT_EQ(held_xs(shown), at(moved));
    EXPECT_EQ(held_xs(other), at(moved)) << "the copies of the tab not shown moved with it";
    commands::bus().undo(shown.record_uid());
    EXPECT_EQ(held_xs(other), at(2.0));
    EXPECT_EQ(shown_xs(shown), at(2.0));
    commands::bus().redo(shown.record_uid());
    EXPECT_EQ(held_xs(other), at(moved));
    save_workspace_to(path);
    settle();
    EXPECT_EQ(saved_xs(), std::set<double>{moved}) << "one x for the group in the file";
    ASSERT_FALSE(other.cells_built());
    show(other);
    EXPECT_EQ(shown_xs(other), at(moved));
    // Drawn where it moved, in its group's colour, from the top of the plot to its foot.
    auto& cell = *other.plot_list()[0];
    cell.axis(plot::AxisSlot::X1).set_range(0.0, 4.0);
    ui.frame(3);
    const auto line = plotting::annotation_items<plotting::LinkedVLine>(cell).front();
    const ui_test::Pixel colour{line->color().r, line->color().g, line->color().b};
    const gui::Image shot = ui.screenshot();
    ui.save_screenshot("linked_line_moved_in_the_tab_shown_afterwards");
    const auto& area = cell.layout()->plot_area;
    const int column = static_cast<int>(screen(other, moved).x);
    int on_line = 0;
    for (int y = static_cast<int>(area.y0); y < static_cast<int>(area.y1); ++y)
      for (int x = column - 2; x <= column + 2; ++x)
        if (ui_test::near(ui_test::pixel_at(shot, x, y), colour, 12)) {
          ++on_line;
          break;
        }
    EXPECT_GT(on_line, static_cast<int>(0.8f * (area.y1 - area.y0)));
  }

  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();
  auto& shown = tab_at(1);
  auto& other = tab_at(0);
  ASSERT_FALSE(other.cells_built());
  const double moved = held_xs(shown).at(0);
  ui.click(screen(shown, moved), gui::MouseButton::right);
  ASSERT_TRUE(ui.frames_until([&] { return ui.find("Delete All Linked Lines") != nullptr; }));
  ui.click(*ui.find("Delete All Linked Lines"));
  ASSERT_TRUE(ui.frames_until([&] { return shown_xs(shown).empty(); }));
  EXPECT_TRUE(held_xs(other).empty()) << "the group went from the tab not shown too";
  ASSERT_FALSE(other.cells_built());
  show(other);
  EXPECT_TRUE(shown_xs(other).empty());
  ui.save_screenshot("linked_line_gone_from_the_tab_shown_after_the_delete");
  save_workspace_to(path);
  settle();
  EXPECT_TRUE(saved_xs().empty());
}

}  // namespace
}  // namespace trazzo::workspace
