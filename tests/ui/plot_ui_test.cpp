// Plots driven through the real window: pan, zoom, fit, legend, invisible buttons, linked axes,
// locks, axes-changed events, and the demo scene of every item kind.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "gui/gl.hpp"
#include "gui/texture.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "plot/draw_in_plot.hpp"
#include "plot/gpu_series.hpp"
#include "plot/plot_item.hpp"
#include "plot/subplots_item.hpp"
#include "ui/harness/harness.hpp"

namespace trazzo::plot {
namespace {

using ui_test::UiTest;

std::shared_ptr<gui::Window> main_window(gui::Item& root) {
  auto window = root.add<gui::Window>("Main");
  window->primary = true;
  window->no_title_bar = true;
  return window;
}

// A plot filling the window, X1 and Y1 on [0, 10], with one line over them.
struct SimplePlot {
  std::shared_ptr<Plot> plot;
  std::shared_ptr<PlotLine> line;
};

SimplePlot simple_plot(gui::Item& root) {
  auto window = main_window(root);
  auto plot = window->add<Plot>("Demo");
  plot->axis(AxisSlot::X1).set_range(0, 10);
  plot->axis(AxisSlot::Y1).set_range(0, 10);
  auto line = plot->add<PlotLine>("line");
  line->set_xy({2, 4, 6}, {3, 5, 4});
  return {plot, line};
}

ImVec2 area_point(const Plot& plot, double fx, double fy) {
  const Rect& r = plot.layout()->plot_area;
  return {static_cast<float>(r.x0 + fx * r.width()), static_cast<float>(r.y0 + fy * r.height())};
}

TEST_F(UiTest, DraggingThePlotAreaPansBothAxes) {
  auto [plot, line] = simple_plot(ui.root());
  ui.frame(2);
  ASSERT_TRUE(plot->layout());
  ui.move_mouse(area_point(*plot, 0.5, 0.5));
  EXPECT_TRUE(plot->hovered_region().plot_area);
  ui.drag(area_point(*plot, 0.5, 0.5), area_point(*plot, 0.7, 0.3));
  const AxisState& x = plot->axis(AxisSlot::X1);
  const AxisState& y = plot->axis(AxisSlot::Y1);
  EXPECT_NEAR(x.min(), -2.0, 0.2) << "dragged right by a fifth of the width";
  EXPECT_NEAR(x.max() - x.min(), 10.0, 1e-9);
  EXPECT_NEAR(y.min(), -2.0, 0.2)
      << "the content follows the mouse up: lower values come into view";
}

// A label that opaque labels drawn after it cover whole is not drawn, frame after frame, and
// draws again once what covers it moves away, changes or leaves the plot.
TEST_F(UiTest, ALabelCoveredWholeStaysUndrawnUntilWhatCoversItMovesOrGoes) {
  auto [plot, line] = simple_plot(ui.root());
  const auto label = [&plot = *plot](std::string text) {
    auto note = plot.add<PlotAnnotation>(std::move(text));
    note->set_x(5);
    note->set_y(5);
    note->set_bg({20, 20, 20, 255});
    return note;
  };
  const auto under = label("ab");
  const auto over = label("abcdef\nabcdef");
  struct Step {
    const char* what;
    std::function<void()> change;
    bool under_drawn;
  };
  const Step steps[] = {
      {"covered", [] {}, false},
      {"still covered", [] {}, false},
      {"the cover moved away", [&] { over->set_x(8); }, true},
      {"covered again", [&] { over->set_x(5); }, false},
      // Each field the plot reads again once its setter changed it.
      {"the cover moved up", [&] { over->set_y(8); }, true},
      {"down again", [&] { over->set_y(5); }, false},
      {"the cover shifted",
       [&] {
         over->set_offset({60, 0});
       },
       true},
      {"shifted back", [&] { over->set_offset({}); }, false},
      {"the cover see-through",
       [&] {
         over->set_bg({20, 20, 20, 200});
       },
       true},
      {"opaque again",
       [&] {
         over->set_bg({20, 20, 20, 255});
       },
       false},
      {"the cover's text shortened", [&] { over->set_label("a"); }, true},
      {"lengthened again", [&] { over->set_label("abcdef\nabcdef"); }, false},
      {"the cover hidden", [&] { over->set_show(false); }, true},
      {"the cover shown", [&] { over->set_show(true); }, false},
      {"the cover gone", [&] { over->remove(); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    ui.frame(2);
    EXPECT_EQ(under->state().visible, step.under_drawn);
  }
}

TEST_F(UiTest, WheelZoomsAboutTheMouseAndARateOfZeroDisablesIt) {
  auto [plot, line] = simple_plot(ui.root());
  ui.frame(2);
  ui.move_mouse(area_point(*plot, 0.5, 0.5));
  ImGui::GetIO().MouseWheel = 1.0f;
  ui.frame();
  const AxisState& x = plot->axis(AxisSlot::X1);
  EXPECT_LT(x.max() - x.min(), 10.0);
  EXPECT_NEAR((x.min() + x.max()) / 2, 5.0, 0.1);

  const double span = x.max() - x.min();
  plot->plot_state().zoom_rate = 0.0;
  ImGui::GetIO().MouseWheel = 1.0f;
  ui.frame();
  EXPECT_DOUBLE_EQ(x.max() - x.min(), span);
}

TEST_F(UiTest, DoubleClickFitsTheAxesToTheData) {
  auto [plot, line] = simple_plot(ui.root());
  ui.frame(2);
  const ImVec2 p = area_point(*plot, 0.5, 0.5);
  ui.click(p);
  ui.click(p);
  EXPECT_DOUBLE_EQ(plot->axis(AxisSlot::X1).min(), 2.0);
  EXPECT_DOUBLE_EQ(plot->axis(AxisSlot::X1).max(), 6.0);
  EXPECT_DOUBLE_EQ(plot->axis(AxisSlot::Y1).min(), 3.0);
  EXPECT_DOUBLE_EQ(plot->axis(AxisSlot::Y1).max(), 5.0);
}

TEST_F(UiTest, LockedAxisEndHoldsAgainstPanAndFit) {
  auto [plot, line] = simple_plot(ui.root());
  plot->axis(AxisSlot::X1).lock_min = true;
  ui.frame(2);
  ui.drag(area_point(*plot, 0.5, 0.5), area_point(*plot, 0.7, 0.5));
  EXPECT_DOUBLE_EQ(plot->axis(AxisSlot::X1).min(), 0.0);
  const ImVec2 p = area_point(*plot, 0.5, 0.5);
  ui.click(p);
  ui.click(p);
  EXPECT_DOUBLE_EQ(plot->axis(AxisSlot::X1).min(), 0.0);
  EXPECT_DOUBLE_EQ(plot->axis(AxisSlot::X1).max(), 6.0) << "the free end still fits";
}

// The axis menu lists the axis name, a separator, then "Lock Min" and "Lock Max".
ImVec2 axis_menu_row(int row) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiWindow* popup = g.OpenPopupStack.back().Window;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float line = ImGui::GetFontSize() + style.ItemSpacing.y;
  const float first_item = popup->Pos.y + style.WindowPadding.y + line + 1 + style.ItemSpacing.y;
  return {popup->Pos.x + style.WindowPadding.x + 10,
          first_item + line * static_cast<float>(row) + ImGui::GetFontSize() / 2};
}

TEST_F(UiTest, AxisMenuLocksAnEndThatThenHoldsAgainstPanning) {
  auto [plot, line] = simple_plot(ui.root());
  ui.frame(2);
  const Rect& r = plot->layout()->plot_area;
  const ImVec2 below_axis{static_cast<float>((r.x0 + r.x1) / 2), static_cast<float>(r.y1 + 8)};
  ui.move_mouse(below_axis);
  ASSERT_EQ(plot->hovered_region().axis, AxisSlot::X1);
  ui.click(below_axis, gui::MouseButton::right);
  ASSERT_FALSE(ImGui::GetCurrentContext()->OpenPopupStack.empty());
  ui.click(axis_menu_row(0));
  EXPECT_TRUE(plot->axis(AxisSlot::X1).lock_min);
  EXPECT_FALSE(plot->axis(AxisSlot::X1).lock_max);
  ui.drag(area_point(*plot, 0.5, 0.5), area_point(*plot, 0.7, 0.5));
  EXPECT_DOUBLE_EQ(plot->axis(AxisSlot::X1).min(), 0.0);
}

TEST_F(UiTest, LegendClickTogglesTheItemAndRunsTheEntryHooks) {
  auto [plot, line] = simple_plot(ui.root());
  int hovers = 0, releases = 0;
  line->legend_hooks.hover_begin.add([&](gui::Item&) { ++hovers; });
  line->legend_hooks.release.add([&](gui::Item&, gui::MouseButton) { ++releases; });
  ui.frame(2);
  // The legend sits in the north-west corner of the plot area.
  const Rect& r = plot->layout()->plot_area;
  const ImVec2 entry{static_cast<float>(r.x0 + 30), static_cast<float>(r.y0 + 20)};
  ui.click(entry);
  EXPECT_FALSE(line->enabled());
  EXPECT_EQ(hovers, 1);
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(plot->legend_hovered(), line);
  ui.click(entry);
  EXPECT_TRUE(line->enabled());
  EXPECT_DOUBLE_EQ(plot->axis(AxisSlot::X1).min(), 0.0) << "legend clicks do not pan or fit";
}

TEST_F(UiTest, RightClickOnALegendEntryOpensThePopupOfItsWidgets) {
  auto [plot, line] = simple_plot(ui.root());
  auto button = line->add<gui::Button>("Remove series");
  int presses = 0;
  button->hooks.callback.add([&](gui::Item&) { ++presses; });
  ui.frame(2);
  EXPECT_FALSE(button->state().visible);
  const Rect& r = plot->layout()->plot_area;
  ui.click({static_cast<float>(r.x0 + 30), static_cast<float>(r.y0 + 20)}, gui::MouseButton::right);
  ASSERT_TRUE(button->state().visible);
  EXPECT_TRUE(line->enabled()) << "a right click does not toggle";
  ui.click(*button);
  EXPECT_EQ(presses, 1);
}

TEST_F(UiTest, SeriesTakeTheirLineColourFromTheInnermostTheme) {
  auto [plot, line] = simple_plot(ui.root());
  plot->theme = std::make_shared<gui::Theme>();
  plot->theme->plot_color(kColorLine, {0, 0, 1, 1});
  line->theme = std::make_shared<gui::Theme>();
  line->theme->plot_color(kColorLine, {1, 0, 0, 1});
  line->line_weight = 3.0;
  ui.frame(2);
  const gui::Image image = ui.screenshot();
  const Rect& r = plot->layout()->plot_area;
  int red = 0, blue = 0;
  for (int y = static_cast<int>(r.y0); y < static_cast<int>(r.y1); ++y) {
    for (int x = static_cast<int>(r.x0); x < static_cast<int>(r.x1); ++x) {
      const std::uint8_t* p =
          &image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                       static_cast<std::size_t>(x)) *
                      4];
      red += p[0] > 200 && p[1] < 60 && p[2] < 60;
      blue += p[2] > 200 && p[0] < 60 && p[1] < 60;
    }
  }
  EXPECT_GT(red, 100) << "the line and its legend swatch";
  EXPECT_EQ(blue, 0);
}

std::shared_ptr<const SeriesData> flat_values(double y) {
  return std::make_shared<const SeriesData>(SeriesData{{1, 9}, {y, y}, {}});
}

// Red pixels on the middle columns of the plot area, `height` of the way up it.
int red_pixels_at(const gui::Image& image, const Plot& plot, double height) {
  const Rect& r = plot.layout()->plot_area;
  const int row = static_cast<int>(std::lround(r.y1 - height * r.height()));
  int red = 0;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int x = static_cast<int>(r.x0 + 0.4 * r.width()); x < r.x0 + 0.6 * r.width(); ++x) {
      const std::uint8_t* p =
          &image.rgba[(static_cast<std::size_t>(row + dy) * static_cast<std::size_t>(image.width) +
                       static_cast<std::size_t>(x)) *
                      4];
      red += p[0] > 200 && p[1] < 60 && p[2] < 60;
    }
  }
  return red;
}

// Values set between two frames draw as they are, also when they were made where values freed
// before lay (the allocator hands a freed block on to the next values of the same size), and a
// line that comes back to values it drew before draws them again.
TEST_F(UiTest, LineDrawsTheValuesItHoldsWhereverTheyLieInMemory) {
  auto [plot, line] = simple_plot(ui.root());
  line->color = Rgba{255, 0, 0, 255};
  line->line_weight = 3.0;
  const auto flat = flat_values;
  const auto red_at = [&](double y) { return red_pixels_at(ui.screenshot(), *plot, y / 10); };
  auto three = flat(3);
  line->set_data(three);
  ui.frame(2);
  ASSERT_GT(red_at(3), 20);
  three.reset();
  line->set_data(flat(5));  // frees the drawn values
  line->set_data(flat(7));
  ui.frame(2);
  EXPECT_GT(red_at(7), 20);
  EXPECT_EQ(red_at(3), 0);

  // Away to values that join no two points, and back.
  const auto seven = line->data();
  line->set_data(std::make_shared<const SeriesData>(SeriesData{{1, NAN, 9}, {7, NAN, 7}, {}}));
  ui.frame(2);
  EXPECT_EQ(red_at(7), 0);
  line->set_data(seven);
  ui.frame(2);
  EXPECT_GT(red_at(7), 20);
}

// A GPU copy made elsewhere (by a bake, or with a downsampling pass) draws in the line's place
// only while the line holds the very values it was made of, on the scales it was made for.
TEST_F(UiTest, LineDrawsFromAnAdoptedCopyOnlyOfItsOwnValuesOnItsScales) {
  struct Case {
    const char* name;
    AxisScale y_scale;
    double drawn_y;  // the line holds flat values at this height; the copy is of height 3
    bool adopted;    // else the line draws a copy of its own
  };
  const Case cases[] = {
      {"its own values", AxisScale::Linear, 3, true},
      {"other values", AxisScale::Linear, 7, false},
      {"its values on another scale", AxisScale::Log10, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [plot, line] = simple_plot(ui.root());
    line->color = Rgba{255, 0, 0, 255};
    line->line_weight = 3.0;
    auto& y = plot->axis(AxisSlot::Y1);
    y.scale = c.y_scale;
    y.set_range(1, 10);
    const auto copied = flat_values(3);
    auto copy = std::make_shared<GpuSeries>();
    copy->set_line(copied->x, copied->y, StairsMode::None, AxisScale::Linear, AxisScale::Linear);
    line->set_data(c.drawn_y == 3 ? copied : flat_values(c.drawn_y));
    line->adopt_gpu_copy(copy, copied);
    const std::vector<float> made(copy->vertices().begin(), copy->vertices().end());
    ui.frame(2);
    EXPECT_EQ(line->gpu_copy() == copy, c.adopted);
    // Other series may draw the copy too: it stays as it came.
    EXPECT_TRUE(std::ranges::equal(copy->vertices(), made));
    const double height =
        c.y_scale == AxisScale::Log10 ? std::log10(c.drawn_y) : (c.drawn_y - 1) / 9;
    EXPECT_GT(red_pixels_at(ui.screenshot(), *plot, height), 20);
    plot->parent()->remove();
  }
}

TEST_F(UiTest, DraggingAnInvisibleButtonReportsDeltasInDataUnits) {
  auto [plot, line] = simple_plot(ui.root());
  auto drawing = plot->add<DrawInPlot>("drawing");
  auto button = drawing->add<DrawInvisibleButton>("handle");
  button->p1 = {4, 4};
  button->p2 = {6, 6};
  std::vector<Point> deltas;
  Point final_delta;
  button->drag_data.add([&](gui::Item&, gui::MouseButton, Point d) { deltas.push_back(d); });
  button->drag_end_data.add([&](gui::Item&, gui::MouseButton, Point d) { final_delta = d; });
  ui.frame(2);
  ui.drag(area_point(*plot, 0.5, 0.5), area_point(*plot, 0.6, 0.3));
  ASSERT_FALSE(deltas.empty());
  EXPECT_NEAR(final_delta.x, 1.0, 0.05);
  EXPECT_NEAR(final_delta.y, 2.0, 0.05);
  EXPECT_DOUBLE_EQ(plot->axis(AxisSlot::X1).min(), 0.0)
      << "the button takes the mouse from panning";
}

TEST_F(UiTest, AxesChangedEventsFollowUserInputAndResizesButNotCode) {
  auto [plot, line] = simple_plot(ui.root());
  std::vector<std::pair<AxisView, AxisView>> events;
  plot->axes_resize_handlers.push_back(
      {AxisSlot::X1, AxisSlot::Y1,
       [&](Plot&, AxisView x, AxisView y) { events.emplace_back(x, y); }});
  ui.frame(2);
  ASSERT_EQ(events.size(), 1u) << "the first size counts as a change";
  EXPECT_GT(events[0].first.units_per_pixel, 0.0);

  plot->axis(AxisSlot::X1).set_range(1, 3);
  ui.frame(2);
  EXPECT_EQ(events.size(), 1u) << "limits set by code fire nothing";

  ui.drag(area_point(*plot, 0.5, 0.5), area_point(*plot, 0.6, 0.5));
  ASSERT_GT(events.size(), 1u);
  EXPECT_DOUBLE_EQ(events.back().first.min, plot->axis(AxisSlot::X1).min());
  EXPECT_DOUBLE_EQ(events.back().first.max, plot->axis(AxisSlot::X1).max());
}

// Limits set by code between frames (a fit after a drop) are laid out before the next frame
// draws them: its plot area, narrowed by wider tick labels, and its axis mappings, for a plot
// of its own and for cells of a grid row, each alone in its column.
TEST_F(UiTest, TheNextLayoutIsTheOneTheNextFrameDraws) {
  auto window = main_window(ui.root());
  auto alone = window->add<Plot>("alone");
  alone->size = {0, 300};
  auto grid = window->add<Subplots>(1, 2, "grid");
  std::vector<std::shared_ptr<Plot>> plots{alone, grid->add<Plot>("left"),
                                           grid->add<Plot>("right")};
  for (const auto& p : plots) {
    p->axis(AxisSlot::X1).set_range(0, 10);
    p->axis(AxisSlot::Y1).set_range(0, 10);
  }
  ui.frame(2);
  for (const auto& p : plots) {
    SCOPED_TRACE(p->label());
    ASSERT_TRUE(p->layout());
    const Rect before = p->layout()->plot_area;
    p->axis(AxisSlot::Y1).set_range(-123456.5, 98765.25);
    const auto next = p->next_layout();
    ASSERT_TRUE(next);
    EXPECT_EQ(p->layout()->plot_area, before) << "the last frame's layout stays what it was";
    EXPECT_GT(next->plot_area.x0, before.x0) << "wider tick labels take room";
    ui.frame();
    EXPECT_EQ(p->layout()->plot_area, next->plot_area);
    for (const AxisSlot y : {AxisSlot::Y1, AxisSlot::Y2}) {
      const PlotSpace drawn = plot_space(*p->layout(), AxisSlot::X1, y);
      const PlotSpace ahead = plot_space(*next, AxisSlot::X1, y);
      EXPECT_EQ(drawn.x, ahead.x);
      EXPECT_EQ(drawn.y, ahead.y);
    }
  }
}

TEST_F(UiTest, LinkedXAxesOfASubplotGridFollowEachOther) {
  auto window = main_window(ui.root());
  auto grid = window->add<Subplots>(2, 1, "grid");
  grid->link_x = true;
  auto top = grid->add<Plot>("top");
  auto bottom = grid->add<Plot>("bottom");
  for (auto& p : {top, bottom}) p->axis(AxisSlot::X1).set_range(0, 10);
  ui.frame(2);
  ASSERT_LT(top->layout()->plot_area.y1, bottom->layout()->plot_area.y0)
      << "column-major: one above the other";
  ui.move_mouse(area_point(*bottom, 0.5, 0.5));
  ImGui::GetIO().MouseWheel = 1.0f;
  ui.frame(2);
  EXPECT_LT(bottom->axis(AxisSlot::X1).max() - bottom->axis(AxisSlot::X1).min(), 10.0);
  EXPECT_DOUBLE_EQ(top->axis(AxisSlot::X1).min(), bottom->axis(AxisSlot::X1).min());
  EXPECT_DOUBLE_EQ(top->axis(AxisSlot::X1).max(), bottom->axis(AxisSlot::X1).max());
}

TEST_F(UiTest, PlotWithNoInputsIgnoresPanZoomAndFit) {
  auto [plot, line] = simple_plot(ui.root());
  plot->plot_state().no_inputs = true;
  ui.frame(2);
  ui.drag(area_point(*plot, 0.5, 0.5), area_point(*plot, 0.7, 0.3));
  ImGui::GetIO().MouseWheel = 1.0f;
  ui.frame();
  ui.click(area_point(*plot, 0.5, 0.5));
  ui.click(area_point(*plot, 0.5, 0.5));
  for (AxisSlot slot : {AxisSlot::X1, AxisSlot::Y1}) {
    EXPECT_DOUBLE_EQ(plot->axis(slot).min(), 0.0);
    EXPECT_DOUBLE_EQ(plot->axis(slot).max(), 10.0);
  }
}

TEST_F(UiTest, LegendEntryDragDropsTheSeriesOnAnotherPlotArea) {
  auto window = main_window(ui.root());
  auto grid = window->add<Subplots>(2, 1, "grid");
  auto source = grid->add<Plot>("source");
  auto target = grid->add<Plot>("target");
  auto line = source->add<PlotLine>("voltage");
  line->set_xy({0, 1}, {0, 1});
  line->legend_drag_source = gui::DragSource{std::string(gui::drag_type_series), {}};
  target->accepted_drop_types = {std::string(gui::payload_item_series)};
  std::vector<gui::DropData> drops;
  int drag_starts = 0;
  target->hooks.drop.add([&](gui::Item&, const gui::DropData& d) { drops.push_back(d); });
  line->legend_hooks.drag_start.add([&](gui::Item&) { ++drag_starts; });
  ui.frame(2);
  const Rect& r = source->layout()->plot_area;
  ui.drag({static_cast<float>(r.x0 + 30), static_cast<float>(r.y0 + 15)},
          area_point(*target, 0.5, 0.5));
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].type, gui::payload_item_series);
  const auto* payload = std::any_cast<std::shared_ptr<gui::Item>>(&drops[0].payload);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->get(), line.get());
  EXPECT_EQ(drag_starts, 1);
  EXPECT_TRUE(line->enabled()) << "a drag is no click: the series stays shown";
}

// The entry's owner words the preview under the pointer, or leaves it out with an empty text.
TEST_F(UiTest, LegendEntryDragShowsTheOwnersPreview) {
  struct Case {
    std::function<std::string(gui::Item&)> describe;
    std::optional<std::string> preview;  // nothing: no preview window
  };
  const Case cases[] = {
      {{}, "voltage"},
      {[](gui::Item& item) { return "Carrying " + item.label(); }, "Carrying voltage"},
      {[](gui::Item&) { return std::string(); }, std::nullopt},
  };
  for (const Case& c : cases) {
    auto window = main_window(ui.root());
    auto plot = window->add<Plot>("plot");
    auto line = plot->add<PlotLine>("voltage");
    line->set_xy({0, 1}, {0, 1});
    line->legend_drag_source =
        gui::DragSource{std::string(gui::drag_type_series), {}, true, c.describe};
    ui.frame(2);
    const Rect& r = plot->layout()->plot_area;
    ui.move_mouse({static_cast<float>(r.x0 + 30), static_cast<float>(r.y0 + 15)});
    ui.frame();
    ui.mouse_down();
    ui.frame();
    ui.move_mouse(area_point(*plot, 0.5, 0.5));
    ui.frame(2);
    EXPECT_EQ(gui::drag_preview_text(), c.preview.value_or(""));
    EXPECT_EQ(ui.shown_tooltips().size(), c.preview ? 1u : 0u);
    ui.mouse_up();
    ui.frame(2);
    window->remove();
    ui.frame();
  }
}

// A dense line drawn from its coarse level of detail covers the same pixels as all its points:
// the second plot's line has a gap at its very end (out of view), which keeps it at full detail.
TEST_F(UiTest, DenseLineLooksAlikeFromItsLevelOfDetail) {
  ui.viewport().set_size({800, 600});
  auto window = main_window(ui.root());
  auto grid = window->add<Subplots>(2, 1, "grid");
  const int n = 200000;
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) {
    x[static_cast<std::size_t>(i)] = i;
    y[static_cast<std::size_t>(i)] =
        std::sin(i * 0.0005) + 0.3 * std::sin(i * 0.37) * std::sin(i * 0.0001);
  }
  for (bool gap : {false, true}) {
    auto plot = grid->add<Plot>(gap ? "full detail" : "level of detail");
    plot->axis(AxisSlot::X1).set_range(0, n - 2);
    plot->axis(AxisSlot::Y1).set_range(-1.5, 1.5);
    auto line = plot->add<PlotLine>("line");
    auto ys = y;
    if (gap) ys.back() = NAN;
    line->set_xy(x, ys);
  }
  ui.frame(3);
  const gui::Image image = ui.screenshot();
  ui.save_screenshot("plot_level_of_detail");
  const auto plots = grid->plots();
  const Rect a = plots[0]->layout()->plot_area;
  const Rect b = plots[1]->layout()->plot_area;
  ASSERT_EQ(a.width(), b.width());
  int lit_a = 0, lit_b = 0, differ = 0;
  const int w = static_cast<int>(a.width()), h = static_cast<int>(std::min(a.height(), b.height()));
  for (int row = 2; row < h - 2; ++row) {
    for (int col = 2; col < w - 2; ++col) {
      const auto lum = [&](const Rect& r) {
        const std::size_t at =
            (static_cast<std::size_t>(r.y0 + row) * static_cast<std::size_t>(image.width) +
             static_cast<std::size_t>(r.x0 + col)) *
            4;
        return image.rgba[at] + image.rgba[at + 1] + image.rgba[at + 2];
      };
      const bool on_a = lum(a) > 200, on_b = lum(b) > 200;
      lit_a += on_a;
      lit_b += on_b;
      differ += on_a != on_b;
    }
  }
  ASSERT_GT(lit_b, 1000);
  EXPECT_LT(differ, lit_b / 10) << lit_a << " lit pixels against " << lit_b;
}

TEST_F(UiTest, DraggingTheDividerBetweenRowsTradesHeight) {
  auto window = main_window(ui.root());
  auto grid = window->add<Subplots>(2, 1, "grid");
  auto top = grid->add<Plot>("top");
  auto bottom = grid->add<Plot>("bottom");
  ui.frame(2);
  const float before = top->state().rect.height();
  const float divider = top->state().rect.max.y;
  const float x = top->state().rect.center().x;
  ui.drag({x, divider}, {x, divider + 60});
  ui.frame();
  EXPECT_NEAR(top->state().rect.height(), before + 60, 1.0);
  EXPECT_NEAR(bottom->state().rect.height(), before - 60, 1.0);
  EXPECT_GT(grid->grid.row_ratios()[0], grid->grid.row_ratios()[1]);
}

// A divider tells its new ratios once, when the user lets go of it; a click that moves nothing
// tells nothing.
TEST_F(UiTest, ADividerTellsItsRatiosWhenTheUserLetsGo) {
  struct Case {
    const char* name;
    float moved;
    int told;
  };
  const Case cases[] = {{"a drag", 60, 1}, {"a click", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = main_window(ui.root());
    auto grid = window->add<Subplots>(2, 1, std::string("grid ") + c.name);
    auto top = grid->add<Plot>("top");
    grid->add<Plot>("bottom");
    int told = 0;
    std::vector<double> ratios;
    grid->ratios_dragged = [&] {
      ++told;
      ratios = grid->grid.row_ratios();
    };
    ui.frame(2);
    const float divider = top->state().rect.max.y;
    const float x = top->state().rect.center().x;
    ui.drag({x, divider}, {x, divider + c.moved});
    ui.frame();
    EXPECT_EQ(told, c.told);
    if (c.told) {
      EXPECT_EQ(ratios, grid->grid.row_ratios());
      EXPECT_GT(ratios[0], ratios[1]);
    }
    window->remove();
    ui.frame();
  }
}

// The legend menu opens on the legend's box beside its entries; its first rows are the
// places, from North West on.
TEST_F(UiTest, TheLegendMenuHandsTheChosenPlaceToAnOwnerThatKeepsIt) {
  for (const bool owned : {true, false}) {
    SCOPED_TRACE(owned ? "an owner keeps the options" : "the plot keeps them");
    auto [plot, line] = simple_plot(ui.root());
    std::optional<LegendConfig> chosen;
    if (owned) plot->legend_chosen = [&](const LegendConfig& c) { chosen = c; };
    ui.frame(2);
    const Rect& r = plot->layout()->plot_area;
    ui.click({static_cast<float>(r.x0 + 12), static_cast<float>(r.y0 + 12)},
             gui::MouseButton::right);
    ASSERT_FALSE(ImGui::GetCurrentContext()->OpenPopupStack.empty());
    const ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line_height = ImGui::GetFontSize() + style.ItemSpacing.y;
    ui.click({popup->Pos.x + style.WindowPadding.x + 10,
              popup->Pos.y + style.WindowPadding.y + line_height + ImGui::GetFontSize() / 2});
    if (owned) {
      ASSERT_TRUE(chosen);
      EXPECT_EQ(chosen->location, kNorth);
      EXPECT_EQ(plot->plot_state().legend.location, kNorthWest) << "shown by its owner";
    } else {
      EXPECT_EQ(plot->plot_state().legend.location, kNorth);
    }
    plot->parent()->remove();
    ui.frame();
  }
}

// ---- demo scene ----

std::vector<double> range_of(int n, double start, double step) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = start + step * i;
  return v;
}

void fill_cell(Plot& plot, bool time_axis) {
  const double t0 = 1700000000.0;
  const int n = 200;
  std::vector<double> x = time_axis ? range_of(n, t0, 18.0) : range_of(n, 1.0, 0.5);
  std::vector<double> y(x.size()), y_lo(x.size()), y_hi(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double s = static_cast<double>(i) / 20.0;
    y[i] = time_axis ? std::sin(s) * 2 + 3 : std::pow(10.0, 0.5 + std::sin(s));
    y_lo[i] = time_axis ? y[i] - 0.5 : y[i] / 2;
    y_hi[i] = time_axis ? y[i] + 0.5 : y[i] * 2;
  }
  y[60] = NAN;  // a gap in the line
  auto& x1 = plot.axis(AxisSlot::X1);
  auto& y1 = plot.axis(AxisSlot::Y1);
  if (time_axis) {
    x1.scale = AxisScale::Time;
    x1.set_range(x.front(), x.back());
    y1.set_range(0, 6);
  } else {
    y1.scale = AxisScale::Log10;
    x1.set_range(0, x.back() + 1);
    y1.set_range(0.1, 100);
  }
  auto band = plot.add<PlotShadedLine>("band");
  band->set_band(x, y_lo, y_hi);
  auto line = plot.add<PlotLine>("line");
  line->set_xy(x, y);
  line->line_weight = 2.0;
  auto stairs = plot.add<PlotStairs>("stairs");
  std::vector<double> ys(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    ys[i] = time_axis ? std::floor(y[i] * 2) / 2 - 1 : y[i] / 4;
  stairs->set_xy(x, ys);
  auto scatter = plot.add<PlotScatter>("scatter");
  std::vector<double> sx, sy;
  for (std::size_t i = 0; i < x.size(); i += 25) {
    sx.push_back(x[i]);
    sy.push_back(time_axis ? y[i] + 1 : y[i] * 3);
  }
  scatter->set_xy(sx, sy);
  auto inf = plot.add<PlotInfLines>("markers");
  inf->set_values({x[50], x[150]});
  auto annotation = plot.add<PlotAnnotation>("peak");
  annotation->set_x(x[31]);
  annotation->set_y(time_axis ? y[31] : y[31]);
  annotation->set_bg({60, 60, 160, 220});
  annotation->set_offset({10, -10});
  auto tag = plot.add<AxisTag>("tag", AxisSlot::X1);
  tag->coord = x[100];
  tag->bg = {200, 80, 40, 255};
  auto drawing = plot.add<DrawInPlot>("drawing");
  auto rect = drawing->add<DrawRect>("box");
  rect->pmin = {x[120], time_axis ? 0.5 : 0.2};
  rect->pmax = {x[140], time_axis ? 1.5 : 0.5};
  rect->fill = {255, 255, 0, 60};
  rect->color = {255, 255, 0, 200};
  auto text = drawing->add<DrawText>("drawn text");
  text->pos = {x[122], time_axis ? 1.4 : 0.45};
  auto button = drawing->add<DrawInvisibleButton>("button");
  button->p1 = rect->pmin;
  button->p2 = rect->pmax;
  auto image = drawing->add<DrawImage>("image");
  gui::Image checker;
  checker.width = checker.height = 8;
  for (int i = 0; i < 64; ++i) {
    const bool dark = ((i % 8) + (i / 8)) % 2 == 0;
    for (int c = 0; c < 3; ++c) checker.rgba.push_back(dark ? 40 : 220);
    checker.rgba.push_back(200);
  }
  image->texture = gui::Texture::create(std::move(checker));
  image->pmin = {x[165], time_axis ? 4.5 : 20.0};
  image->pmax = {x[190], time_axis ? 5.8 : 80.0};
}

TEST_F(UiTest, DemoSceneShowsEveryItemKindOnTimeAndLogAxes) {
  ui.viewport().set_size({1200, 900});
  ui.frame(2);
  auto window = main_window(ui.root());
  auto grid = window->add<Subplots>(3, 2, "demo");
  grid->col_major = false;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 2; ++col) {
      auto plot = grid->add<Plot>(col == 0 ? "Time axis" : "Log axis");
      if (row == 1) plot->plot_state().legend.location = kNorth | kEast;
      if (row == 2) plot->plot_state().legend.horizontal = true;
      fill_cell(*plot, col == 0);
    }
  }
  ui.frame(4);
  for (const auto& p : grid->plots()) {
    ASSERT_TRUE(p->layout());
    EXPECT_GT(p->layout()->plot_area.width(), 100);
  }
  const auto path = ui.save_screenshot("plot_demo");
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace trazzo::plot

namespace trazzo::plot {
namespace {

TEST_F(UiTest, DrawingsShowAboveSeriesAndBandsAddedAfterThem) {
  auto window = main_window(ui.root());
  auto plot = window->add<Plot>("Layers");
  plot->axis(AxisSlot::X1).set_range(0, 10);
  plot->axis(AxisSlot::Y1).set_range(0, 10);
  // A result box drawn first, then a band and a thick line over its middle.
  auto box = plot->add<DrawInPlot>("##box")->add<DrawRect>();
  box->pmin = {4, 4};
  box->pmax = {6, 6};
  box->fill = {255, 0, 0, 255};
  box->color = {255, 0, 0, 255};
  auto band = plot->add<PlotShadedLine>("band");
  band->set_band({0, 10}, {3, 3}, {7, 7});
  band->color = Rgba{0, 0, 255, 255};
  auto line = plot->add<PlotLine>("line");
  line->set_xy({0, 10}, {5, 5});
  line->color = Rgba{0, 255, 0, 255};
  line->line_weight = 6;
  ui.frame(3);
  const gui::Image shot = ui.screenshot();
  const ImVec2 middle = area_point(*plot, 0.5, 0.5);
  const std::size_t i =
      (static_cast<std::size_t>(middle.y) * shot.width + static_cast<std::size_t>(middle.x)) * 4;
  EXPECT_EQ(std::vector<int>(shot.rgba.begin() + i, shot.rgba.begin() + i + 3),
            (std::vector<int>{255, 0, 0}));
  ui.save_screenshot("drawings_above_series");
}

// A plot's elements and drawings make no widget of their own and skip the id and disabled
// scopes of widgets: disabled ones still draw, and leave the widgets after the plot enabled.
TEST_F(UiTest, DisabledDrawingsAndLabelsDrawAndLeaveTheWidgetsAfterThePlotEnabled) {
  auto window = main_window(ui.root());
  auto plot = window->add<Plot>("Disabled parts");
  plot->size = {0, -60};
  plot->axis(AxisSlot::X1).set_range(0, 10);
  plot->axis(AxisSlot::Y1).set_range(0, 10);
  auto drawing = plot->add<DrawInPlot>("##box");
  auto box = drawing->add<DrawRect>();
  box->pmin = {4, 4};
  box->pmax = {6, 6};
  box->fill = {255, 0, 0, 255};
  box->color = {255, 0, 0, 255};
  auto label = plot->add<PlotAnnotation>("disabled label");
  label->set_x(2);
  label->set_y(8);
  for (gui::Item* part : std::vector<gui::Item*>{drawing.get(), box.get(), label.get()})
    part->set_enabled(false);
  auto button = window->add<gui::Button>("After the plot");
  int presses = 0;
  button->hooks.callback.add([&](gui::Item&) { ++presses; });
  ui.frame(3);
  EXPECT_TRUE(box->state().visible);
  EXPECT_TRUE(label->state().visible);
  const gui::Image shot = ui.screenshot();
  const ImVec2 middle = area_point(*plot, 0.5, 0.5);
  const std::size_t i =
      (static_cast<std::size_t>(middle.y) * shot.width + static_cast<std::size_t>(middle.x)) * 4;
  EXPECT_EQ(std::vector<int>(shot.rgba.begin() + i, shot.rgba.begin() + i + 3),
            (std::vector<int>{255, 0, 0}))
      << "a disabled drawing draws as an enabled one";
  ASSERT_TRUE(button->state().visible);
  ui.click(*button);
  EXPECT_EQ(presses, 1) << "the button after the plot is not disabled";
}

// A drawing that shows a texture and lets go of it within one frame, as a bake dropped while
// its progress shows does: it asks, as the frame renders past it, whether the name still
// names a texture.
class TextureGoneMidFrame : public Drawing {
 public:
  using Drawing::Drawing;
  std::shared_ptr<gui::Texture> texture;
  unsigned name = 0;
  std::optional<bool> named_while_rendering;

 protected:
  void draw_in_space(const PlotSpace&, PlotFrameContext& frame) override {
    if (!texture) return;
    name = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(texture->id()));
    frame.draw_list.AddImage(texture->id(), ImVec2(0, 0), ImVec2(8, 8));
    texture.reset();
    add_gpu_call(frame.draw_list, [this] { named_while_rendering = glIsTexture(name) == GL_TRUE; });
  }
};

// Names of shared objects are handed out again as soon as they are freed, also to the bake
// thread's context: a texture let go of while the frame still binds it keeps its name until
// the frame has rendered, and not longer.
TEST_F(UiTest, ATextureLetGoOfMidFrameKeepsItsNameUntilTheFrameHasRendered) {
  auto [plot, line] = simple_plot(ui.root());
  auto probe = plot->add<DrawInPlot>("drawing")->add<TextureGoneMidFrame>("probe");
  ui.frame(2);
  probe->texture = gui::Texture::create(gui::Image::filled(8, 8, 255));
  ui.frame();  // uploads it
  ASSERT_NE(probe->name, 0u);
  EXPECT_EQ(probe->named_while_rendering, std::optional<bool>(true));
  EXPECT_EQ(glIsTexture(probe->name), GL_FALSE) << "freed once the frame has rendered";
}

}  // namespace
}  // namespace trazzo::plot
