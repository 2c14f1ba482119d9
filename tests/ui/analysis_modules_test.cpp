// Analysis modules in the real window: a module chosen from the plot menu shows its results
// table with values, a drag of a window line updates them and is one undo step, and a right
// click on the table opens the module's settings.

#include <gtest/gtest.h>

#include <cmath>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "commands/bus.hpp"
#include "core/scope_guard.hpp"
#include "gui/containers.hpp"
#include "gui/context_menu.hpp"
#include "gui/popups.hpp"
#include "gui/toasts.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/modules/damping/damping.hpp"
#include "plotting/modules/damping/damping_overlay.hpp"
#include "plotting/modules/fft/fft.hpp"
#include "plotting/modules/fft/fft_overlay.hpp"
#include "plotting/modules/rise_settling/rise_settling.hpp"
#include "plotting/modules/window_lines.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_menu.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/query/query_commands.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/structure_binding.hpp"
#include "support/plotted_series.hpp"
#include "ui/harness/harness.hpp"
#include "ui/harness/screen_pixels.hpp"

namespace trazzo::plotting {
namespace {

using commands::bus;

class AnalysisModuleUiTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    gui::popup_registry().set_host(ui.root());
    auto window = ui.root().add<gui::Window>("Main");
    window->primary = true;
    window->no_title_bar = true;
    auto books = window->add<gui::TabBar>("##books");
    auto book = add_plot_book(*books, "Book 1");
    widget = subplot_of(*find_tab_bar(*book)->children().front());
    auto line = cell().add<plot::PlotLine>("response");
    std::vector<double> x, y;
    for (int i = 0; i <= 1000; ++i) {
      const double t = i * 0.01;
      x.push_back(t);
      y.push_back(t < 2.0 ? 0.0 : 1.0 - std::exp(-(t - 2.0) * 4.0));
    }
    line->set_xy(x, y);
    cell().axis(plot::AxisSlot::X1).set_range(0, 10);
    cell().axis(plot::AxisSlot::Y1).set_range(-0.5, 1.5);
    ui.frame(3);
  }

  PlotCell& cell() { return *widget->plot_list()[0]; }
  ImVec2 screen(double x, double y) {
    const auto& area = cell().layout()->plot_area;
    const auto mx = cell().axis(plot::AxisSlot::X1).mapping(false, area);
    const auto my = cell().axis(plot::AxisSlot::Y1).mapping(true, area);
    return {static_cast<float>(mx.to_px(x)), static_cast<float>(my.to_px(y))};
  }
  // The value cell of a row of the results table, empty while the row is missing.
  std::string shown(const std::string& label) {
    auto* table = analysis_host(cell()).results_table();
    if (!table) return {};
    for (const auto& row : table->shown_rows())
      if (row.size() > 1 && row[0] == label) return row[1];
    return {};
  }

  std::shared_ptr<PlotTab> widget;
};

TEST_F(AnalysisModuleUiTest, AModuleFromThePlotMenuShowsItsTableAndFollowsAWindowDrag) {
  ui.click(screen(5.0, 1.2), gui::MouseButton::right);
  ui.frame(3);
  ASSERT_TRUE(ui.find("Analysis Module"));
  ui.click(*ui.find("Analysis Module"));
  ui.frame(3);
  auto choice = ui.find_as<gui::RadioButtons>("##analysis_module");
  ASSERT_TRUE(choice);
  const auto& rect = choice->state().rect;
  ui.click({rect.min.x + 8, rect.min.y + rect.height() * 3 / 8});  // the second of four rows
  ui.frame(2);
  ASSERT_TRUE(analysis_host(cell()).has_analysis_module());
  EXPECT_EQ(analysis_host(cell()).analysis_module_type(), "rise_settling");
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Add Analysis Module");

  // The background result replaces the placeholder, and the table is revealed once measured.
  ASSERT_TRUE(ui.frames_until([&] { return !shown("Rise Time").empty(); }));
  ASSERT_TRUE(
      ui.frames_until([&] { return !analysis_host(cell()).results_table()->state().measuring; }));
  ui.frame(2);
  EXPECT_TRUE(analysis_host(cell()).stats_overlay()->state().visible);
  EXPECT_EQ(analysis_host(cell()).results_table()->headers().front(), "NER 234+");
  const auto table_rect = analysis_host(cell()).stats_overlay()->state().rect;
  EXPECT_GE(table_rect.min.x, cell().layout()->plot_area.x0);
  EXPECT_LE(table_rect.min.y, cell().layout()->plot_area.y0 + 20);
  EXPECT_FALSE(reference_lines(cell().module_host()).empty());

  // Dragging the Start line past the step changes the result; one undo step restores it.
  const auto before = analysis_host(cell()).results_table()->shown_rows();
  const double start = analysis_host(cell()).analysis_config().real("start_time");
  EXPECT_NEAR(start, 1.0, 1e-9);  // the middle 80 % of the view
  ui.drag(screen(start, 0.3), screen(5.0, 0.3));
  ui.frame(2);
  EXPECT_NEAR(analysis_host(cell()).analysis_config().real("start_time"), 5.0, 0.1);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Configure Analysis");
  ASSERT_TRUE(ui.frames_until(
      [&] { return analysis_host(cell()).results_table()->shown_rows() != before; }));

  bus().undo(widget->record_uid());
  EXPECT_EQ(analysis_host(cell()).analysis_config().real("start_time"), start);
  ASSERT_TRUE(ui.frames_until(
      [&] { return analysis_host(cell()).results_table()->shown_rows() == before; }));
  EXPECT_EQ(analysis_host(cell()).window_lines().lines().at("start_time")->x(), start);
}

// A window line's drag recomputes the module as the line moves and once more as it ends: the
// undo step writes the line's last place, and nothing writes it a second time.
TEST_F(AnalysisModuleUiTest, AWindowLineDragAsksForOneRecomputeAtItsEnd) {
  bus().dispatch(plotting::tab_command<AddAnalysisModuleCommand>(
      widget->record_uid(),
      std::static_pointer_cast<PlotCell>(cell().shared_from_this())->record_uid(),
      "rise_settling"));
  ASSERT_TRUE(ui.frames_until([&] { return !shown("Rise Time").empty(); }));
  const auto requests = [&] { return analysis_host(cell()).analysis_job().counters().gen; };
  const double start = analysis_host(cell()).analysis_config().real("start_time");
  ui.move_mouse(screen(start, 0.3));
  ui.frame(2);
  ui.mouse_down();
  ui.frame();
  const auto before_drag = requests();
  for (const double x : {2.0, 3.0, 4.0, 5.0}) {
    ui.move_mouse(screen(x, 0.3));
    ui.frame(2);
  }
  EXPECT_GT(requests(), before_drag) << "the drag recomputes as the line moves";
  const auto before_release = requests();
  ui.mouse_up();
  ui.frame(3);
  EXPECT_EQ(requests() - before_release, 1u);
  EXPECT_NEAR(analysis_host(cell()).analysis_config().real("start_time"), 5.0, 0.1);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Configure Analysis");
  bus().undo(widget->record_uid());
  EXPECT_EQ(analysis_host(cell()).analysis_config().real("start_time"), start);
}

TEST_F(AnalysisModuleUiTest, ARightClickOnTheTableOpensTheSettingsAndDraggingUndocksIt) {
  PlotMenuHandler(cell()).add_analysis_module("rise_settling");
  ASSERT_TRUE(ui.frames_until([&] {
    return analysis_host(cell()).results_table() &&
           !analysis_host(cell()).results_table()->state().measuring;
  }));
  ui.frame(2);
  const auto rect = analysis_host(cell()).stats_overlay()->state().rect;
  ui.click(rect.center(), gui::MouseButton::right);
  ui.frame(3);
  ASSERT_TRUE(ui.find("Remove Module"));
  EXPECT_TRUE(ui.find("Rise Time metric"));
  ui.click(*ui.find("Remove Module"));
  ui.frame(2);
  EXPECT_FALSE(analysis_host(cell()).has_analysis_module());
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Remove Analysis Module");
  bus().undo(widget->record_uid());
  ASSERT_TRUE(ui.frames_until([&] {
    return analysis_host(cell()).results_table() &&
           !analysis_host(cell()).results_table()->state().measuring;
  }));
  ui.frame(2);

  const auto docked = analysis_host(cell()).stats_overlay()->state().rect;
  ui.drag(docked.center(), {docked.center().x - 150, docked.center().y + 100});
  ui.frame(3);
  auto& state = analysis_host(cell()).results_table()->state();
  EXPECT_FALSE(state.docked);
  ASSERT_TRUE(state.anchor);
  EXPECT_NEAR(analysis_host(cell()).stats_overlay()->state().rect.min.x, docked.min.x - 150, 3);
}

// On a time axis a window boundary is typed as a date and time: Enter moves it as one undo
// step that asks for one recompute, and the line follows.
TEST_F(AnalysisModuleUiTest, ATypedBoundaryTimeIsOneStepAndOneRecompute) {
  cell().axis(plot::AxisSlot::X1).scale = plot::AxisScale::Time;
  PlotMenuHandler(cell()).add_analysis_module("rise_settling");
  ASSERT_TRUE(ui.frames_until([&] {
    return analysis_host(cell()).results_table() &&
           !analysis_host(cell()).results_table()->state().measuring;
  }));
  ui.frame(2);
  ui.click(analysis_host(cell()).results_table()->table()->state().rect.center(),
           gui::MouseButton::right);
  ui.frame(3);
  auto start = ui.find_as<gui::InputText>("##start_time");
  ASSERT_TRUE(start);
  ui.click(*start);
  ui.frame(2);
  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.press_key(GLFW_KEY_A);
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  const auto [text, designator] = gui::format_datetime_field(3.5);
  ASSERT_EQ(designator,
            gui::format_datetime_field(analysis_host(cell()).analysis_config().real("start_time"))
                .second);
  ui.type_text(text);
  ui.frame();
  const auto requests = [&] { return analysis_host(cell()).analysis_job().counters().gen; };
  const auto before = requests();
  ui.press_key(GLFW_KEY_ENTER);
  ui.frame(3);
  EXPECT_DOUBLE_EQ(analysis_host(cell()).analysis_config().real("start_time"), 3.5);
  EXPECT_EQ(requests() - before, 1u);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Configure Analysis");
  EXPECT_DOUBLE_EQ(analysis_host(cell()).window_lines().lines().at("start_time")->x(), 3.5);
}

// The settings' series menu names a series whole: Dear ImGui's "##" marks a hidden id in the
// program's own labels, never in a series' name.
TEST_F(AnalysisModuleUiTest, TheSeriesMenuNamesASeriesWithHashesWhole) {
  auto draw_data = std::make_shared<SeriesDrawData>();
  const std::vector<double> x{0.0, 5.0, 10.0};
  const std::vector<float> y{0.0f, 1.0f, 0.5f};
  draw_data->set_normal_series(data::downsample::make_xy(x, y));
  plot_named_record(cell(), "Bus ## 2", "Bus ## 2", draw_data);
  PlotMenuHandler(cell()).add_analysis_module("rise_settling");
  ASSERT_TRUE(ui.frames_until([&] {
    return analysis_host(cell()).results_table() &&
           !analysis_host(cell()).results_table()->state().measuring;
  }));
  ui.frame(2);
  ui.click(analysis_host(cell()).stats_overlay()->state().rect.center(), gui::MouseButton::right);
  ui.frame(3);
  const auto menu = ui.find("Series");
  ASSERT_TRUE(menu);
  ui.move_mouse(menu->state().rect.center());
  ui.frame(5);
  const auto bus = menu->find("Bus ## 2");
  ASSERT_TRUE(bus);
  ASSERT_TRUE(ui.frames_until([&] { return bus->state().visible; }));
  EXPECT_EQ(bus->display_label(), "Bus ## 2");
  ui.frame(2);
  // The entry's text is drawn from its left edge to the end of the whole name (the selected
  // series is another, so no check mark follows it).
  const auto& rect = bus->state().rect;
  const int end = ui_test::ink_right(ui.screenshot(), ui_test::box_of(rect));
  EXPECT_NEAR(end - rect.min.x, ImGui::CalcTextSize("Bus ## 2", nullptr, false).x, 3.0);
}

// A click on a window boundary's field, without dragging, lets the user type the value; it
// applies on Enter as one undo step.
TEST_F(AnalysisModuleUiTest, AClickOnABoundaryFieldLetsTheUserTypeIt) {
  PlotMenuHandler(cell()).add_analysis_module("rise_settling");
  ASSERT_TRUE(ui.frames_until([&] {
    return analysis_host(cell()).results_table() &&
           !analysis_host(cell()).results_table()->state().measuring;
  }));
  ui.frame(2);
  const auto table = analysis_host(cell()).results_table()->table()->state().rect;
  ui.click(table.center(), gui::MouseButton::right);
  ui.frame(3);
  auto start = ui.find_as<gui::Number<double>>("##start_time");
  ASSERT_TRUE(start);
  ui.click(*start);
  ui.frame(3);
  ui.type_text("3.5");
  ui.press_key(GLFW_KEY_ENTER);
  ui.frame(3);
  EXPECT_DOUBLE_EQ(analysis_host(cell()).analysis_config().real("start_time"), 3.5);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Configure Analysis");
}

// The settings' Start and End sliders stand on one column, below one another, whatever the
// widths of their labels.
TEST_F(AnalysisModuleUiTest, TheStartAndEndSlidersOfTheSettingsStandOnOneColumn) {
  PlotMenuHandler(cell()).add_analysis_module("rise_settling");
  ASSERT_TRUE(ui.frames_until([&] {
    return analysis_host(cell()).results_table() &&
           !analysis_host(cell()).results_table()->state().measuring;
  }));
  ui.frame(2);
  ui.click(analysis_host(cell()).results_table()->table()->state().rect.center(),
           gui::MouseButton::right);
  ui.frame(3);
  const auto start = ui.find_as<gui::Number<double>>("##start_time");
  const auto end = ui.find_as<gui::Number<double>>("##end_time");
  ASSERT_TRUE(start && end);
  ui.save_screenshot("analysis_settings_window_sliders");
  const auto& a = start->state().rect;
  const auto& b = end->state().rect;
  EXPECT_FLOAT_EQ(a.min.x, b.min.x);
  EXPECT_FLOAT_EQ(a.max.x, b.max.x);
  EXPECT_GT(b.min.y, a.max.y - 1);
}

// A moved table keeps its station when it is built again at that station (a reopened
// workspace does so): the sizes a new table passes through while it fits its first results
// are no part of where it stands.
TEST_F(AnalysisModuleUiTest, ATableBuiltAgainAtItsStationStandsWhereItStood) {
  PlotMenuHandler(cell()).add_analysis_module("rise_settling");
  ASSERT_TRUE(ui.frames_until([&] {
    return !shown("Rise Time").empty() && !analysis_host(cell()).results_table()->state().measuring;
  }));
  ui.frame(2);
  const auto docked = analysis_host(cell()).stats_overlay()->state().rect;
  ui.drag(docked.center(), {docked.center().x - 200, docked.center().y + 120});
  ui.frame(4);
  ASSERT_FALSE(analysis_host(cell()).results_table()->state().docked);
  const auto placed = analysis_host(cell()).stats_overlay()->state().rect;
  const auto station = analysis_host(cell()).results_table()->state().anchor;
  ASSERT_TRUE(station);

  analysis_host(cell()).remove_stats_overlay();
  ui.frame(2);
  analysis_host(cell()).toggle_stats_overlay();
  auto& state = analysis_host(cell()).results_table()->state();
  state.docked = false;
  state.anchor = station;
  ASSERT_TRUE(
      ui.frames_until([&] { return !shown("Rise Time").empty() && !state.content_changed; }));
  ui.frame(3);
  EXPECT_NEAR(analysis_host(cell()).stats_overlay()->state().rect.min.x, placed.min.x, 1);
  EXPECT_NEAR(analysis_host(cell()).stats_overlay()->state().rect.min.y, placed.min.y, 1);
}

// The results window keeps room around its table; only the table answers the pointer. Beside
// it a right click opens the cell's own menu and a Ctrl drag draws a query window.
TEST_F(AnalysisModuleUiTest, BesideTheResultsTableThePointerReachesThePlot) {
  PlotMenuHandler(cell()).add_analysis_module("rise_settling");
  ASSERT_TRUE(ui.frames_until([&] {
    return !shown("Rise Time").empty() && !analysis_host(cell()).results_table()->state().measuring;
  }));
  ui.frame(3);
  const gui::Rect window = analysis_host(cell()).stats_overlay()->state().rect;
  const gui::Rect table = analysis_host(cell()).results_table()->table()->state().rect;
  ASSERT_GT(window.max.y, table.max.y + 8) << "the window is bigger than its table";
  const ImVec2 beside{table.min.x + 20, (table.max.y + window.max.y) / 2};
  ASSERT_FALSE(table.contains(beside));

  ui.move_mouse(beside);
  ui.frame(2);
  ui.click(beside, gui::MouseButton::right);
  ui.frame(3);
  EXPECT_FALSE(ui.find("Remove Module")) << "not the module's settings";
  EXPECT_TRUE(widget->plot_menu().is_open()) << "the cell's own menu";
  ui.press_key(GLFW_KEY_ESCAPE);
  ui.frame(2);
  gui::popup_registry().close_all_popups();
  ui.frame(2);

  ui.move_mouse(beside);
  ui.frame(2);
  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.drag(beside, {beside.x - 120, beside.y + 120}, gui::MouseButton::left, 10);
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ui.frame(2);
  EXPECT_TRUE(query_rect_bounds(cell())) << "a Ctrl drag beside the table draws a query";
  EXPECT_TRUE(analysis_host(cell()).results_table()->state().docked)
      << "and does not move the table";

  const ImVec2 on_table = table.center();
  ui.move_mouse(on_table);
  ui.frame(2);
  ui.click(on_table, gui::MouseButton::right);
  ui.frame(3);
  EXPECT_TRUE(ui.find("Remove Module")) << "the table itself opens the settings";
}

TEST_F(AnalysisModuleUiTest, TheFftSpectrumWindowTakesTheCornerAndTheTableStacksBelowIt) {
  PlotMenuHandler(cell()).add_analysis_module("fft");
  ASSERT_TRUE(ui.frames_until([&] {
    return analysis_host(cell()).results_table() &&
           !analysis_host(cell()).results_table()->state().measuring;
  }));
  ASSERT_TRUE(ui.frames_until(
      [&] { return analysis_host(cell()).results_table()->shown_rows().at(0).at(0) != "Status"; }));
  ui.frame(4);
  ASSERT_TRUE(fft_overlay(cell().module_host()));
  const auto spectrum = fft_overlay(cell().module_host())->window()->state().rect;
  const auto table = analysis_host(cell()).results_table()->table()->state().rect;
  EXPECT_TRUE(fft_overlay(cell().module_host())->window()->state().visible);
  EXPECT_GE(table.min.y, spectrum.max.y);
  EXPECT_NEAR(spectrum.max.x, table.max.x, 2);  // both in the top-right corner
  ui.save_screenshot("fft_module");
}

// A toast is drawn above a module's floating window, also one the user clicked last: its title
// and border, in a colour nothing else draws, show where the spectrum window lies under it.
TEST_F(AnalysisModuleUiTest, AToastIsDrawnAboveTheSpectrumWindow) {
  const ImVec4 magenta(1, 0, 1, 1);
  gui::ToastCenter::Services services;
  services.clock = core::ui_now;
  services.wake = [] { gui::ui::wake(); };
  services.copy_to_clipboard = [](const std::string&) {};
  services.accent = [magenta](std::optional<gui::NotificationKind>) { return magenta; };
  services.text_color = [magenta] { return magenta; };
  gui::toasts().set_services(services);
  gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  const core::AtExit detached([] {
    gui::toasts().dismiss_all();
    gui::toasts().detach();
    gui::toasts().set_services(gui::ToastCenter::Services{
        core::ui_now, [] { gui::ui::wake(); }, [](const std::string&) {},
        [](std::optional<gui::NotificationKind>) { return ImVec4(1, 1, 1, 1); },
        [] { return ImVec4(1, 1, 1, 1); }});
  });

  PlotMenuHandler(cell()).add_analysis_module("fft");
  ASSERT_TRUE(ui.frames_until([&] {
    return analysis_host(cell()).results_table() &&
           !analysis_host(cell()).results_table()->state().measuring;
  }));
  ASSERT_TRUE(ui.frames_until(
      [&] { return analysis_host(cell()).results_table()->shown_rows().at(0).at(0) != "Status"; }));
  ui.frame(4);
  ASSERT_TRUE(fft_overlay(cell().module_host()));
  gui::show_warning_notification(
      "Some values of the workspace could not be read; cell 1 kept "
      "its defaults for the key 'fft.window'.");
  std::shared_ptr<gui::Toast> toast;
  ASSERT_TRUE(ui.frames_until([&] {
    gui::toasts().tick();
    const auto all = gui::toasts().toasts();
    toast = all.empty() ? nullptr : all.front();
    return toast && toast->state == gui::ToastState::shown;
  }));
  // The spectrum window over the toast, and clicked: the window the user focused last.
  auto* fft = fft_overlay(cell().module_host());
  const auto at = toast->window->state().rect;
  ui.drag(fft->window()->state().rect.center(), {at.min.x + 60, at.center().y + 40});
  ui.click({at.min.x + 60, at.center().y + 40});
  ui.frame(4);
  gui::toasts().tick();
  const auto spectrum = fft->window()->state().rect;
  const gui::Rect both{{std::max(at.min.x, spectrum.min.x), std::max(at.min.y, spectrum.min.y)},
                       {std::min(at.max.x, spectrum.max.x), std::min(at.max.y, spectrum.max.y)}};
  ASSERT_GT(both.max.x - both.min.x, 100) << "the spectrum window lies under most of the toast";
  ASSERT_GT(both.max.y - both.min.y, 20);

  const gui::Image shot = ui.screenshot();
  int shown = 0;
  for (int y = static_cast<int>(both.min.y); y < static_cast<int>(both.max.y); ++y)
    for (int x = static_cast<int>(both.min.x); x < static_cast<int>(both.max.x); ++x)
      if (const ui_test::Pixel p = ui_test::pixel_at(shot, x, y);
          p[0] > 150 && p[1] < 90 && p[2] > 150)
        ++shown;
  EXPECT_GT(shown, 100) << "the toast's text and border are drawn over the spectrum window";
  ui.save_screenshot("toast_above_spectrum");
}

TEST_F(AnalysisModuleUiTest, TheSpectrumWindowDragsWithinTheCellAndKeepsItsPlaceWhenShownAgain) {
  PlotMenuHandler(cell()).add_analysis_module("fft");
  ASSERT_TRUE(ui.frames_until([&] {
    return analysis_host(cell()).results_table() &&
           !analysis_host(cell()).results_table()->state().measuring;
  }));
  ASSERT_TRUE(ui.frames_until(
      [&] { return analysis_host(cell()).results_table()->shown_rows().at(0).at(0) != "Status"; }));
  ui.frame(4);
  auto* fft = fft_overlay(cell().module_host());
  ASSERT_TRUE(fft);
  EXPECT_FALSE(fft->peak_labels().empty());
  const auto docked = fft->window()->state().rect;
  const auto docked_table = analysis_host(cell()).results_table()->table()->state().rect;

  ui.drag(docked.center(), {docked.center().x - 200, docked.center().y + 150});
  ui.frame(4);
  EXPECT_FALSE(fft->state().docked);
  ASSERT_TRUE(fft->state().anchor);
  const auto moved = fft->window()->state().rect;
  EXPECT_NEAR(moved.min.x, docked.min.x - 200, 3);
  EXPECT_NEAR(moved.min.y, docked.min.y + 150, 3);
  // The docked table moves up into the corner the spectrum left.
  EXPECT_LT(analysis_host(cell()).results_table()->table()->state().rect.min.y, docked_table.min.y);

  // A drag far past the cell stops at its edge.
  ui.drag(moved.center(), {moved.center().x + 5000, moved.center().y + 5000});
  ui.frame(4);
  const auto& host = cell().state().rect;
  const auto edge = fft->window()->state().rect;
  EXPECT_NEAR(edge.max.x, host.max.x, 2);
  EXPECT_NEAR(edge.max.y, host.max.y, 2);

  // Hidden with its tab and shown again, the window comes back where it was left.
  analysis_host(cell()).hide_stats_overlay();
  ui.frame(3);
  EXPECT_FALSE(fft->window()->state().visible);
  analysis_host(cell()).show_stats_overlay();
  ui.frame(4);
  EXPECT_TRUE(fft->window()->state().visible);
  EXPECT_NEAR(fft->window()->state().rect.min.x, edge.min.x, 1);
  EXPECT_NEAR(fft->window()->state().rect.min.y, edge.min.y, 1);
}

TEST_F(AnalysisModuleUiTest, DampingCurvesAreSampledForTheViewAfterAZoom) {
  PlotMenuHandler(cell()).add_analysis_module("damping");
  ASSERT_TRUE(ui.frames_until([&] {
    return damping_overlay(cell().module_host()) &&
           damping_overlay(cell().module_host())->has_fit();
  }));
  cell().axis(plot::AxisSlot::X1).set_range(2, 3);
  cell().report_user_change(plot::ChangedAxes{}.set(static_cast<std::size_t>(plot::AxisSlot::X1)));
  ASSERT_TRUE(ui.frames_until([&] {
    const auto drawn = damping_overlay(cell().module_host())->drawn_view();
    return drawn && drawn->x0 == 2 && drawn->x1 == 3;
  }));
  const auto view = *damping_overlay(cell().module_host())->drawn_view();
  const auto& fit = damping_overlay(cell().module_host())->fit_line()->points;
  ASSERT_FALSE(fit.empty());
  EXPECT_GE(fit.front().x, view.x0 - 2 * view.units_per_px);
  EXPECT_LE(fit.back().x, view.x1 + 2 * view.units_per_px);
}

}  // namespace
}  // namespace trazzo::plotting
