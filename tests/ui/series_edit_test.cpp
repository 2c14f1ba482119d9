// A plotted series' legend entry in the real window: its popup renames, retypes, moves to the
// secondary axis and deletes the series, dragging the entry onto another cell moves it, and
// each is one undo step that undo and redo restore.

#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "core/app_context.hpp"
#include "core/scope_guard.hpp"
#include "document/model.hpp"
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "gui/containers.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/file_drops.hpp"
#include "plotting/menus/series_drag.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series_engine.hpp"
#include "plotting/series_reactions.hpp"
#include "plotting/structure_binding.hpp"
#include "plotting/theme_refresh.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "support/plotted_series.hpp"
#include "ui/harness/harness.hpp"
#include "ui/harness/screen_pixels.hpp"

namespace trazzo::plotting {
namespace {

using commands::bus;
using ::testing::ElementsAre;

class SeriesEditUiTest : public ui_test::UiTest {
 protected:
  core::ScopedOverride<decltype(SeriesServices::series_colors)> colors_{
      core::app().services<SeriesServices>().series_colors, [] {
        return std::vector<plot::Rgba>{{200, 40, 40, 255}, {40, 40, 200, 255}};
      }};

  void SetUp() override {
    install_series_edit();
    install_tab_drops();  // a legend entry dropped on another cell
    auto window = ui.root().add<gui::Window>("Main");
    window->primary = true;
    window->no_title_bar = true;
    books = window->add<gui::TabBar>("##books");
    auto book = add_plot_book(*books, "Book 1");
    widget = subplot_of(*find_tab_bar(*book)->children().front());
    widget->change_subplot_count(2, 1);
  }

  PlotCell& cell(int i) { return *widget->plot_list()[i]; }

  std::shared_ptr<plot::PlotSeries> add_series(int i, const std::string& name) {
    auto draw_data = std::make_shared<SeriesDrawData>();
    std::vector<double> x;
    std::vector<float> y;
    for (int k = 0; k < 50; ++k) {
      x.push_back(k);
      y.push_back(static_cast<float>(k % 7 + i));
    }
    draw_data->set_normal_series(data::downsample::make_xy(x, y));
    auto line = plot_named_record(cell(i), name, name, draw_data);
    maintain_line_colours(cell(i));
    cell(i).axis(plot::AxisSlot::X1).set_range(0, 50);
    cell(i).axis(plot::AxisSlot::Y1).set_range(-1, 10);
    return line;
  }

  // The middle of the series' legend entry, found by hovering down the legend's column.
  std::optional<ImVec2> legend_entry(const plot::PlotSeries& line) {
    auto* plot = cell_of(line);
    if (!plot || !plot->layout()) return std::nullopt;
    const auto& area = plot->layout()->plot_area;
    for (float y = static_cast<float>(area.y0) + 4; y < area.y0 + 120; y += 3) {
      const ImVec2 at{static_cast<float>(area.x0) + 30, y};
      ui.move_mouse(at);
      ui.frame();
      if (plot->legend_hovered().get() == &line) return at;
    }
    return std::nullopt;
  }

  // Right-clicks the series' legend entry and picks the popup's entries by label in turn.
  void pick(const plot::PlotSeries& line, std::initializer_list<const char*> path) {
    const auto entry = legend_entry(line);
    ASSERT_TRUE(entry);
    ui.click(*entry, gui::MouseButton::right);
    ui.settle();
    for (const char* label : path) {
      auto item = const_cast<plot::PlotSeries&>(line).find(label);
      ASSERT_TRUE(item) << label;
      ui.click(*item);
      ui.settle();
    }
  }

  std::shared_ptr<plot::PlotSeries> live(const plot::PlotSeries& line) {
    return find_series(*widget, commands::current(line.uid()));
  }

  // Drags the series' legend entry onto the middle of cell `to` and lets go; `while_dragging`
  // runs with the drag under way, off the entry.
  void drag_entry_onto(const plot::PlotSeries& line, int to,
                       const std::function<void()>& while_dragging = {}) {
    const auto entry = legend_entry(line);
    ASSERT_TRUE(entry);
    const auto& target = cell(to).layout()->plot_area;
    const ImVec2 inside{static_cast<float>((target.x0 + target.x1) / 2),
                        static_cast<float>((target.y0 + target.y1) / 2)};
    ui.mouse_down();
    ui.frame(2);
    ui.move_mouse({entry->x + 150, entry->y + 40});  // off the entry: the drag may begin
    ui.frame(3);
    ui.move_mouse({entry->x + 160, entry->y + 60});
    ui.frame(2);
    if (while_dragging) while_dragging();
    ui.move_mouse(inside);
    ui.frame(3);
    ui.mouse_up();
    ui.frame(4);
  }

  // The items of cell `i` in drawing order, as its legend lists them: series by label, a band
  // as "~" and its series' label.
  std::vector<std::string> drawing_order(int i) {
    std::map<const gui::Item*, std::string> band_of;
    for (const auto& line : plot_lines(cell(i)))
      for (const auto& band : confidence_bands_of(*line)) band_of[band.get()] = "~" + line->label();
    std::vector<std::string> order;
    for (const auto& child : cell(i).children()) {
      if (const auto band = band_of.find(child.get()); band != band_of.end())
        order.push_back(band->second);
      else if (const auto* line = dynamic_cast<const plot::PlotSeries*>(child.get()))
        order.push_back(line->label());
    }
    return order;
  }

  std::shared_ptr<gui::TabBar> books;
  std::shared_ptr<PlotTab> widget;
};

// Whether a series shows is its document record's: a click on its legend entry and the popup's
// "Hide Others" edit the records, and undo gives each record what it showed.
TEST_F(SeriesEditUiTest, LegendClickAndHideOthersShowOrHideTheSeriesRecords) {
  auto a = add_series(0, "A");
  auto b = add_series(0, "B");
  ui.settle();
  const auto showing = [&] {
    std::vector<bool> shown;
    for (const auto& line : {a, b})
      shown.push_back(live_document().series(series_record_uid(*line)).enabled);
    return shown;
  };
  const auto entry = legend_entry(*a);
  ASSERT_TRUE(entry);
  ui.click(*entry);
  ui.settle();
  EXPECT_FALSE(a->enabled());
  EXPECT_THAT(showing(), ElementsAre(false, true));
  ui.click(*entry);
  ui.settle();
  EXPECT_THAT(showing(), ElementsAre(true, true));

  pick(*a, {"Hide Others"});
  EXPECT_THAT(showing(), ElementsAre(true, false));
  EXPECT_FALSE(b->enabled());
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Hide Other Series");
  bus().undo(widget->record_uid());
  ui.settle();
  EXPECT_THAT(showing(), ElementsAre(true, true));
  EXPECT_TRUE(b->enabled());
}

TEST_F(SeriesEditUiTest, PopupChangesTheTypeAsOneUndoStep) {
  auto a = add_series(0, "A");
  auto b = add_series(0, "B");
  ui.settle();
  pick(*b, {"Change Series Type", "Scatter"});
  ASSERT_EQ(live(*b)->kind(), plot::ItemKind::Scatter);
  EXPECT_EQ(plot_lines(cell(0)).back(), live(*b));
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Change to Scatter");
  bus().undo(widget->record_uid());
  ui.settle();
  EXPECT_EQ(live(*b)->kind(), plot::ItemKind::Line);
  bus().redo(widget->record_uid());
  ui.settle();
  EXPECT_EQ(live(*b)->kind(), plot::ItemKind::Scatter);
  pick(*live(*b), {"Change Series Type", "Sample & Hold"});
  EXPECT_EQ(live(*b)->kind(), plot::ItemKind::Stairs);
  EXPECT_EQ(plot_lines(cell(0)).front(), a);
}

// "Colour..." in the legend menu draws the series in the palette's colour picked, or a custom
// one, as one undo step each; "Palette Colour" gives it its place's colour again. The record
// holds the colour: a series moved to another place keeps it.
TEST_F(SeriesEditUiTest, TheLegendMenuColoursTheSeriesAsOneUndoStep) {
  const std::vector<plot::Rgba> palette{{200, 40, 40, 255}, {40, 40, 200, 255}, {30, 170, 60, 255}};
  const core::ScopedOverride<decltype(SeriesServices::series_colors)> colours{
      core::app().services<SeriesServices>().series_colors, [&] { return palette; }};
  auto a = add_series(0, "A");
  ui.settle();
  const auto drawn_in = [&](const plot::Rgba& colour) {
    const gui::Image shot = ui.screenshot();
    return ui_test::pixels_near(shot, cell(0).layout()->plot_area, {colour.r, colour.g, colour.b}) >
           40;
  };
  // Drawn in `colour` and no longer in `before`: a colour reaches the screen with the line's
  // next bake, which may take some frames.
  const auto drawn_alone_in = [&](const plot::Rgba& colour, const plot::Rgba& before) {
    return ui.frames_until([&] { return drawn_in(colour) && !drawn_in(before); }, 5.0,
                           "the series drawn in its new colour alone");
  };
  const auto record = [&] { return live_document().series(series_record_uid(*live(*a))); };
  ASSERT_TRUE(drawn_alone_in(palette[0], palette[2]));
  // A colour picked while the plot shows its frozen image reaches the screen too.
  ui.move_mouse({2, 2});
  ASSERT_TRUE(ui.frames_until([&] { return raster::LineRaster::instance().is_frozen(cell(0)); }));
  pick(*a, {"Colour..."});
  ASSERT_TRUE(ui.frames_until(
      [&] {
        const auto swatch = a->find("Colour 3");
        return swatch && swatch->state().visible;
      },
      10, "the palette to show"));
  ui.save_screenshot("series_colour_menu");
  ui.click(*a->find("Colour 3"));
  ui.settle();
  EXPECT_EQ(record().color, "#1eaa3c");
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Change Series Colour");
  EXPECT_TRUE(drawn_alone_in(palette[2], palette[0]));
  bus().undo(widget->record_uid());
  ui.settle();
  EXPECT_FALSE(record().color);
  EXPECT_TRUE(drawn_alone_in(palette[0], palette[2]));
  bus().redo(widget->record_uid());
  ui.settle();
  EXPECT_TRUE(drawn_alone_in(palette[2], palette[0]));
  // Moved below another series it keeps its colour, where a palette colour follows its place.
  auto b = add_series(0, "B");
  ui.settle();
  pick(*live(*a), {"Move Series", "Down"});
  EXPECT_EQ(live(*a)->color, palette[2]);
  EXPECT_EQ(live(*b)->color, palette[0]);
  pick(*live(*a), {"Colour...", "Palette Colour"});
  EXPECT_FALSE(record().color);
  EXPECT_EQ(live(*a)->color, palette[1]);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Series Colour from the Palette");
  // A colour of the user's own, let go of in the picker, is one undo step too.
  pick(*live(*a), {"Colour..."});
  const auto custom =
      std::dynamic_pointer_cast<gui::ColorPicker>(live(*a)->find("##custom colour"));
  ASSERT_TRUE(custom);
  custom->value = {0.2f, 0.4f, 0.6f, 1.0f};
  for (const auto& fn : custom->hooks.callback.fns()) fn(*custom);
  ui.settle();
  EXPECT_EQ(record().color, "#336699");
  EXPECT_EQ(live(*a)->color, (plot::Rgba{0x33, 0x66, 0x99, 255}));
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Change Series Colour");
  EXPECT_TRUE(drawn_in({0x33, 0x66, 0x99, 255}));
}

// A scatter carries neither confidence bands nor the cell's analysis selection; undoing the
// popup's change to scatter gives the rebuilt line its very band and the module its series back,
// and the module computes on it again.
TEST_F(SeriesEditUiTest, UndoingAChangeToScatterGivesTheBandAndTheModulesSeriesBack) {
  auto a = add_series(0, "A");
  auto b = add_series(0, "B");
  add_confidence_band(*widget, *b, {});
  auto& plot = cell(0);
  bus().dispatch(plotting::tab_command<AddAnalysisModuleCommand>(
      widget->record_uid(),
      std::static_pointer_cast<PlotCell>(plot.shared_from_this())->record_uid(), "rise_settling"));
  analysis_host(plot).write_settings({{"selected_series", SeriesRef{series_record_uid(*b)}}});
  const auto status = [&] {
    const auto output = analysis_host(plot).analysis_results();
    if (!output || output->rows->empty() || output->rows->front().size() < 2) return std::string();
    const auto& row = output->rows->front();
    return row[0] == "Status" ? row[1] : "computed";
  };
  ASSERT_TRUE(ui.frames_until([&] { return status() == "computed"; }));
  ASSERT_EQ(analysis_host(plot).selected_series(), b);
  const auto band = confidence_bands_of(*b);
  ASSERT_EQ(band.size(), 1u);

  pick(*b, {"Change Series Type", "Scatter"});
  ASSERT_EQ(live(*b)->kind(), plot::ItemKind::Scatter);
  EXPECT_EQ(band[0]->parent(), nullptr);
  EXPECT_EQ(analysis_host(plot).selected_series(), nullptr)
      << "a scatter is no series a module analyses";
  ASSERT_TRUE(ui.frames_until([&] { return status() == "No series"; }));

  bus().undo(widget->record_uid());
  ui.settle();
  const auto line = live(*b);
  ASSERT_EQ(line->kind(), plot::ItemKind::Line);
  EXPECT_EQ(confidence_bands_of(*line), band);
  EXPECT_EQ(band[0]->parent(), &plot);
  EXPECT_EQ(analysis_host(plot).selected_series(), line);
  EXPECT_TRUE(ui.frames_until([&] { return status() == "computed"; }));
  ui.save_screenshot("series_edit_scatter_undone");
  (void)a;
}

// Deleting the series a module works on from its popup hands the module on to the series left,
// whose results the table shows; the undo of the delete gives the module its series back.
TEST_F(SeriesEditUiTest, DeletingTheModulesSeriesHandsTheModuleOnUntilTheDeleteIsUndone) {
  auto a = add_series(0, "A");
  auto b = add_series(0, "B");
  auto& plot = cell(0);
  bus().dispatch(plotting::tab_command<AddAnalysisModuleCommand>(
      widget->record_uid(), plot.record_uid(), "rise_settling"));
  bus().dispatch(plotting::tab_command<ConfigureAnalysisCommand>(
      widget->record_uid(), plot.record_uid(),
      AnalysisValues{{"selected_series", SeriesRef{series_record_uid(*b)}}}));
  const auto computed = [&] {
    const auto output = analysis_host(plot).analysis_results();
    return output && !output->rows->empty() && output->rows->front().size() > 1 &&
           output->rows->front()[0] != "Status";
  };
  ui.settle();
  ASSERT_EQ(analysis_host(plot).selected_series(), b);

  pick(*b, {"Delete"});
  EXPECT_EQ(analysis_host(plot).selected_series(), a);
  EXPECT_TRUE(ui.frames_until(computed));
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Delete Line");
  bus().undo(widget->record_uid());
  ui.settle();
  EXPECT_EQ(analysis_host(plot).selected_series(), b);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Configure Analysis");
  EXPECT_TRUE(ui.frames_until(computed));
}

TEST_F(SeriesEditUiTest, PopupMovesToTheSecondaryAxisAndRenames) {
  auto a = add_series(0, "A");
  ui.settle();
  pick(*a, {"Move to Secondary Y-Axis"});
  EXPECT_EQ(a->label(), "A on Y2");
  EXPECT_TRUE(cell(0).axis(plot::AxisSlot::Y2).enabled);
  ui.settle();
  EXPECT_TRUE(cell(0).layout()->axes[static_cast<std::size_t>(plot::AxisSlot::Y2)].has_value());

  pick(*a, {"Rename"});
  ui.type_text("Speed");
  ui.press_key(GLFW_KEY_ENTER);
  ui.settle();
  EXPECT_EQ(a->label(), "Speed on Y2");
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Rename Line");
  bus().undo(widget->record_uid());
  bus().undo(widget->record_uid());
  ui.settle();
  EXPECT_EQ(a->label(), "A");
  EXPECT_FALSE(cell(0).axis(plot::AxisSlot::Y2).enabled);
}

// A series moved onto a secondary axis that already spans its values changes no axis limits
// and no plot area, yet a frozen image draws it on the primary axis: the move thaws the image.
TEST_F(SeriesEditUiTest, ASeriesMovedToTheSecondaryAxisLeavesTheFrozenImage) {
  const std::vector<plot::Rgba> palette{{200, 40, 40, 255}, {40, 40, 200, 255}};
  auto a = add_series(0, "A");
  auto b = add_series(0, "B");
  ui.settle();
  pick(*b, {"Move to Secondary Y-Axis"});
  // A squeezed at the bottom of its own axis; B, of the same values, fills the plot on Y2.
  cell(0).axis(plot::AxisSlot::Y1).set_range(-1, 60);
  // Red in the plot's lowest fifth, below the legend: A drawn on Y1.
  const auto red_drawn = [&] {
    plot::Rect bottom = cell(0).layout()->plot_area;
    bottom.y0 = bottom.y1 - bottom.height() / 5;
    return ui_test::pixels_near(ui.screenshot(), bottom,
                                {palette[0].r, palette[0].g, palette[0].b}) > 40;
  };
  ui.move_mouse({2, 2});
  ASSERT_TRUE(ui.frames_until(
      [&] { return raster::LineRaster::instance().is_frozen(cell(0)) && red_drawn(); }));
  const auto y2_span = [&] {
    const auto& y2 = cell(0).axis(plot::AxisSlot::Y2);
    return std::pair{y2.min(), y2.max()};
  };
  const auto y2_before = y2_span();
  pick(*live(*a), {"Move to Secondary Y-Axis"});
  ASSERT_EQ(y2_span(), y2_before);
  // On Y2, A lies under B, drawn after it over the same points.
  ui.move_mouse({2, 2});
  EXPECT_TRUE(ui.frames_until([&] { return !red_drawn(); }, 5.0, "A drawn under B on Y2"));
  ui.save_screenshot("series_moved_to_y2_over_a_frozen_image");
}

// A vertical line's value tag stands on its series' axis: moved to the secondary axis through
// the legend popup, the series takes its tag along at once, and the undo brings both back.
TEST_F(SeriesEditUiTest, AValueTagFollowsItsSeriesToTheSecondaryAxisAtOnce) {
  auto a = add_series(0, "A");
  cell(0).axis(plot::AxisSlot::Y1).set_range(-1, 20);
  add_vertical_line(cell(0), 10.0);
  ui.settle();
  const auto tag = [&] {
    const auto lines = markup_items<LineAnnotation>(cell(0));
    return lines.size() == 1 && lines[0]->intersection_annotations().size() == 1
               ? lines[0]->intersection_annotations()[0]
               : nullptr;
  };
  ASSERT_TRUE(tag());
  EXPECT_EQ(tag()->axes().second, plot::AxisSlot::Y1);
  EXPECT_EQ(tag()->y(), 3.0) << "A's value at x = 10";
  // Just inside the tag's box, up and right of the point it labels on `axis`: its colour.
  const auto drawn_on = [&](plot::AxisSlot axis, const std::string& shot_name) {
    ui.frame(3);
    const gui::Image shot = ui.screenshot();
    ui.save_screenshot(shot_name);
    const auto& area = cell(0).layout()->plot_area;
    const auto& label = *tag();
    const int px = static_cast<int>(std::ceil(
                       cell(0).axis(plot::AxisSlot::X1).mapping(false, area).to_px(label.x()))) +
                   11;
    const int py = static_cast<int>(cell(0).axis(axis).mapping(true, area).to_px(label.y())) - 11;
    return ui_test::near(ui_test::pixel_at(shot, px, py),
                         {label.bg().r, label.bg().g, label.bg().b}, 6);
  };
  EXPECT_TRUE(drawn_on(plot::AxisSlot::Y1, "value_tag_on_y1"));

  pick(*a, {"Move to Secondary Y-Axis"});
  ASSERT_TRUE(tag());
  EXPECT_EQ(tag()->axes().second, plot::AxisSlot::Y2) << "the tag moved with its series";
  EXPECT_EQ(tag()->y(), 3.0);
  const auto& y1 = cell(0).axis(plot::AxisSlot::Y1);
  const auto& y2 = cell(0).axis(plot::AxisSlot::Y2);
  ASSERT_NE(std::pair(y1.min(), y1.max()), std::pair(y2.min(), y2.max()))
      << "the two scales differ, so the tag's height tells them apart";
  EXPECT_TRUE(drawn_on(plot::AxisSlot::Y2, "value_tag_on_y2"))
      << "drawn at A's value on the secondary scale; see value_tag_on_y2.png";

  bus().undo(widget->record_uid());
  ui.settle();
  ASSERT_TRUE(tag());
  EXPECT_EQ(tag()->axes().second, plot::AxisSlot::Y1) << "back with its series";
}

// The value tags where linked and plain vertical lines cross a series stand on the series'
// colour, and stay so when the series is retyped (a new item), after the undo and after a zoom.
TEST_F(SeriesEditUiTest, ValueTagsOfLinkedLinesKeepTheSeriesColourWhenItIsRetyped) {
  auto a = add_series(0, "A");
  add_linked_vertical_line(cell(0), 10.0);
  add_linked_vertical_line(cell(0), 20.0);
  add_vertical_line(cell(0), 30.0);
  ui.settle();
  const plot::Rgba red{200, 40, 40, 255};
  // The tag colours of the cell's lines: the two linked copies', then the plain line's.
  const auto tag_colours = [&] {
    std::vector<plot::Rgba> colours;
    for (const auto& line : markup_items<LinkedVLine>(cell(0)))
      for (const auto& tag : line->intersection_annotations()) colours.push_back(tag->bg());
    for (const auto& line : markup_items<LineAnnotation>(cell(0)))
      for (const auto& tag : line->intersection_annotations()) colours.push_back(tag->bg());
    return colours;
  };
  // The pixel just inside each tag's box, up and right of the point it labels.
  const auto drawn_colours = [&](const std::string& shot_name) {
    ui.frame(3);
    const gui::Image shot = ui.screenshot();
    ui.save_screenshot(shot_name);
    const auto& area = cell(0).layout()->plot_area;
    const auto mx = cell(0).axis(plot::AxisSlot::X1).mapping(false, area);
    const auto my = cell(0).axis(plot::AxisSlot::Y1).mapping(true, area);
    std::vector<bool> red_boxes;
    for (const auto& line : markup_items<LinkedVLine>(cell(0)))
      for (const auto& tag : line->intersection_annotations())
        red_boxes.push_back(ui_test::near(
            ui_test::pixel_at(shot, static_cast<int>(std::ceil(mx.to_px(tag->x()))) + 11,
                              static_cast<int>(my.to_px(tag->y())) - 11),
            {red.r, red.g, red.b}, 6));
    return red_boxes;
  };
  ASSERT_THAT(tag_colours(), ElementsAre(red, red, red));
  EXPECT_THAT(drawn_colours("linked_line_tags_on_a_line"), ElementsAre(true, true));

  pick(*a, {"Change Series Type", "Sample & Hold"});
  ASSERT_EQ(live(*a)->kind(), plot::ItemKind::Stairs);
  EXPECT_THAT(tag_colours(), ElementsAre(red, red, red)) << "the retyped series' colour";
  EXPECT_THAT(drawn_colours("linked_line_tags_on_sample_and_hold"), ElementsAre(true, true));

  bus().undo(widget->record_uid());
  ui.settle();
  ASSERT_EQ(live(*a)->kind(), plot::ItemKind::Line);
  EXPECT_THAT(tag_colours(), ElementsAre(red, red, red)) << "after the undo";

  const auto& area = cell(0).layout()->plot_area;
  ui.move_mouse(
      {static_cast<float>((area.x0 + area.x1) / 2), static_cast<float>((area.y0 + area.y1) / 2)});
  ui.frame();
  const double span =
      cell(0).axis(plot::AxisSlot::X1).max() - cell(0).axis(plot::AxisSlot::X1).min();
  ui.wheel(-1);
  ui.settle();
  ASSERT_NE(cell(0).axis(plot::AxisSlot::X1).max() - cell(0).axis(plot::AxisSlot::X1).min(), span)
      << "the wheel zoomed";
  EXPECT_THAT(tag_colours(), ElementsAre(red, red, red)) << "after a zoom";
  EXPECT_THAT(drawn_colours("linked_line_tags_after_undo_and_zoom"), ElementsAre(true, true));
}

// Dear ImGui's "##" marks a hidden id in the program's own labels, never in a series' name.
// A "##" in a series' name starts a hidden part, as everywhere in the toolkit: the legend shows
// what comes before it, the name keeps the rest.
TEST_F(SeriesEditUiTest, ARenamedSeriesShowsThePartOfItsNameBeforeHashesInTheLegend) {
  auto a = add_series(0, "A");
  ui.settle();
  pick(*a, {"Rename"});
  ui.type_text("Voltage##2");
  ui.press_key(GLFW_KEY_ENTER);
  ui.settle();
  ASSERT_EQ(a->label(), "Voltage##2");

  const auto& entries = cell(0).legend_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].label, "Voltage");
  ui.move_mouse({0, 0});
  ui.frame();
  const auto geometry = cell(0).legend_geometry();
  ASSERT_TRUE(geometry && geometry->entries.size() == 1);
  // The entry is its colour cell and the visible text, and the text drawn ends there (the
  // box's border aside).
  const plot::Rect entry = geometry->entries[0];
  const float text = ImGui::CalcTextSize("Voltage", nullptr, false).x;
  EXPECT_NEAR(entry.x1 - entry.x0 - geometry->icon, text, 1.0);
  const int drawn_to = ui_test::ink_right(
      ui.screenshot(),
      ui_test::Box{entry.x0 + geometry->icon, entry.y0, geometry->box.x1 - 2, entry.y1});
  EXPECT_NEAR(drawn_to, entry.x1, 3.0);
  ui.press_key(GLFW_KEY_ESCAPE);  // the series' menu closes for the picture
  ui.settle();
  ui.save_screenshot("legend_hidden_part");
}

TEST_F(SeriesEditUiTest, DraggingTheLegendEntryOntoAnotherCellMovesTheSeries) {
  auto a = add_series(0, "A");
  add_series(0, "B");
  ui.settle();
  drag_entry_onto(*a, 1, [&] {
    const auto tooltip = std::dynamic_pointer_cast<gui::Window>(drag_tooltip(*widget));
    ASSERT_TRUE(tooltip);
    EXPECT_TRUE(tooltip->find("Moving: A"));
    // The moving window is the drag's only preview.
    EXPECT_THAT(ui.shown_tooltips(), ElementsAre(tooltip->imgui_name()));
  });
  EXPECT_FALSE(drag_tooltip(*widget));
  ASSERT_EQ(plot_lines(cell(1)).size(), 1u);
  EXPECT_EQ(plot_lines(cell(1)).front()->label(), "A");
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Move Line");
  bus().undo(widget->record_uid());
  ui.settle();
  EXPECT_EQ(plot_lines(cell(0)).front()->label(), "A");
  EXPECT_TRUE(plot_lines(cell(1)).empty());
}

// A band drawn right after its series goes along when the series is dragged onto another cell,
// and the undo puts both back as they stood: the band still right after its series, before the
// next one.
TEST_F(SeriesEditUiTest, AnUndoneDragToAnotherCellPutsTheBandBackRightAfterItsSeries) {
  auto a = add_series(0, "A");
  ui.settle();
  pick(*a, {"Add Confidence Band"});
  ASSERT_EQ(confidence_bands_of(*a).size(), 1u);
  add_series(0, "B");
  ui.settle();
  ASSERT_THAT(drawing_order(0), ElementsAre("A", "~A", "B"));
  drag_entry_onto(*a, 1);
  ASSERT_THAT(drawing_order(1), ElementsAre("A", "~A"));
  bus().undo(widget->record_uid());
  ui.settle();
  EXPECT_THAT(drawing_order(0), ElementsAre("A", "~A", "B"));
  EXPECT_THAT(drawing_order(1), ElementsAre());
}

TEST_F(SeriesEditUiTest, APlainClickOnTheEntryTogglesTheSeriesWithoutMoving) {
  auto a = add_series(0, "A");
  int refreshed = 0;
  const auto heard = core::app().events().subscribe<PlotContentChanged>(
      [&](const PlotContentChanged& e) { refreshed += &e.cell == &cell(0); });
  ui.settle();
  const auto entry = legend_entry(*a);
  ASSERT_TRUE(entry);
  ui.click(*entry);
  ui.settle();
  EXPECT_FALSE(a->enabled());
  EXPECT_EQ(cell_of(*a), &cell(0));
  EXPECT_FALSE(drag_tooltip(*widget));
  // Shortly after the release the cell's observers are told.
  ui.frames_for(plotting::legend_release_refresh_seconds);
  EXPECT_EQ(refreshed, 1);
}

TEST_F(SeriesEditUiTest, PopupDeletesAndUndoBringsTheSeriesBack) {
  add_series(0, "A");
  auto b = add_series(0, "B");
  ui.settle();
  pick(*b, {"Delete"});
  EXPECT_EQ(plot_lines(cell(0)).size(), 1u);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Delete Line");
  bus().undo(widget->record_uid());
  ui.settle();
  ASSERT_EQ(plot_lines(cell(0)).size(), 2u);
  EXPECT_EQ(plot_lines(cell(0)).back()->label(), "B");
  pick(*plot_lines(cell(0)).back(), {"Move Series", "Up"});
  EXPECT_EQ(plot_lines(cell(0)).front()->label(), "B");
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Move Series Up");
}

// A series deleted from its popup, with its band, comes back on undo as the very same item in
// its slot, its band with it, and goes again on redo; its record keeps its uid throughout.
TEST_F(SeriesEditUiTest, AnUndoneDeleteShowsTheSameItemWithItsBandAndRedoTakesItOff) {
  auto a = add_series(0, "A");
  auto b = add_series(0, "B");
  auto c = add_series(0, "C");
  add_confidence_band(*widget, *b, {});
  ui.settle();
  const document::Id uid = series_record_uid(*b);
  const commands::ItemId id = b->uid();
  const auto band = confidence_bands_of(*b);
  ASSERT_EQ(band.size(), 1u);
  pick(*b, {"Delete"});
  EXPECT_EQ(plot_lines(cell(0)), (std::vector{a, c}));
  EXPECT_EQ(band[0]->parent(), nullptr);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Delete Line");
  for (int round = 0; round < 2; ++round) {
    bus().undo(widget->record_uid());
    ui.settle();
    EXPECT_EQ(plot_lines(cell(0)), (std::vector{a, b, c})) << "round " << round;
    EXPECT_EQ(b->uid(), id);
    EXPECT_EQ(confidence_bands_of(*b), band);
    EXPECT_EQ(band[0]->parent(), &cell(0));
    EXPECT_EQ(series_record_uid(*b), uid);
    EXPECT_EQ(live_document().cell(cell(0).record_uid()).bands.size(), 1u);
    bus().redo(widget->record_uid());
    ui.settle();
    EXPECT_EQ(plot_lines(cell(0)), (std::vector{a, c}));
    EXPECT_TRUE(live_document().cell(cell(0).record_uid()).bands.empty());
  }
}

TEST_F(SeriesEditUiTest, PopupHidesAndDeletesTheOtherSeriesAndEscapeLeavesTheName) {
  auto a = add_series(0, "A");
  auto b = add_series(0, "B");
  ui.settle();
  pick(*b, {"Hide Others"});
  EXPECT_FALSE(a->enabled());
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Hide Other Series");
  pick(*b, {"Show All"});
  EXPECT_TRUE(a->enabled());
  pick(*b, {"Delete Others"});
  EXPECT_EQ(plot_lines(cell(0)), std::vector{b});
  bus().undo(widget->record_uid());
  ui.settle();
  ASSERT_EQ(plot_lines(cell(0)).size(), 2u);
  EXPECT_EQ(plot_lines(cell(0)).front()->label(), "A");

  pick(*b, {"Rename"});
  ui.type_text("Other");
  ui.press_key(GLFW_KEY_ESCAPE);
  ui.settle();
  EXPECT_EQ(b->label(), "B");
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Show All Series");
}

TEST_F(SeriesEditUiTest, ToPlotMovesTheSeriesIntoAnotherTabOfTheBook) {
  auto a = add_series(0, "A");
  auto plot_tabs = find_tab_bar(*books->children().front());
  auto other = add_subplot(*plot_tabs, "Plot 2");
  plot_tabs->select(*widget->tab());
  ui.settle();
  pick(*a, {"Move Series", "To Plot"});
  ui.settle();
  auto to_plot = a->find("To Plot");
  ASSERT_TRUE(to_plot);
  auto target = to_plot->find("Plot 2");
  ASSERT_TRUE(target);
  EXPECT_TRUE(to_plot->find("Subplot (1, 0)"));  // the other cell of its own tab
  ui.click(*target);
  ui.settle();
  ASSERT_EQ(plot_lines(*other->plot_list()[0]).size(), 1u);
  EXPECT_TRUE(plot_lines(cell(0)).empty());
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Move Line");
  bus().undo(widget->record_uid());
  ui.settle();
  EXPECT_EQ(plot_lines(cell(0)).size(), 1u);
}

// ---- the transform section of the popup ----

TEST_F(SeriesEditUiTest, SliderDragRedrawsLiveAndIsOneUndoStep) {
  auto a = add_series(0, "A");
  ui.settle();
  const auto entry = legend_entry(*a);
  ASSERT_TRUE(entry);
  ui.click(*entry, gui::MouseButton::right);
  ui.settle();
  auto slider = a->find_as<gui::InputDouble>("##y_add");
  ASSERT_TRUE(slider);
  ASSERT_TRUE(slider->state().visible);
  EXPECT_EQ(slider->value, 0.0);
  EXPECT_TRUE(a->find_as<gui::Checkbox>("Link files"));
  const auto& rect = slider->state().rect;
  const ImVec2 from{(rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2};
  auto draw_data = draw_data_of(*a);
  ui.move_mouse(from);
  ui.frame();
  ui.mouse_down();
  ui.frame();
  for (int step = 1; step <= 12; ++step) {
    ui.move_mouse({from.x + 5.0f * static_cast<float>(step), from.y});
    ui.frame();
  }
  // While the button is held the series follows the slider, and nothing is recorded yet.
  ASSERT_TRUE(ui.frames_until([&] { return !widget->transform_manager().busy(); }));
  EXPECT_GT(slider->value, 0.0);
  EXPECT_EQ(series_transforms(*a).y_add, slider->value);
  EXPECT_FLOAT_EQ(draw_data->normal_series()->y()[0], static_cast<float>(slider->value));
  EXPECT_FALSE(bus().undo_label(widget->record_uid()));
  ui.mouse_up();
  ui.settle();
  const double moved = slider->value;
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Transform Line");

  bus().undo(widget->record_uid());
  ASSERT_TRUE(ui.frames_until([&] { return !widget->transform_manager().busy(); }));
  EXPECT_FALSE(bus().undo_label(widget->record_uid()));  // the drag's ticks were one step
  EXPECT_EQ(slider->value, 0.0);
  EXPECT_EQ(draw_data->normal_series()->y()[0], 0.0f);
  bus().redo(widget->record_uid());
  ASSERT_TRUE(ui.frames_until([&] { return !widget->transform_manager().busy(); }));
  EXPECT_EQ(slider->value, moved);

  // The reset leaves the popup open and is one step of its own.
  auto reset = a->find("Reset Transformations");
  ui.click(*reset);
  ASSERT_TRUE(ui.frames_until([&] { return !widget->transform_manager().busy(); }));
  ui.settle();
  EXPECT_TRUE(slider->state().visible);
  EXPECT_EQ(slider->value, 0.0);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Reset Transformations");
  EXPECT_EQ(draw_data->normal_series()->y()[0], 0.0f);
}

TEST_F(SeriesEditUiTest, AddSliderSpeedFollowsTheVisibleSpanWhenPressed) {
  auto a = add_series(0, "A");
  cell(0).axis(plot::AxisSlot::X1).set_range(0, 2);
  ui.settle();
  const auto entry = legend_entry(*a);
  ASSERT_TRUE(entry);
  ui.click(*entry, gui::MouseButton::right);
  ui.settle();
  auto slider = a->find_as<gui::InputDouble>("##x_add");
  ASSERT_TRUE(slider);
  EXPECT_FLOAT_EQ(slider->speed, 0.1f);
  const auto& rect = slider->state().rect;
  ui.move_mouse({(rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2});
  ui.frame();
  ui.mouse_down();
  ui.frame(2);
  ui.mouse_up();
  ui.settle();
  EXPECT_FLOAT_EQ(slider->speed, 0.01f);                 // 0.005 of a 2 s span
  EXPECT_FALSE(bus().undo_label(widget->record_uid()));  // a press without a drag records nothing
}

// A theme's new series colours show on every cell's series, and their bands, in the next frame.
TEST_F(SeriesEditUiTest, ANewThemesSeriesColoursShowInTheNextFrame) {
  std::vector<plot::Rgba> palette{{230, 60, 60, 255}, {60, 200, 60, 255}};
  const core::ScopedOverride<decltype(SeriesServices::series_colors)> colours{
      core::app().services<SeriesServices>().series_colors, [&] { return palette; }};
  auto a = add_series(0, "A");
  auto b = add_series(0, "B");
  auto c = add_series(1, "C");
  BandArgs band;
  band.percentage = 20.0;
  add_confidence_band(*widget, *b, band);
  ui.settle();
  const auto old_palette = palette;
  palette = {{60, 90, 240, 255}, {240, 200, 40, 255}};
  refresh_all_plot_colors(books.get());
  const gui::Image shot = ui.screenshot();
  const auto drawn_in = [&](const PlotCell& cell, const plot::Rgba& colour) {
    return ui_test::pixels_near(shot, cell.layout()->plot_area, {colour.r, colour.g, colour.b}) >
           40;
  };
  EXPECT_EQ(a->color, palette[0]);
  EXPECT_EQ(b->color, palette[1]);
  EXPECT_EQ(c->color, palette[0]);
  const auto bands = confidence_bands_of(*b);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands.front()->color, palette[1]) << "a band takes its series' colour";
  EXPECT_TRUE(drawn_in(cell(0), palette[0]));
  EXPECT_TRUE(drawn_in(cell(0), palette[1]));
  EXPECT_TRUE(drawn_in(cell(1), palette[0]));
  for (const auto& before : old_palette) {
    EXPECT_FALSE(drawn_in(cell(0), before));
    EXPECT_FALSE(drawn_in(cell(1), before));
  }
}

}  // namespace
}  // namespace trazzo::plotting
