// Line annotations in the real window: the mouse drags a line along its axis as one undo step,
// a right click opens its menu, the Ctrl shortcuts place lines at the pointer, and clamped
// lines stay inside the view.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "commands/bus.hpp"
#include "core/scope_guard.hpp"
#include "data/downsample/pyramid.hpp"
#include "gui/containers.hpp"
#include "gui/popups.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "plot/time_format.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/commands/annotations.hpp"
#include "plotting/menus/markup_edit.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_menu.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/structure_binding.hpp"
#include "support/plotted_series.hpp"
#include "support/shown_markup.hpp"
#include "ui/harness/harness.hpp"
#include "ui/harness/screen_pixels.hpp"

namespace trazzo::plotting {
namespace {

using commands::bus;

class AnnotationUiTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    install_markup_edit();
    gui::popup_registry().set_host(ui.root());
    auto window = ui.root().add<gui::Window>("Main");
    window->primary = true;
    window->no_title_bar = true;
    auto books = window->add<gui::TabBar>("##books");
    auto book = add_plot_book(*books, "Book 1");
    widget = subplot_of(*find_tab_bar(*book)->children().front());
    cell().axis(plot::AxisSlot::X1).set_range(0, 10);
    cell().axis(plot::AxisSlot::Y1).set_range(0, 10);
    ui.frame(3);
  }

  PlotCell& cell() { return *widget->plot_list()[0]; }

  // The screen point of data (x, y) in the cell as last drawn.
  ImVec2 screen(double x, double y) {
    const auto& area = cell().layout()->plot_area;
    const auto mx = cell().axis(plot::AxisSlot::X1).mapping(false, area);
    const auto my = cell().axis(plot::AxisSlot::Y1).mapping(true, area);
    return {static_cast<float>(mx.to_px(x)), static_cast<float>(my.to_px(y))};
  }
  double data_x(float px) {
    return cell().axis(plot::AxisSlot::X1).mapping(false, cell().layout()->plot_area).from_px(px);
  }

  // Dispatches the add C on the cell; gives the uid of its record.
  template <class C, class... Args>
  document::Id add(Args&&... args) {
    return std::any_cast<document::Id>(bus().dispatch(
        tab_command<C>(widget->record_uid(), cell().record_uid(), std::forward<Args>(args)...)));
  }
  // The add C, then frames: the item of type T that shows its record.
  template <class T, class C, class... Args>
  std::shared_ptr<T> dispatch_add(Args&&... args) {
    const document::Id uid = add<C>(std::forward<Args>(args)...);
    ui.frame(2);
    return test::shown_markup<T>(uid);
  }

  std::shared_ptr<PlotTab> widget;
};

TEST_F(AnnotationUiTest, DraggingAVerticalLineIsOneUndoStep) {
  auto line = dispatch_add<VerticalLineAnnotation, AddVLineCommand>(3.0);
  const ImVec2 from = screen(3.0, 5.0), to = screen(6.0, 2.0);
  ui.drag(from, to);
  ui.frame(3);
  EXPECT_NEAR(line->x_position(), 6.0, 0.1);
  EXPECT_DOUBLE_EQ(line->axis_tag()->coord, line->x_position());
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Move Vertical Line");
  bus().undo(widget->record_uid());
  ui.frame();
  EXPECT_NEAR(line->x_position(), 3.0, 1e-9);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Add Vertical Line");
}

// A horizontal line just under the peaks of a sine crosses it twice a few pixels apart at each
// peak: the screenshot shows one whole label box per peak, each as wide as the next, where the
// second label of a pair, drawn over the first, had left the first's "t=" showing before it
// ("t=t=1.097s") and made the box as much wider as the pair lay apart.
TEST_F(AnnotationUiTest, CloseCrossingLabelsOfAHorizontalLineShowOneWholeLabel) {
  auto sine = cell().add<plot::PlotLine>("sine");
  std::vector<double> x, y;
  for (int i = 0; i <= 2000; ++i) {
    const double t = i * 0.001;
    x.push_back(t);
    // Four peaks growing from 0.96 to 1.04: the crossings of each pair lie 6 to 18 pixels
    // apart, the peaks well over a label's width.
    y.push_back((0.96 + 0.04 * t) * std::sin(2 * M_PI * 2 * t));
  }
  sine->set_xy(x, y);
  // Room on either side: no label under the legend or cut at the edge.
  cell().axis(plot::AxisSlot::X1).set_range(-0.3, 2.4);
  cell().axis(plot::AxisSlot::Y1).set_range(-1.2, 1.2);
  ui.frame(3);
  auto line = dispatch_add<HorizontalLineAnnotation, AddHLineCommand>(0.95);
  ui.frame(3);
  ASSERT_EQ(line->intersection_annotations().size(), 8u) << "two crossings at each of 4 peaks";
  const plot::Rgba bg = line->intersection_annotations().front()->bg();
  const ui_test::Pixel box_colour{bg.r, bg.g, bg.b};

  // The row just inside the top of the first label's box (up and right of its crossing, above
  // its text and the sine's peaks), and the runs of the boxes' colour along it.
  const auto image = ui.screenshot();
  const auto& area = cell().layout()->plot_area;
  const ImVec2 anchor = screen(line->intersection_annotations().front()->x(), 0.95);
  const int column = static_cast<int>(std::ceil(anchor.x)) + 11;
  int top = static_cast<int>(anchor.y) - 11;
  ASSERT_EQ(ui_test::pixel_at(image, column, top), box_colour) << "the first label's box";
  while (top > area.y0 && ui_test::pixel_at(image, column, top - 1) == box_colour) --top;
  const int row = top + 1;
  std::vector<int> widths;
  int run = 0;
  for (int px = static_cast<int>(area.x0) + 1; px < static_cast<int>(area.x1); ++px) {
    if (ui_test::pixel_at(image, px, row) == box_colour) {
      ++run;
    } else {
      if (run > 20) widths.push_back(run);
      run = 0;
    }
  }
  ASSERT_EQ(widths.size(), 4u) << "one label box per peak";
  const auto [narrowest, widest] = std::minmax_element(widths.begin(), widths.end());
  EXPECT_LE(*widest - *narrowest, 1) << "each box holds one label, whatever its pair's spacing";
}

// A vertical line labels a series running just under the top of the plot: its label is drawn
// whole inside the plot area, as tall as the label of a series in the middle, where the plot's
// edge had cut it in half.
TEST_F(AnnotationUiTest, ACrossingLabelNearThePlotsEdgeIsDrawnWholeInsideIt) {
  const auto& area = cell().layout()->plot_area;
  const auto my = cell().axis(plot::AxisSlot::Y1).mapping(true, area);
  const double near_top = my.from_px(area.y0 + 12);
  for (const double level : {near_top, 5.0}) {
    auto flat = cell().add<plot::PlotLine>("flat");
    flat->set_xy(std::vector<double>{0, 10}, std::vector<double>{level, level});
  }
  ui.frame(3);
  auto line = dispatch_add<VerticalLineAnnotation, AddVLineCommand>(4.0);
  ui.frame(3);
  const auto& labels = line->intersection_annotations();
  ASSERT_EQ(labels.size(), 2u);
  const auto image = ui.screenshot();
  ui.save_screenshot("crossing_label_near_the_top");
  // The first run of rows of the label's colour in the column just inside its box's left edge,
  // from above the label down to its point.
  const auto box_rows = [&](const plot::PlotAnnotation& label) {
    const ImVec2 at = screen(label.x(), label.y());
    const int column = static_cast<int>(std::ceil(at.x)) + 11;
    const ui_test::Pixel colour{label.bg().r, label.bg().g, label.bg().b};
    const auto coloured = [&](int row) {
      return row >= 0 && ui_test::pixel_at(image, column, row) == colour;
    };
    int first = static_cast<int>(at.y) - 60;
    while (first < static_cast<int>(at.y) && !coloured(first)) ++first;
    if (!coloured(first)) return std::pair{-1, -1};
    int last = first;
    while (coloured(last + 1)) ++last;
    return std::pair{first, last};
  };
  const auto [top_first, top_last] = box_rows(*labels[0]);
  const auto [middle_first, middle_last] = box_rows(*labels[1]);
  ASSERT_GE(middle_first, 0) << "the middle label is drawn";
  EXPECT_GE(top_first, static_cast<int>(area.y0)) << "inside the plot area";
  // The plot's frame may take the top row of a box against it.
  EXPECT_GE(top_last - top_first, middle_last - middle_first - 1)
      << "as tall as the middle label; see crossing_label_near_the_top.png";
}

TEST_F(AnnotationUiTest, DraggingAHorizontalLineMovesItAlongY) {
  auto line = dispatch_add<HorizontalLineAnnotation, AddHLineCommand>(4.0);
  ui.drag(screen(5.0, 4.0), screen(2.0, 7.0));
  ui.frame(3);
  EXPECT_NEAR(line->y_position(), 7.0, 0.1);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Move Horizontal Line");
}

TEST_F(AnnotationUiTest, ARightClickOpensTheLineMenuAndDeleteLeavesNoStep) {
  auto line = dispatch_add<VerticalLineAnnotation, AddVLineCommand>(5.0);
  ui.click(screen(5.0, 5.0), gui::MouseButton::right);
  ASSERT_TRUE(ui.frames_until([&] { return ui.find("Toggle Intersections") != nullptr; }));
  EXPECT_NE(ui.find("X Position"), nullptr);
  EXPECT_EQ(ui.find("Add Annotations"), nullptr);  // the plot's own menu stays shut
  auto remove = ui.find("Delete");
  ASSERT_NE(remove, nullptr);
  ui.click(*remove);
  ASSERT_TRUE(
      ui.frames_until([&] { return annotation_items<VerticalLineAnnotation>(cell()).empty(); }));
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Add Vertical Line");
}

TEST_F(AnnotationUiTest, ShortcutsPlaceLinesAtThePointer) {
  const ImVec2 at = screen(7.0, 2.0);
  ui.move_mouse(at);
  ui.frame(2);
  const std::vector<std::shared_ptr<PlotCell>> cells{widget->plot_list()[0]};
  ASSERT_TRUE(handle_cell_shortcut(cells, GLFW_KEY_I, true, false));
  ASSERT_TRUE(handle_cell_shortcut(cells, GLFW_KEY_MINUS, true, false));
  EXPECT_FALSE(handle_cell_shortcut(cells, GLFW_KEY_I, true, true));  // a repeat does nothing
  const auto vlines = annotation_items<VerticalLineAnnotation>(cell());
  const auto hlines = annotation_items<HorizontalLineAnnotation>(cell());
  ASSERT_EQ(vlines.size(), 1u);
  ASSERT_EQ(hlines.size(), 1u);
  EXPECT_NEAR(vlines.front()->x_position(), 7.0, 0.1);
  EXPECT_NEAR(hlines.front()->y_position(), 2.0, 0.1);
  EXPECT_EQ(hlines.front()->y_axis(), "Y1");
}

TEST_F(AnnotationUiTest, AClampedLineStaysInsideTheView) {
  auto container = add_markup_container(cell());
  auto line = container->add<DragVLine>(-3.0);
  line->set_clamp_inside(true);
  ui.frame(2);
  EXPECT_DOUBLE_EQ(line->x(), 0.0);
  line->set_x(12.0);
  ui.frame(2);
  EXPECT_DOUBLE_EQ(line->x(), 10.0);
  line->set_clamp_inside(false);
  line->set_x(12.0);
  ui.frame(2);
  EXPECT_DOUBLE_EQ(line->x(), 12.0);
  // The segment follows the view.
  cell().axis(plot::AxisSlot::Y1).set_range(0, 50);
  ui.frame(2);
  EXPECT_DOUBLE_EQ(line->drawn_line().p1.y, -500);
  EXPECT_DOUBLE_EQ(line->drawn_line().p2.y, 550);
}

TEST_F(AnnotationUiTest, DraggingATextAnnotationCarriesItsLabelAsOneStep) {
  auto point = dispatch_add<DragPoint, AddTextAnnotationCommand>("Peak", 2.0, 3.0);
  ui.drag(screen(2.0, 3.0), screen(5.0, 6.0));
  ui.frame(3);
  EXPECT_NEAR(point->x(), 5.0, 0.1);
  EXPECT_NEAR(point->y(), 6.0, 0.1);
  EXPECT_DOUBLE_EQ(point->label_item()->x(), point->x());
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Move Text Annotation");
  bus().undo(widget->record_uid());
  EXPECT_DOUBLE_EQ(point->x(), 2.0);
}

TEST_F(AnnotationUiTest, TheMenuPlacesATextLabelAndOpensItsEditor) {
  ui.click(screen(4.0, 4.0), gui::MouseButton::right);
  ASSERT_TRUE(ui.frames_until([&] { return ui.find("Add draggable text label") != nullptr; }));
  ui.click(*ui.find("Add Annotations"));
  ui.frame(2);
  auto entry = ui.find("Add draggable text label");
  ASSERT_TRUE(entry && entry->enabled());
  ui.click(*entry);
  ASSERT_TRUE(ui.frames_until([&] { return ui.find("Edit Annotation Text") != nullptr; }));
  const auto points = annotation_items<DragPoint>(cell());
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0]->text(), "New Annotation");
  EXPECT_NEAR(points[0]->x(), 4.0, 0.1);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Add Text Annotation");

  // The editor's text, trimmed, is the label's: one step of its own, which undo takes back.
  auto field = std::dynamic_pointer_cast<gui::InputText>(ui.find("##text"));
  ASSERT_TRUE(field);
  ui.click(*field);
  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.press_key(GLFW_KEY_A);  // the whole text, which the typing replaces
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ui.type_text("  Fault ");
  ui.frame(2);
  ASSERT_EQ(field->value, "  Fault ");
  ui.press_key(GLFW_KEY_ENTER);
  ASSERT_TRUE(ui.frames_until([&] { return ui.find("Edit Annotation Text") == nullptr; }));
  EXPECT_EQ(points[0]->text(), "Fault");
  EXPECT_EQ(points[0]->label_item()->label(), "Fault");
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Edit Text Annotation");
  bus().undo(widget->record_uid());
  ui.frame();
  EXPECT_EQ(points[0]->text(), "New Annotation");
}

TEST_F(AnnotationUiTest, DraggingALinkedCopyMovesEveryCopy) {
  widget->change_subplot_count(2, 1);
  ui.frame(3);
  dispatch_add<LinkedVLine, AddLinkedVLineCommand>(3.0);
  ui.drag(screen(3.0, 5.0), screen(7.0, 5.0));
  ui.frame(3);
  for (const auto& c : widget->plot_list())
    for (const auto& line : annotation_items<LinkedVLine>(*c)) EXPECT_NEAR(line->x(), 7.0, 0.1);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Move Linked Vertical Line");
}

// The X tag of a linked line is a handle of the line: dragging it moves every copy, as one undo
// step, and leaves the view where it was.
TEST_F(AnnotationUiTest, DraggingALinkedLinesXTagMovesTheLine) {
  auto line = dispatch_add<LinkedVLine, AddLinkedVLineCommand>(3.0);
  ASSERT_TRUE(line && line->axis_tag());
  ui.frame(2);
  // The tag: the first pixel of the line's colour below the plot area, under the line.
  const gui::Image shot = ui.screenshot();
  const auto& area = cell().layout()->plot_area;
  const ImVec2 at_line = screen(3.0, 0.0);
  const ui_test::Pixel tag_colour{line->color().r, line->color().g, line->color().b};
  std::optional<float> tag_y;
  for (int y = static_cast<int>(area.y1) + 1; y < shot.height && !tag_y; ++y)
    if (ui_test::near(ui_test::pixel_at(shot, static_cast<int>(at_line.x), y), tag_colour, 8))
      tag_y = static_cast<float>(y + 6);
  ASSERT_TRUE(tag_y) << "no tag drawn under the line";
  const auto& x_axis = cell().axis(plot::AxisSlot::X1);
  const std::pair view{x_axis.min(), x_axis.max()};
  const float dx = screen(6.0, 0.0).x - at_line.x;
  ui.drag({at_line.x, *tag_y}, {at_line.x + dx, *tag_y});
  ui.frame(3);
  EXPECT_NEAR(line->x(), 6.0, 0.1);
  EXPECT_NEAR(line->axis_tag()->coord, line->x(), 1e-9);
  EXPECT_EQ(std::pair(x_axis.min(), x_axis.max()), view) << "the plot did not pan";
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Move Linked Vertical Line");
}

// On a date-time axis a linked line's X tag reads as finely as the axis: zoomed in by the wheel
// until the axis labels show milliseconds, the tag shows them too, where it had read
// "9:15:00am" for 09:15:00.55.
TEST_F(AnnotationUiTest, ALinkedLinesTimeTagShowsTheFractionTheAxisShows) {
  const double at = 1709630100.55;  // 2024-03-05 09:15:00.55 UTC
  auto& x_axis = cell().axis(plot::AxisSlot::X1);
  x_axis.scale = plot::AxisScale::Time;
  x_axis.set_range(at - 30, at + 30);
  ui.frame(3);
  auto line = dispatch_add<LinkedVLine, AddLinkedVLineCommand>(at);
  ASSERT_TRUE(line && line->axis_tag());
  EXPECT_EQ(line->axis_tag()->label(), "9:15:00am") << "the axis shows whole seconds";

  const auto shown_unit = [&] {
    const auto& shown = cell().plot_state().axis(plot::AxisSlot::X1);
    return plot::time_unit_for(shown.max() - shown.min(), cell().layout()->plot_area.width());
  };
  ui.move_mouse(screen(at - 1, 5.0));  // beside the line, which would take the wheel
  ui.frame();
  for (int notch = 0; notch < 40 && shown_unit() != plot::TimeUnit::MS; ++notch) ui.wheel(1);
  ui.settle();
  ASSERT_EQ(shown_unit(), plot::TimeUnit::MS) << "the axis labels show milliseconds";
  EXPECT_EQ(line->axis_tag()->label(), "9:15:00.550am");
  ui.save_screenshot("linked_line_time_tag_with_milliseconds");
}

// Two series a vertical line meets at nearly one height: both value labels show whole, one
// stacked above the other, each in its series' colour; a horizontal line's axis tag hides the
// tick label it would run into.
TEST_F(AnnotationUiTest, LabelsOfTwoSeriesAtNearlyOneHeightBothShowWhole) {
  const plot::Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  for (const auto& [name, lift, color] : {std::tuple{"a", 0.0, red}, std::tuple{"b", 0.05, blue}}) {
    const std::vector<double> x{0, 10};
    const std::vector<float> y{static_cast<float>(lift), static_cast<float>(10 + lift)};
    auto draw_data = std::make_shared<SeriesDrawData>();
    draw_data->set_normal_series(data::downsample::make_xy(x, y));
    draw_data->set_pyramid(std::make_shared<const Pyramid>(data::downsample::build_pyramid(x, y)));
    plot_named_record(cell(), name, name, draw_data)->color = color;
  }
  notify_content_changed(cell());
  ui.frame(2);
  add<AddVLineCommand>(4.0);
  add<AddHLineCommand>(8.15);
  ui.frame(4);
  const gui::Image shot = ui.screenshot();
  ui.save_screenshot("annotation_labels_stacked");
  // The labels stand up and right of the point the line meets, within 80 px of it.
  const ImVec2 at = screen(4.0, 4.0);
  int reds = 0, blues = 0;
  for (int py = static_cast<int>(at.y) - 80; py < static_cast<int>(at.y); ++py)
    for (int px = static_cast<int>(at.x) + 4; px < static_cast<int>(at.x) + 80; ++px) {
      const ui_test::Pixel p = ui_test::pixel_at(shot, px, py);
      if (p[0] > 200 && p[1] < 60 && p[2] < 60) ++reds;
      if (p[2] > 200 && p[0] < 60 && p[1] < 60) ++blues;
    }
  EXPECT_GT(blues, 200) << "the later label shows";
  EXPECT_GT(reds, blues * 7 / 10) << "and the earlier one is not hidden under it";
}

TEST_F(AnnotationUiTest, MarkupChangesThawAFrozenCell) {
  std::vector<double> x(4000);
  std::vector<float> y(4000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = 10.0 * static_cast<double>(i) / static_cast<double>(x.size());
    y[i] = static_cast<float>(5 + 4 * std::sin(x[i] * 3));
  }
  auto draw_data = std::make_shared<SeriesDrawData>();
  draw_data->set_normal_series(data::downsample::make_xy(x, y));
  draw_data->set_pyramid(std::make_shared<const Pyramid>(data::downsample::build_pyramid(x, y)));
  plot_named_record(cell(), "wave", "wave", draw_data);
  notify_content_changed(cell());
  const auto frozen = [&] { return raster::LineRaster::instance().is_frozen(cell()); };
  ui.move_mouse({2, 2});
  ASSERT_TRUE(ui.frames_until(frozen));
  auto line = test::shown_markup<VerticalLineAnnotation>(add<AddVLineCommand>(3.0));
  EXPECT_FALSE(frozen());
  ASSERT_TRUE(ui.frames_until(frozen));
  line->set_position(4.0);
  EXPECT_FALSE(frozen());
  ASSERT_TRUE(ui.frames_until(frozen));
  bus().undo(widget->record_uid());
  EXPECT_FALSE(frozen());
}

}  // namespace
}  // namespace trazzo::plotting
