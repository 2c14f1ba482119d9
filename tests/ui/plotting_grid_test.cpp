// A plot tab in the real window: stepper clicks resize the grid, cells land column by column,
// and a titled 3 x 2 grid is kept as a screenshot.

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "document/model.hpp"
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "gui/containers.hpp"
#include "gui/dialogs.hpp"
#include "gui/popups.hpp"
#include "gui/window.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "ui/harness/harness.hpp"
#include "ui/harness/screen_pixels.hpp"

namespace trazzo::plotting {
namespace {

using ui_test::UiTest;

std::shared_ptr<PlotTab> plot_tab(gui::Item& root) {
  auto window = root.add<gui::Window>("Main");
  window->primary = true;
  window->no_title_bar = true;
  auto bar = window->add<gui::TabBar>("##book");
  auto tab = bar->add<gui::Tab>("Plot 1");
  auto widget = std::make_shared<PlotTab>(tab);
  tab->attach(widget);
  return widget;
}

TEST_F(UiTest, StepperClicksGrowTheGridColumnByColumn) {
  auto widget = plot_tab(ui.root());
  ui.frame(2);
  ui.click(widget->rows_stepper().plus_button());
  ui.click(widget->cols_stepper().plus_button());
  ui.frame(2);
  ASSERT_EQ(widget->rows(), 2);
  ASSERT_EQ(widget->cols(), 2);
  const auto& cells = widget->plot_list();
  const auto rect = [&](int i) { return cells[i]->state().rect; };
  EXPECT_LT(rect(0).min.y, rect(1).min.y);  // cell 1 below cell 0
  EXPECT_LT(rect(0).min.x, rect(2).min.x);  // cell 2 starts the second column
  EXPECT_FALSE(cells[4]->state().visible);
  const float half_width = rect(0).width();
  EXPECT_EQ(commands::bus().undo_label(widget->record_uid()), "Set Plot Grid");
  commands::bus().undo(widget->record_uid());
  ui.frame(2);
  EXPECT_EQ(widget->cols(), 1);
  EXPECT_GT(rect(0).width(), 1.5f * half_width);  // one column fills the tab again
}

TEST_F(UiTest, StackedCellsShareTheLeftAndRightEdgesOfTheirPlotAreas) {
  auto widget = plot_tab(ui.root());
  widget->change_subplot_count(3, 2);
  // Y tick labels of very different widths in each column.
  const std::array<double, 6> top = {2, 250000, -0.000125, 1, 5, 1e9};
  for (int i = 0; i < 6; ++i) {
    auto line = std::make_shared<plot::PlotLine>("s");
    line->set_xy({0, 1}, {0, top[i]});
    widget->plot_list()[i]->attach(line);
    widget->plot_list()[i]
        ->axis(plot::AxisSlot::Y1)
        .set_range(std::min(0.0, top[i]), std::max(0.0, top[i]));
  }
  ui.frame(4);
  for (int column = 0; column < 2; ++column) {
    SCOPED_TRACE(column);
    const auto area = [&](int row) {
      return widget->plot_list()[column * 3 + row]->layout()->plot_area;
    };
    for (int row = 1; row < 3; ++row) {
      EXPECT_EQ(area(row).x0, area(0).x0);
      EXPECT_EQ(area(row).x1, area(0).x1);
    }
  }
  // The second column's plot areas start right of the first's.
  EXPECT_GT(widget->plot_list()[3]->layout()->plot_area.x0,
            widget->plot_list()[0]->layout()->plot_area.x1);
}

TEST_F(UiTest, HoveringTheYAxisHoldsTheXAxisUntilThePointerLeaves) {
  auto widget = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  ui.frame(2);
  ASSERT_TRUE(cell.layout());
  const auto& area = cell.layout()->plot_area;
  const ImVec2 inside{static_cast<float>((area.x0 + area.x1) / 2),
                      static_cast<float>((area.y0 + area.y1) / 2)};
  ui.move_mouse({static_cast<float>(area.x0 - 8), inside.y});
  ui.frame(2);
  EXPECT_TRUE(cell.axis(plot::AxisSlot::X1).lock_min);
  EXPECT_TRUE(cell.axis(plot::AxisSlot::X1).lock_max);
  EXPECT_TRUE(cell.axis(plot::AxisSlot::Y1).restrict_fit_to_range);
  ui.move_mouse(inside);
  ui.frame(2);
  EXPECT_FALSE(cell.axis(plot::AxisSlot::X1).lock_min);
  EXPECT_FALSE(cell.axis(plot::AxisSlot::Y1).restrict_fit_to_range);
  EXPECT_EQ(widget->x_axis_user_lock_state(), std::pair(false, false));
}

TEST_F(UiTest, RightClickOnAPlotOpensItsMenuWhoseEditsAreUndoSteps) {
  auto widget = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  gui::popup_registry().set_host(ui.root());
  ui.frame(2);
  const auto& area = cell.layout()->plot_area;
  const ImVec2 inside{static_cast<float>((area.x0 + area.x1) / 2),
                      static_cast<float>((area.y0 + area.y1) / 2)};
  ui.click(inside, gui::MouseButton::right);
  ui.frame(3);
  EXPECT_TRUE(widget->plot_menu().is_open());
  EXPECT_FALSE(ui.find("Edit Second Y-Axis Label"));
  ASSERT_TRUE(ui.find("Edit Title"));
  ui.click(*ui.find("Edit Title"));
  ui.frame(3);
  ui.type_text("Bus voltage");
  ui.press_key(GLFW_KEY_ENTER);
  ui.frame(2);
  EXPECT_EQ(cell.title(), "Bus voltage");
  EXPECT_EQ(commands::bus().undo_label(widget->record_uid()), "Set Plot Title");

  ui.click(inside, gui::MouseButton::right);
  ui.frame(3);
  ui.click(*ui.find("Show Legend"));
  ui.frame(2);
  EXPECT_FALSE(cell.legend_visible());
  EXPECT_EQ(commands::bus().undo_label(widget->record_uid()), "Show Legend");
}

// Dear ImGui's "##" starts the hidden part of a label: a title or an axis label typed with one
// shows the part before it, as a legend entry does, and the record keeps the whole text.
TEST_F(UiTest, ATitleOrAxisLabelWithHashesShowsThePartBeforeThem) {
  auto widget = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  gui::popup_registry().set_host(ui.root());
  ui.frame(2);
  const plot::Rect start_area = cell.layout()->plot_area;
  const ImVec2 inside{static_cast<float>((start_area.x0 + start_area.x1) / 2),
                      static_cast<float>((start_area.y0 + start_area.y1) / 2)};
  const struct {
    const char* entry;
    const char* typed;
    std::function<std::string()> held;
  } edits[] = {
      {"Edit Title", "Bus##1", [&] { return cell.title(); }},
      {"Edit Y-Axis Label", "Voltage##pu", [&] { return cell.axis(plot::AxisSlot::Y1).label; }},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.entry);
    ui.click(inside, gui::MouseButton::right);
    ASSERT_TRUE(ui.frames_until([&] { return ui.find(edit.entry) != nullptr; }));
    ui.click(*ui.find(edit.entry));
    ui.settle();
    ui.type_text(edit.typed);
    ui.press_key(GLFW_KEY_ENTER);
    ASSERT_TRUE(ui.frames_until([&] { return edit.held() == edit.typed; }));
  }
  // The X axis label has no menu entry; add-ons set it.
  cell.set_axis_label(document::Axis::x, "Time##s");
  ui.move_mouse({0, 0});
  const auto x1 = static_cast<std::size_t>(plot::AxisSlot::X1);
  const auto y1 = static_cast<std::size_t>(plot::AxisSlot::Y1);
  ASSERT_TRUE(ui.frames_until([&] {
    const auto& layout = cell.layout();
    return layout && layout->axes[x1] && layout->axes[x1]->label == "Time";
  }));
  ui.settle();

  const plot::PlotLayout& layout = *cell.layout();
  const auto& x_axis = *layout.axes[x1];
  const auto& y_axis = *layout.axes[y1];
  EXPECT_EQ(y_axis.label, "Voltage");
  const plot::Rect& area = layout.plot_area;
  const plot::Point pad = layout.style.label_padding;
  const double mid_x = (area.x0 + area.x1) / 2, mid_y = (area.y0 + area.y1) / 2;
  const auto width = [](const char* text) { return ImGui::CalcTextSize(text).x; };
  const gui::Image image = ui.screenshot();
  ui.save_screenshot("labels_hidden_part");
  // Each is drawn centred on the plot area; the text drawn ends where the visible part does.
  EXPECT_NEAR(
      ui_test::ink_right(image, ui_test::Box{area.x0, layout.canvas.y0, area.x1, area.y0 - 1}),
      mid_x + width("Bus") / 2, 3.0)
      << "the title";
  EXPECT_NEAR(ui_test::ink_right(
                  image, ui_test::Box{area.x0, x_axis.datum + x_axis.ticks.max_size.h + 1.5 * pad.y,
                                      area.x1, layout.canvas.y1}),
              mid_x + width("Time") / 2, 3.0)
      << "the X axis label";
  EXPECT_NEAR(
      ui_test::ink_top(image,
                       ui_test::Box{layout.canvas.x0, area.y0,
                                    y_axis.datum - y_axis.ticks.max_size.w - 1.5 * pad.x, area.y1}),
      mid_y - width("Voltage") / 2, 3.0)
      << "the Y axis label, drawn upwards";
}

TEST_F(UiTest, ThreeByTwoGridWithTitlesAndAxisLabels) {
  auto widget = plot_tab(ui.root());
  widget->change_subplot_count(3, 2);
  const plot::Rgba palette[] = {{31, 119, 180, 255}, {255, 127, 14, 255}};
  for (int i = 0; i < 6; ++i) {
    auto& cell = *widget->plot_list()[i];
    cell.set_title("Cell " + std::to_string(i + 1));
    cell.axis(plot::AxisSlot::Y1).label = "Value";
    std::vector<double> x, y, y2;
    for (int k = 0; k <= 200; ++k) {
      x.push_back(k * 0.05);
      y.push_back(std::sin(k * 0.05 * (i + 1)));
      y2.push_back(0.5 * std::cos(k * 0.05 * (i + 1)));
    }
    cell.add<plot::PlotLine>("sin")->set_xy(x, y);
    cell.add<plot::PlotLine>("cos")->set_xy(x, y2);
    cell.axis(plot::AxisSlot::X1).set_range(0, 10);
    cell.axis(plot::AxisSlot::Y1).set_range(-1.2, 1.2);
    maintain_line_colours(cell, palette);
  }
  ui.frame(3);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(widget->plot_list()[i]->state().visible) << i;
  const auto path = ui.save_screenshot("plotting_grid_3x2");
  EXPECT_TRUE(std::filesystem::exists(path));
}

// Bright pixels (the readout's light text on the dark plot background) in a box of the image.
int bright_pixels(const gui::Image& image, float x0, float y0, float x1, float y1) {
  int count = 0;
  for (int y = std::max(0, static_cast<int>(y0)); y < std::min(image.height, static_cast<int>(y1));
       ++y)
    for (int x = std::max(0, static_cast<int>(x0)); x < std::min(image.width, static_cast<int>(x1));
         ++x) {
      const auto* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      if (p[0] > 180 && p[1] > 180 && p[2] > 180) ++count;
    }
  return count;
}

// The pointer over a cell's plot area shows its data coordinates in the lower right corner,
// and only there and only while it is over the plot area.
TEST_F(UiTest, APlotCellReadsOutTheDataCoordinatesUnderThePointer) {
  auto widget = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  cell.axis(plot::AxisSlot::X1).set_range(0, 10);
  cell.axis(plot::AxisSlot::Y1).set_range(-1, 1);
  ui.frame(3);
  const auto area = cell.layout()->plot_area;
  const ImVec2 pointer{static_cast<float>(area.x0 + 0.25 * area.width()),
                       static_cast<float>(area.y0 + 0.25 * area.height())};
  const float x1 = static_cast<float>(area.x1), y1 = static_cast<float>(area.y1);
  const auto corner = [&](const gui::Image& image) {
    return bright_pixels(image, x1 - 200, y1 - 40, x1 - 1, y1 - 1);
  };
  ui.move_mouse({x1 + 50, y1 + 50});
  ui.frame(2);
  EXPECT_EQ(corner(ui.screenshot()), 0) << "no readout while the pointer is elsewhere";

  ui.move_mouse(pointer);
  ui.frame(2);
  const std::string text =
      plot::mouse_position_text(cell.plot_state(), area, {pointer.x, pointer.y});
  EXPECT_EQ(text.substr(0, 4), "2.5,") << text;
  const auto image = ui.screenshot();
  ui.save_screenshot("plot_cell_mouse_readout");
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  EXPECT_GT(bright_pixels(image, x1 - 10 - size.x, y1 - 10 - size.y, x1 - 10, y1 - 10), 20)
      << "the readout is drawn in the corner";
  EXPECT_EQ(bright_pixels(image, x1 - 9, y1 - 40, x1 - 1, y1 - 1), 0) << "clear of the frame";
}

// Opened from the menu at the right edge of the window, the title editor is drawn as wide as
// it is placed, inside the window, centred on the pointer as far as the edge allows; its Ok
// button is on screen and applies the text.
TEST_F(UiTest, TheTitleEditorOpenedAtTheRightEdgeStaysInsideTheWindow) {
  auto widget = plot_tab(ui.root());
  auto& cell = *widget->plot_list()[0];
  gui::popup_registry().set_host(ui.root());
  gui::popup_registry().viewport_size = [this] { return ui.viewport().size(); };
  ui.frame(2);
  const auto& area = cell.layout()->plot_area;
  ui.click({static_cast<float>(area.x1 - 4), static_cast<float>(area.y0 + 40)},
           gui::MouseButton::right);
  ui.frame(3);
  ASSERT_TRUE(ui.find("Edit Title"));
  ui.click(*ui.find("Edit Title"));
  ui.frame(4);
  std::shared_ptr<gui::Window> dialog;
  for (const auto& child : ui.root().children())
    if (auto window = std::dynamic_pointer_cast<gui::Window>(child);
        window && window->label() == "Edit Title")
      dialog = window;
  ASSERT_TRUE(dialog);
  const gui::Rect rect = dialog->state().rect;
  const ImVec2 viewport = ui.viewport().size();
  EXPECT_FLOAT_EQ(rect.width(), gui::DialogSize::width);
  EXPECT_GE(rect.min.x, 0);
  EXPECT_LE(rect.max.x, viewport.x);
  EXPECT_FLOAT_EQ(rect.min.x, viewport.x - gui::DialogSize::width) << "pushed back from the edge";
  auto ok = ui.find("Ok");
  ASSERT_TRUE(ok);
  EXPECT_LE(ok->state().rect.max.x, viewport.x);
  ui.save_screenshot("title_editor_at_right_edge");
  ui.type_text("Feeder 7");
  ui.click(*ok);
  ui.frame(2);
  EXPECT_EQ(cell.title(), "Feeder 7");
}

}  // namespace
}  // namespace trazzo::plotting
