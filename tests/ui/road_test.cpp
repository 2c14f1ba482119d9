// The main road as a user walks it, in the main window as the program wires it: data files
// opened from File > Open Data Files... through the program's own dialog, a channel searched, a
// 2x2 grid filled by drags from the sidebar, zoom, pan and fit, markup, a query window, two
// analysis modules, a file exported and read back, the workspace saved, closed and opened
// again, and live streams from loopback peers dropped on a cell. Each station asserts what
// the window shows, in pixels where pixels are the claim, and leaves its screenshot.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "addons/runner.hpp"
#include "app/frame_hooks.hpp"
#include "app/live_stream_wiring.hpp"
#include "app/main_window.hpp"
#include "app/program_wiring.hpp"
#include "app/workspace_commands.hpp"
#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
#include "core/workspace_state.hpp"
#include "gui/appearance.hpp"
#include "gui/file_dialog_window.hpp"
#include "gui/fonts.hpp"
#include "gui/image.hpp"
#include "gui/menu.hpp"
#include "gui/popups.hpp"
#include "gui/toasts.hpp"
#include "gui/widgets.hpp"
#include "live/cws_support.hpp"
#include "live/live_source.hpp"
#include "live/pmu_support.hpp"
#include "live/ui/live_connect.hpp"
#include "live/ui/services.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/annotations/text_annotation.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/drops/progress_popup.hpp"
#include "plotting/live/live_lines.hpp"
#include "plotting/modules/fft/fft.hpp"
#include "plotting/modules/fft/fft_overlay.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/query/query_commands.hpp"
#include "plotting/query/query_rect.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_items.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/search_pass.hpp"
#include "sidebar/selection.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"
#include "ui/harness/harness.hpp"
#include "ui/harness/screen_pixels.hpp"
#include "ui/program_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

namespace fs = std::filesystem;
using plotting::PlotCell;

// ---- the files the user opens ----

// A Ventrix output set "road": Speed, a first-order step response from 1 s (time constant
// 0.25 s), and Wave, a 5 Hz sine, sampled every 5 ms over 4 s.
fs::path write_ventrix_set(const fs::path& folder) {
  test::write_file(folder / "road.inf",
                   "PGB(1) Output Desc=\"Speed\" Group=\"a\"\r\n"
                   "PGB(2) Output Desc=\"Wave\" Group=\"a\"\r\n");
  std::string out = "  Time     Channels\r\n";
  for (int i = 0; i <= 800; ++i) {
    const double t = i * 0.005;
    const double speed = t < 1.0 ? 0.0 : 1.0 - std::exp(-(t - 1.0) * 4.0);
    out += fmt::format("  {:.4f}   {:.6f}   {:.6f}\r\n", t, speed, std::sin(2 * M_PI * 5 * t));
  }
  test::write_file(folder / "road_1.out", out);
  return folder / "road.inf";
}

// A recorder's CSV on the clock: IA and IB every 10 ms from 2024-03-15 09:30:00 for 2 s.
fs::path write_recorder_csv(const fs::path& folder) {
  std::string text = "Time,IA,IB\n";
  for (int i = 0; i < 200; ++i) {
    const double t = i * 0.01;
    text += fmt::format("2024-03-15 09:30:{:02d}.{:02d}0,{:.3f},{:.3f}\n", i / 100, i % 100,
                        100 * std::sin(2 * M_PI * t), 20 + 50 * t);
  }
  test::write_file(folder / "bay.csv", text);
  return folder / "bay.csv";
}

// ---- reading the screen ----

// The pixels of a cell's plot area that are drawn in `colour`, the legend's box left out (its
// swatches carry every series' colour whether its line is drawn or not).
std::size_t line_pixels(const gui::Image& shot, const PlotCell& cell, const plot::Rgba& colour) {
  const auto& area = cell.layout()->plot_area;
  const Pixel wanted{colour.r, colour.g, colour.b};
  std::size_t count = pixels_near(shot, area, wanted);
  if (const auto& legend = cell.legend_geometry())
    count -= std::min(count, pixels_near(shot, legend->box, wanted));
  return count;
}

// How many pixels of the box differ between two screenshots of the same window.
template <class R>
std::size_t differing_pixels(const gui::Image& a, const gui::Image& b, const R& box) {
  std::size_t count = 0;
  for (int y = static_cast<int>(std::ceil(box.y0)); y < static_cast<int>(box.y1); ++y)
    for (int x = static_cast<int>(std::ceil(box.x0)); x < static_cast<int>(box.x1); ++x)
      count += !near(pixel_at(a, x, y), pixel_at(b, x, y), 0);
  return count;
}

const plot::Rect& plot_area(const PlotCell& cell) { return cell.layout()->plot_area; }

// ---- the fixture: the program's main window ----

class RoadTest : public ProgramWindowTest {
 protected:
  RoadTest() { show_program_window(); }

  // Where the point (x, y) of the cell's first axes is on screen.
  static ImVec2 at(PlotCell& c, double x, double y) {
    const auto& area = c.layout()->plot_area;
    return {static_cast<float>(c.axis(plot::AxisSlot::X1).mapping(false, area).to_px(x)),
            static_cast<float>(c.axis(plot::AxisSlot::Y1).mapping(true, area).to_px(y))};
  }
  static std::pair<double, double> range(PlotCell& c, plot::AxisSlot slot) {
    return {c.axis(slot).min(), c.axis(slot).max()};
  }
  // The pixels of the cell's first line's colour in its plot area, as `shot` shows it.
  static std::size_t drawn(const gui::Image& shot, PlotCell& c) {
    const auto lines = plotting::plot_lines(c);
    if (lines.empty() || !lines.front()->color) return 0;
    return line_pixels(shot, c, *lines.front()->color);
  }
  // Frames until the cell's line shows in its colour (its data may come a few frames late).
  void until_drawn(PlotCell& c) {
    EXPECT_TRUE(ui.frames_until([&] { return drawn(ui.screenshot(), c) > 40; }, 10,
                                "the line drawn in its colour"));
  }
  // The value column of the row `label` of the cell's results table; empty while missing.
  static std::string result(PlotCell& c, const std::string& label) {
    auto* table = analysis_host(c).results_table();
    if (!table) return {};
    for (const auto& row : table->shown_rows())
      if (row.size() > 1 && row[0] == label) return row[1];
    return {};
  }
  // The cell's results table shows its numbers, measured and placed.
  static bool results_shown(PlotCell& c) {
    auto* table = analysis_host(c).results_table();
    return table && !table->state().measuring && !table->shown_rows().empty() &&
           table->shown_rows().front().front() != "Status";
  }
  // A right click at `place` in a cell, then `entry` of its "Add Annotations" menu.
  void add_annotation(ImVec2 place, const char* entry) {
    ui.click(place, gui::MouseButton::right);
    ASSERT_TRUE(ui.frames_until([&] { return ui.find("Add Annotations") != nullptr; }));
    ui.move_mouse(ui.find("Add Annotations")->state().rect.center());
    ASSERT_TRUE(ui.frames_until([&] { return ui.find(entry) && ui.find(entry)->state().visible; },
                                5, entry));
    ui.click(*ui.find(entry));
    ui.frame(3);
  }
  // `row` of the four in the cell's "Analysis Module" menu (none, then each module).
  void choose_module(PlotCell& c, int row) {
    ui.click(inside(c, 0.7, 0.3), gui::MouseButton::right);
    ASSERT_TRUE(ui.frames_until([&] { return ui.find("Analysis Module") != nullptr; }));
    ui.frame();
    ui.move_mouse(ui.find("Analysis Module")->state().rect.center());
    std::shared_ptr<gui::RadioButtons> choice;
    ASSERT_TRUE(ui.frames_until([&] {
      choice = ui.find_as<gui::RadioButtons>("##analysis_module");
      return choice && choice->state().visible;
    }));
    const auto& rect = choice->state().rect;
    ui.click({rect.min.x + 8, rect.min.y + rect.height() * (2 * row + 1) / 8});  // of four rows
    ui.frame(2);
  }

  // The window at rest, the pointer away from every cell (no hover readout), the toasts gone
  // from over the cells and every cell of lines drawn from its frozen image: two frames in a row
  // the same in every plot area.
  gui::Image at_rest() {
    ui.move_mouse({5, ui.viewport().size().y - 5});
    EXPECT_TRUE(
        ui.frames_until([] { return gui::toasts().toasts().empty(); }, 30, "the toasts gone"));
    EXPECT_TRUE(ui.frames_until(
        [&] {
          return std::ranges::all_of(tab()->shown_cells(), [](const auto& c) {
            return plotting::plot_lines(*c).empty() ||
                   plotting::raster::LineRaster::instance().is_frozen(*c);
          });
        },
        30, "the cells frozen"));
    gui::Image shot = ui.screenshot();
    EXPECT_TRUE(ui.frames_until(
        [&] {
          gui::Image next = ui.screenshot();
          const bool still = std::ranges::all_of(tab()->shown_cells(), [&](const auto& c) {
            return differing_pixels(shot, next, plot_area(*c)) == 0;
          });
          shot = std::move(next);
          return still;
        },
        10, "the plots at rest"));
    return shot;
  }

  // The live streams' menu entry is an experimental feature.
  test::ScopedPreferences preferences{{"experimental_features_enabled", true}};
};

TEST_F(RoadTest, FilesToPlotsToAnalysisToAWorkspaceAndBack) {
  const fs::path data = home.path() / "data";
  fs::create_directories(data);
  write_ventrix_set(data);
  write_recorder_csv(data);

  // Station 1: both files opened from the menu, through the program's dialog.
  open_data_files(data, {"road.inf", "bay.csv"});
  const auto ventrix = loaded("road");
  const auto csv = loaded("bay");
  ASSERT_TRUE(ventrix && csv);
  ASSERT_TRUE(channel(*ventrix, "Speed") && channel(*ventrix, "Wave"));
  ASSERT_TRUE(channel(*csv, "IA") && channel(*csv, "IB"));
  EXPECT_TRUE(csv->model()->metadata.is_datetime());
  ui.save_screenshot("road_1_files_open");

  // Station 2: a channel searched for: the other file hides, the channel's row stays.
  auto bar = ui.find_as<gui::InputText>("##file_search");
  ASSERT_TRUE(bar);
  ui.click(*bar);
  ui.type_text("Wave");
  ASSERT_TRUE(ui.frames_until([&] { return !csv->show() && !sidebar::search_pending(); }));
  EXPECT_TRUE(ventrix->show());
  const auto wave = channel(*ventrix, "Wave");
  EXPECT_TRUE(ui.frames_until([&] { return wave->state().visible; }));
  ui.save_screenshot("road_2_search");

  // Station 3: a 2x2 grid from the tab's steppers, and the searched channel dropped first.
  ui.click(tab()->rows_stepper().plus_button());
  ui.frame(2);
  ui.click(tab()->cols_stepper().plus_button());
  ASSERT_TRUE(ui.frames_until([&] { return tab()->shown_cells().size() == 4; }));
  ui.frame(2);
  drag_onto(*wave, cell(1));
  ui.click(*bar);
  ui.tap_keys({GLFW_KEY_LEFT_CONTROL, GLFW_KEY_A});
  ui.frame();
  ui.tap_key(GLFW_KEY_DELETE);
  ASSERT_TRUE(ui.frames_until([&] { return csv->show() && !sidebar::search_pending(); }));
  ui.frame(2);

  // Station 4: a channel in each cell, each line drawn in its series' colour inside its cell.
  drag_onto(*channel(*ventrix, "Speed"), cell(0));
  drag_onto(*channel(*csv, "IA"), cell(2));
  drag_onto(*channel(*csv, "IB"), cell(3));
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(plotting::plot_lines(cell(i)).size(), 1u);
    until_drawn(cell(i));
  }
  ui.save_screenshot("road_4_grid_filled");

  // Station 5: the wheel zooms in on the Speed cell, a left drag pans, a double click fits.
  PlotCell& speed = cell(0);
  const auto fitted_x = range(speed, plot::AxisSlot::X1);
  ui.move_mouse(at(speed, 2.0, 0.5));
  ui.frame();
  ui.wheel(2);
  const auto zoomed = range(speed, plot::AxisSlot::X1);
  EXPECT_LT(zoomed.second - zoomed.first, fitted_x.second - fitted_x.first);
  ui.save_screenshot("road_5_zoomed");
  ui.drag(inside(speed, 0.6, 0.5), inside(speed, 0.3, 0.5), gui::MouseButton::left, 10);
  ui.frame(2);
  const auto panned = range(speed, plot::AxisSlot::X1);
  EXPECT_GT(panned.first, zoomed.first) << "the view moved right, to later times";
  EXPECT_NEAR(panned.second - panned.first, zoomed.second - zoomed.first, 1e-6);
  ui.click(inside(speed, 0.5, 0.5));
  ui.click(inside(speed, 0.5, 0.5));
  ui.frame(2);
  const auto refit = range(speed, plot::AxisSlot::X1);
  EXPECT_NEAR(refit.first, 0.0, 0.05);
  EXPECT_NEAR(refit.second, 4.0, 0.05);
  until_drawn(speed);
  ui.save_screenshot("road_5_fitted");

  // Station 6: a vertical line and a text from the cell's menu, a band from the legend's.
  add_annotation(at(speed, 0.5, 0.5), "Add vertical line");
  add_annotation(at(speed, 3.0, 0.3), "Add draggable text label");
  auto text_dialog = await_window("Edit Annotation Text");
  ASSERT_TRUE(text_dialog);
  ui.type_text("Step");
  ui.click(*text_dialog->find("Ok"));
  ui.frame(3);
  const auto markup_shot = ui.screenshot();
  const auto vlines = plotting::markup_items<plotting::VerticalLineAnnotation>(speed);
  ASSERT_EQ(vlines.size(), 1u);
  EXPECT_NEAR(vlines.front()->x_position(), 0.5, 0.05);
  {
    // The line's colour down the column it stands on.
    const float x = at(speed, vlines.front()->x_position(), 0).x;
    const auto colour = vlines.front()->color();
    const auto& area = speed.layout()->plot_area;
    EXPECT_GT(pixels_near(markup_shot, Box{x - 2, area.y0, x + 3, area.y1},
                          Pixel{colour.r, colour.g, colour.b}),
              100u);
  }
  const auto texts = plotting::markup_items<plotting::DragPoint>(speed);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts.front()->text(), "Step");
  {
    const auto label = box_of(texts.front()->label_item()->state().rect);
    const auto seen = measure(markup_shot, label);
    EXPECT_GT(contrast(seen.strongest, seen.background), 3.0) << "the text is drawn";
  }
  const auto& legend = speed.legend_geometry();
  ASSERT_TRUE(legend && !legend->entries.empty());
  const auto& swatch = legend->entries.front();
  const ImVec2 entry{static_cast<float>(swatch.x0 + 8),
                     static_cast<float>((swatch.y0 + swatch.y1) / 2)};
  ui.move_mouse(entry);
  ui.frame(2);
  ui.click(entry, gui::MouseButton::right);
  ASSERT_TRUE(ui.frames_until([&] {
    return ui.find("Add Confidence Band") && ui.find("Add Confidence Band")->state().visible;
  }));
  ui.click(*ui.find("Add Confidence Band"));
  const auto speed_line = plotting::plot_lines(speed).front();
  ASSERT_TRUE(
      ui.frames_until([&] { return plotting::confidence_bands_of(*speed_line).size() == 1; }));
  ui.move_mouse(inside(speed, 0.9, 0.9));
  ui.frame(3);
  const auto band_shot = ui.screenshot();
  EXPECT_GT(differing_pixels(markup_shot, band_shot, plot_area(speed)), 2000u)
      << "the band fills around its line";
  ui.save_screenshot("road_6_markup");

  // Station 7: a query window over IA, Ctrl and a left drag: its readout names the series.
  PlotCell& ia = cell(2);
  const gui::Image before_query = at_rest();
  Harness::save_image(before_query, "road_7_before_query");
  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.drag(inside(ia, 0.1, 0.2), inside(ia, 0.4, 0.8), gui::MouseButton::left, 10);
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ui.frame(2);
  ASSERT_TRUE(plotting::query_rect_bounds(ia));
  std::shared_ptr<plot::PlotAnnotation> readout;
  ASSERT_TRUE(ui.frames_until([&] {
    readout = plotting::query_rect_of(ia)->results_annotation();
    return readout && readout->state().visible;
  }));
  EXPECT_TRUE(std::string(readout->display_label()).starts_with("bay - IA:\n  Mean: "))
      << readout->display_label();
  ui.save_screenshot("road_7_query");

  // Station 8: Rise & Settling on Speed and an FFT on Wave, from the cells' menus: their
  // numbers in their tables (the step rises from 10 % to 90 % in ln 9 / 4 s; the wave is 5 Hz).
  choose_module(speed, 1);
  ASSERT_TRUE(ui.frames_until([&] { return results_shown(speed); }, 10, "the rise time"));
  EXPECT_NEAR(std::stod(result(speed, "Rise Time")), std::log(9.0) / 4, 0.01)
      << result(speed, "Rise Time");
  PlotCell& wave_cell = cell(1);
  choose_module(wave_cell, 2);
  ASSERT_TRUE(ui.frames_until([&] { return results_shown(wave_cell); }, 10, "the FFT's results"));
  const auto peak = analysis_host(wave_cell).results_table()->shown_rows().front();
  ASSERT_GE(peak.size(), 3u);
  EXPECT_NEAR(std::stod(peak[1]), 5.0, 0.1) << peak[0] << " " << peak[1] << " " << peak[2];
  EXPECT_NEAR(std::stod(peak[2]), 1.0, 0.1) << "amplitude";
  ASSERT_TRUE(plotting::fft_overlay(wave_cell.module_host()));
  EXPECT_TRUE(ui.frames_until(
      [&] { return plotting::fft_overlay(wave_cell.module_host())->window()->state().visible; }));
  ui.save_screenshot("road_8_modules");

  // Station 9: Export File of the date-time CSV from its row's menu, through the program's save
  // dialog, and the export opened again: the same absolute times.
  ui.click(*csv, gui::MouseButton::right);
  std::shared_ptr<gui::Popup> row_menu;
  ASSERT_TRUE(ui.frames_until([&] {
    row_menu = csv->find_as<gui::Popup>("menu");
    return row_menu && row_menu->is_open() && row_menu->state().visible;
  }));
  auto export_menu = row_menu->find_as<gui::Menu>("Export File");
  ASSERT_TRUE(export_menu);
  ui.frame();
  ui.move_mouse(export_menu->state().rect.center());
  std::shared_ptr<gui::Item> to_csv;
  ASSERT_TRUE(ui.frames_until([&] {
    to_csv = export_menu->find("Export to .csv");
    return export_menu->is_open() && to_csv && to_csv->state().visible;
  }));
  ui.move_mouse(to_csv->state().rect.center());
  ui.frame(2);
  ui.click(*to_csv);
  auto save = await_window("Export to .csv");
  ASSERT_TRUE(save);
  type_into(*save, "##folder", data.string(), true);
  type_into(*save, "##file_name", "bay export");
  ui.save_screenshot("road_9_export_dialog");
  ui.click(*save->find("Save"));
  ASSERT_TRUE(ui.frames_until(
      [&] { return fs::exists(data / "bay export.csv") && !window_titled("Export to .csv"); }));
  open_data_files(data, {"bay export.csv"});
  const auto exported = loaded("bay export");
  ASSERT_TRUE(exported);
  {
    const auto& original = *csv->model();
    const auto& copy = *exported->model();
    EXPECT_TRUE(copy.metadata.is_datetime()) << "the export keeps the recording's dates";
    EXPECT_EQ(copy.metadata.start_time(), original.metadata.start_time());
    const auto times = original.df->column("__index__").float64();
    const auto copied = copy.df->column("__index__").float64();
    ASSERT_EQ(copied.size(), times.size());
    const double start = original.metadata.start_time_or(0),
                 copy_start = copy.metadata.start_time_or(0);
    for (std::size_t i = 0; i < times.size(); i += 37)
      EXPECT_NEAR(copy_start + copied[i], start + times[i], 1e-6) << i;
  }
  ui.save_screenshot("road_9_exported_and_opened");

  // Station 10: the workspace saved, closed (a new one) and opened again: every plot area shows
  // the same pixels.
  const gui::Image before = at_rest();
  Harness::save_image(before, "road_10_before_save");
  std::vector<plot::Rect> areas;
  for (std::size_t i = 0; i < 4; ++i) areas.push_back(plot_area(cell(i)));
  menu("File", "Save Workspace As...");
  auto save_as = await_window("Save Workspace As");
  ASSERT_TRUE(save_as);
  type_into(*save_as, "##folder", data.string(), true);
  type_into(*save_as, "##file_name", "road");
  ui.click(*save_as->find("Save"));
  const fs::path saved = data / "road.trazzo";
  ASSERT_TRUE(ui.frames_until([&] {
    return !app::operation_running() && core::workspace_state().path() == std::optional(saved);
  }));
  app::join_worker();
  menu("File", "New Workspace");
  ASSERT_TRUE(ui.frames_until([&] { return plotting::plot_lines(cell(0)).empty(); }));
  ui.save_screenshot("road_10_closed");
  menu("File", "Open Workspace...");
  auto load = await_window("Load Workspace");
  ASSERT_TRUE(load);
  type_into(*load, "##folder", data.string(), true);
  ASSERT_TRUE(load->find("road.trazzo"));
  ui.click(*load->find("road.trazzo"));
  ui.frame(2);
  ui.click(*load->find("Open"));
  ASSERT_TRUE(ui.frames_until(
      [&] {
        const auto shown = tab();
        if (app::operation_running() || !shown) return false;
        return shown->shown_cells().size() == 4 &&
               std::ranges::all_of(shown->shown_cells(),
                                   [](const auto& c) { return !plotting::plot_lines(*c).empty(); });
      },
      30, "the workspace open again"));
  app::join_worker();
  for (std::size_t i = 0; i < 4; ++i) until_drawn(cell(i));
  // The cells are new ones, built from the workspace.
  ASSERT_TRUE(ui.frames_until([&] { return results_shown(cell(0)) && results_shown(cell(1)); }, 10,
                              "the modules' results"));
  const gui::Image after = at_rest();
  Harness::save_image(after, "road_10_opened_again");
  // A workspace keeps no query window: IA shows as it did before the query.
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(differing_pixels(i == 2 ? before_query : before, after, areas[i]), 0u)
        << "plot area of cell " << i;
}

// ---- live streams ----

class LiveRoadTest : public RoadTest {
 protected:
  std::shared_ptr<sidebar::FileWidget> live_row() {
    for (const auto& child : sidebar::selection().file_area()->children())
      if (auto row = std::dynamic_pointer_cast<sidebar::FileWidget>(child);
          row && row->model() && row->model()->live_stream)
        return row;
    return nullptr;
  }
  // File > Connect to PMU / Relay... with the dialog showing `settings` (the last connection),
  // Connect, and frames until the stream's file is in the sidebar (`pump` runs each frame: a
  // peer the test feeds).
  std::shared_ptr<sidebar::FileWidget> connect(const live::ConnectionSettings& settings,
                                               const std::function<void()>& pump = {}) {
    preferences.set("pmu_last_connection", core::Json::parse(settings.as_dict().dump()));
    menu("File", "Connect to PMU / Relay...");
    EXPECT_TRUE(ui.find("Connect"));
    if (!ui.find("Connect")) return nullptr;
    ui.click(*ui.find("Connect"));
    std::shared_ptr<sidebar::FileWidget> row;
    EXPECT_TRUE(ui.frames_until(
        [&] {
          if (pump) pump();
          return (row = live_row()) && !row->series_rows().empty() &&
                 !window_titled("Connecting: " + settings.name);
        },
        20, "the stream's file"));
    return row;
  }
  // From here on the program's own loop runs as main runs it: the clock in real time, a frame
  // only when something asks for one, and each presented frame read back, so that what the
  // test reads is what the window shows (no frame drawn for the test).
  void run_as_the_program() {
    ui.clock().run_in_real_time();
    ui.viewport().wait_for_input = true;
    ui.viewport().set_retrieve_framebuffer(true);
  }
  // Loop passes until the window, as last presented, shows what `done` asks for (`pump` runs
  // before each pass: a peer the test feeds); that frame, or none after a limit that only ends
  // a hang.
  std::optional<gui::Image> shown_until(const std::function<bool(const gui::Image&)>& done,
                                        const std::function<void()>& pump, std::string_view what) {
    const auto give_up = std::chrono::steady_clock::now() +
                         std::chrono::duration<double>(Harness::wait_patience_seconds);
    std::uint64_t seen = 0;
    while (std::chrono::steady_clock::now() < give_up) {
      if (pump) pump();
      ui.context().loop().pass();
      const auto shown = ui.viewport().framebuffer();
      if (!shown.image || shown.frame == seen) continue;
      seen = shown.frame;
      if (done(*shown.image)) return *shown.image;
    }
    ADD_FAILURE() << "the window never showed " << what;
    return std::nullopt;
  }
  // The stream's first channel dropped on the first cell: the window draws its line, and draws
  // it elsewhere as the data flows; Disconnect from the file's menu: the line stays.
  void plot_and_disconnect(const std::shared_ptr<sidebar::FileWidget>& row, const std::string& name,
                           const std::function<void()>& pump = {}) {
    ASSERT_TRUE(row);
    if (!row->is_open()) ui.click({row->state().rect.min.x + 80, row->state().rect.center().y});
    ASSERT_TRUE(ui.frames_until([&] { return row->is_open(); }));
    // A few thousand samples in the file before the user drags the channel, as when one
    // watches the stream come in first.
    ASSERT_TRUE(ui.frames_until(
        [&] {
          if (pump) pump();
          return row->model()->df && row->model()->df->row_count() > 3000;
        },
        30, "the stream's first samples"));
    ui.frame(2);
    PlotCell& target = cell(0);
    drag_onto(*row->series_rows().front(), target);
    ui.move_mouse({5, ui.viewport().size().y - 5});  // no hover readout in the cell
    ui.frame();
    run_as_the_program();
    const auto line_drawn = [&](const gui::Image& shot) { return drawn(shot, target) > 40; };
    const auto first = shown_until(line_drawn, pump, "the live line in its colour");
    ASSERT_TRUE(first);
    Harness::save_image(*first, name + "_drawn");
    const auto second = shown_until(
        [&](const gui::Image& shot) {
          return line_drawn(shot) && differing_pixels(*first, shot, plot_area(target)) > 100;
        },
        pump, "the live line moved on");
    ASSERT_TRUE(second);
    Harness::save_image(*second, name + "_moved");

    ui.click(*row, gui::MouseButton::right);
    ASSERT_TRUE(ui.frames_until(
        [&] { return ui.find("Disconnect") && ui.find("Disconnect")->state().visible; }));
    ui.click(*ui.find("Disconnect"));
    ASSERT_TRUE(ui.frames_until([&] { return row->header_text().ends_with("[disconnected]"); }, 10))
        << row->header_text();
    ui.move_mouse({5, ui.viewport().size().y - 5});
    run_as_the_program();
    const auto after = shown_until(line_drawn, {}, "the line after Disconnect");
    ASSERT_TRUE(after);
    Harness::save_image(*after, name + "_disconnected");
  }
};

TEST_F(LiveRoadTest, AC37118StreamIsDrawnMovesAndStaysAfterDisconnect) {
  live::testing::FakePmu::Options options;
  options.period_ms = 1;
  live::testing::FakePmu pmu(options);
  live::ConnectionSettings settings;
  settings.port = pmu.port();
  settings.idcode = 7;
  settings.name = "Feeder";
  settings.local_time = false;
  plot_and_disconnect(connect(settings), "road_11_c37118");
}

TEST_F(LiveRoadTest, ASelCwsStreamIsDrawnMovesAndStaysAfterDisconnect) {
  const int port = live::testing::free_udp_port();
  live::testing::UdpPeer relay;
  // The relay's configuration, then packets of 50 samples at 100 per second: a slow sine.
  std::int64_t sample = 0;
  const auto pump = [&] {
    relay.send_to(
        port, live::cws::testing::config_packet(0xAB, 100, {1.0f}, std::string("Relay\0VA\0", 9)));
    std::vector<std::int32_t> raw;
    for (int i = 0; i < 50; ++i, ++sample)
      raw.push_back(static_cast<std::int32_t>(1000 * std::sin(2 * M_PI * 0.5 * sample / 100.0)));
    relay.send_to(port, live::cws::testing::data_packet(
                            0xAB, (1'700'000'000LL * 100 + sample - 50) * 10'000'000, raw));
  };
  live::ConnectionSettings settings;
  settings.protocol = "sel_cws";
  settings.udp_port = port;
  settings.host = "";
  settings.name = "Relay";
  settings.local_time = false;
  plot_and_disconnect(connect(settings, pump), "road_12_sel_cws", pump);
}

}  // namespace
}  // namespace trazzo::ui_test
