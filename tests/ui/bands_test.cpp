// A confidence band in the real window: added from its series' legend popup, edited from its
// own (rename, percent slider, mask, delete), each gesture one undo step and the rename none.

#include <optional>

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "commands/bus.hpp"
#include "core/app_context.hpp"
#include "core/scope_guard.hpp"
#include "gui/containers.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "plotting/bands/band_binding.hpp"
#include "plotting/bands/band_legend_popup.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/live/live_lines.hpp"
#include "plotting/menus/band_popup.hpp"
#include "plotting/menus/series_drag.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series_engine.hpp"
#include "plotting/structure_binding.hpp"
#include "support/plotted_series.hpp"
#include "ui/harness/harness.hpp"

namespace trazzo::plotting {
namespace {

using commands::bus;

class BandsUiTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    install_series_edit();
    install_band_edit();
    auto window = ui.root().add<gui::Window>("Main");
    window->primary = true;
    window->no_title_bar = true;
    books = window->add<gui::TabBar>("##books");
    auto book = add_plot_book(*books, "Book 1");
    widget = subplot_of(*find_tab_bar(*book)->children().front());
    cell = widget->plot_list()[0];
    auto draw_data = std::make_shared<SeriesDrawData>();
    std::vector<double> x;
    std::vector<float> y;
    for (int k = 0; k <= 50; ++k) {
      x.push_back(k);
      y.push_back(static_cast<float>(k) / 10.0f);
    }
    draw_data->set_normal_series(data::downsample::make_xy(x, y));
    line = plot_named_record(*cell, "Voltage", "Voltage", draw_data);
    cell->axis(plot::AxisSlot::X1).set_range(0, 50);
    cell->axis(plot::AxisSlot::Y1).set_range(-2, 8);
    ui.frame(3);
  }

  // The middle of the item's legend entry, found by hovering down the legend's column.
  std::optional<ImVec2> legend_entry(const plot::PlotSeries& item) {
    const auto& area = cell->layout()->plot_area;
    for (float y = static_cast<float>(area.y0) + 4; y < area.y0 + 120; y += 3) {
      const ImVec2 at{static_cast<float>(area.x0) + 30, y};
      ui.move_mouse(at);
      ui.frame();
      if (cell->legend_hovered().get() == &item) return at;
    }
    return std::nullopt;
  }

  void open_popup(const plot::PlotSeries& item) {
    const auto entry = legend_entry(item);
    ASSERT_TRUE(entry);
    ui.click(*entry, gui::MouseButton::right);
    ui.frame(2);
  }

  void click(plot::PlotSeries& item, const char* label) {
    auto target = item.find(label);
    ASSERT_TRUE(target) << label;
    ui.click(*target);
    ui.frame(2);
  }

  std::shared_ptr<gui::TabBar> books;
  std::shared_ptr<PlotTab> widget;
  std::shared_ptr<PlotCell> cell;
  std::shared_ptr<plot::PlotSeries> line;
};

TEST_F(BandsUiTest, LegendPopupsAddEditAndDeleteABandOneStepPerGesture) {
  open_popup(*line);
  click(*line, "Add Confidence Band");
  auto bands = confidence_bands_of(*line);
  ASSERT_EQ(bands.size(), 1u);
  auto band = bands.front();
  EXPECT_EQ(band->label(), "Voltage \u00b110%");
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Add Confidence Band");
  ui.press_key(GLFW_KEY_ESCAPE);
  ui.frame(2);

  // Rename: the field shows the label; Enter applies the trimmed text and records nothing.
  open_popup(*band);
  click(*band, "Rename");
  auto field = std::dynamic_pointer_cast<gui::InputText>(band->find("##band_rename"));
  ASSERT_TRUE(field && field->show());
  EXPECT_EQ(field->value, "Voltage \u00b110%");
  ui.type_text("  Tolerance ");
  ui.press_key(GLFW_KEY_ENTER);
  ui.frame(2);
  EXPECT_EQ(band->label(), "Tolerance");
  EXPECT_FALSE(field->show());
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Add Confidence Band");

  // A drag of the percent slider: live changes, one step at the release.
  auto slider = band->find(kBandPercentSlider);
  ASSERT_TRUE(slider && slider->state().visible);
  const ImVec2 from = slider->state().rect.center();
  ui.drag(from, {from.x + 60, from.y});
  ui.frame(2);
  const double percentage = band_params(*band_record(*band)).percentage;
  EXPECT_GT(percentage, 10.0);
  EXPECT_EQ(band->label().rfind("Voltage \u00b1", 0), 0u) << "the generated label is back";
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Adjust Confidence Band");
  click(*band, "Enable Mask");
  EXPECT_TRUE(band_params(*band_record(*band)).mask_enabled);
  bus().undo(widget->record_uid());
  EXPECT_FALSE(band_params(*band_record(*band)).mask_enabled);
  bus().undo(widget->record_uid());
  EXPECT_EQ(band_params(*band_record(*band)).percentage, 10.0);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Add Confidence Band");

  click(*band, "Delete");
  EXPECT_TRUE(confidence_bands_of(*line).empty());
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Delete Confidence Band");
  bus().undo(widget->record_uid());
  EXPECT_EQ(confidence_bands_of(*line).size(), 1u);
}

TEST_F(BandsUiTest, WindowEditorsShowTheWindowEachTimeThePopupOpens) {
  BandArgs window;
  window.start_time = 10.0;
  window.end_time = 20.0;
  add_confidence_band(*widget, *line, window);
  auto band = confidence_bands_of(*line).front();
  ui.frame(2);
  open_popup(*band);
  auto start = std::dynamic_pointer_cast<gui::InputDouble>(band->find("##band_start"));
  ASSERT_TRUE(start && start->state().visible);
  EXPECT_EQ(start->value, 10.0);
  const ImVec2 from = start->state().rect.center();
  ui.drag(from, {from.x + 40, from.y});
  ui.frame(2);
  EXPECT_GT(band_params(*band_record(*band)).start_time, 10.0);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Adjust Confidence Band");
  bus().undo(widget->record_uid());
  EXPECT_EQ(band_params(*band_record(*band)).start_time, 10.0);
  ui.press_key(GLFW_KEY_ESCAPE);
  ui.frame(2);
  open_popup(*band);
  start = std::dynamic_pointer_cast<gui::InputDouble>(band->find("##band_start"));
  ASSERT_TRUE(start);
  EXPECT_EQ(start->value, 10.0) << "the restored window";

  // On a time axis the same window is edited as dates and times.
  ui.press_key(GLFW_KEY_ESCAPE);
  ui.frame(2);
  cell->axis(plot::AxisSlot::X1).scale = plot::AxisScale::Time;
  ui.frame(2);
  open_popup(*band);
  EXPECT_TRUE(band->find("Start Time"));
  EXPECT_TRUE(band->find("End Time"));
  EXPECT_FALSE(band->find("##band_start"));
}

// A live stream's refresh brings the bands of its series up to date with the new values.
TEST_F(BandsUiTest, ALiveRecomputeRecalculatesTheBandsOfItsCells) {
  add_confidence_band(*widget, *line, {});
  auto band = confidence_bands_of(*line).front();
  ui.frame(2);
  const double width_before = band_record(*band)->band_width;

  std::vector<double> x;
  std::vector<float> y;
  for (int k = 0; k <= 50; ++k) {
    x.push_back(k);
    y.push_back(static_cast<float>(k));  // ten times the values the band was made from
  }
  draw_data_of(*line)->set_normal_series(data::downsample::make_xy(x, y));
  core::ScopedOverride<live::LiveLinesServices> tabs{
      core::app().services<live::LiveLinesServices>()};
  core::app().services<live::LiveLinesServices>().plot_tabs = [this] {
    return std::vector<std::shared_ptr<PlotTab>>{widget};
  };
  live::recompute_plots({cell->uid()});
  ui.frame(2);
  EXPECT_DOUBLE_EQ(band_record(*band)->band_width, 10 * width_before)
      << "the band follows its series' new values";
}

}  // namespace
}  // namespace trazzo::plotting
