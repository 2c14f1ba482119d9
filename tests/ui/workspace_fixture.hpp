#pragma once
// The main window with workspace files: what the workspace tests share, the fixture and the
// helpers that make files and series.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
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
#include "plotting/series_engine.hpp"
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

// The bytes a workspace stores for a table of the one channel `name` over the index `t`.
inline std::string stored_table(std::vector<double> t, const std::string& name,
                                std::vector<float> v) {
  const auto bytes = encode_dataset(data::Dataset(std::vector<data::Field>{
      {"__index__", data::make_column(std::move(t))}, {name, data::make_column(std::move(v))}}));
  return std::string(bytes.begin(), bytes.end());
}

inline files::FileModelPtr eager_file(std::size_t rows, float scale) {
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

inline files::FileModelPtr lazy_file() {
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
inline std::shared_ptr<plot::PlotSeries> plot_series(
    plotting::PlotCell& cell, const std::shared_ptr<sidebar::FileWidget>& row,
    const std::string& column, plotting::SeriesType type, bool y2, const std::string& name,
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
inline Json series_data(const plotting::PlotTab& widget) {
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

class WorkspaceUiTest : public ui_test::MainWindowTest {
 protected:
  WorkspaceUiTest() {
    // A test starts with nothing carried from an earlier test's load in this process, and with
    // none of the files and books an earlier test left open.
    workspace::carry_files({});
    workspace::clear_workspace();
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
  // Opens the workspace at `path`, answers "Skip Them" where it asks about files outside it,
  // and settles.
  void open_skipping_outside_files(const fs::path& path) {
    load_workspace_file(path);
    ASSERT_TRUE(ui.frames_until(
        [&] { return ui.find(outside_files_title) != nullptr || !operation_running(); }, 10,
        "the question about files outside the workspace, or the end of the load"));
    if (ui.find(outside_files_title)) {
      ui.frame(3);
      ui.click(*ui.find_as<gui::Window>(outside_files_title)->find("Skip Them"));
    }
    settle();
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
  // floating windows to come back. Given `shown`, only the tabs it picks by their place among
  // every book's tabs, counted across the books (a book is drawn only with a picked tab).
  void show_every_tab(const std::function<bool(std::size_t place)>& shown = {}) {
    std::size_t place = 0;
    for (const auto& book : tabs(*books())) {
      const auto bar = plotting::find_tab_bar(*book);
      for (const auto& tab : plot_tabs(*book)) {
        if (shown && !shown(place++)) continue;
        books()->select(*book);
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

}  // namespace trazzo::workspace
