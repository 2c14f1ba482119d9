// The saved form of a cell's markup: what each item writes, which free labels are left out,
// and the items rebuilt from the records, bad records included.

#include <gtest/gtest.h>

#include "gui/containers.hpp"
#include "plotting/annotations/annotation_io.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/annotations/text_annotation.hpp"
#include "plotting/plot_widget.hpp"
#include "plotting/subplot_widget.hpp"

namespace trazzo::plotting {
namespace {

class AnnotationIoTest : public ::testing::Test {
 protected:
  std::shared_ptr<SubplotWidget> new_tab() {
    auto tab = std::make_shared<SubplotWidget>(std::make_shared<gui::Tab>("Plot"));
    tab->change_subplot_count(2, 1);
    return tab;
  }
  template <class T>
  static std::size_t count(const plot::Plot& cell) {
    return markup_items<T>(cell).size();
  }
};

TEST_F(AnnotationIoTest, EachItemWritesItsRecordAndItsOwnLabelsStayOut) {
  auto tab = new_tab();
  auto& cell = *tab->plot_list()[0];
  add_vertical_line(cell, 2.0);
  add_horizontal_line(cell, 3.0, "Y2");
  add_annotation(cell, {1.0, 4.0}, "Peak", plot::Rgba{1, 2, 3, 255});
  add_linked_vertical_line(cell, 6.0);
  auto free_label = cell.add<plot::PlotAnnotation>("note");
  free_label->x = 8.0;
  free_label->y = 9.0;
  auto on_vline = cell.add<plot::PlotAnnotation>("hidden");
  on_vline->x = 2.0005;
  on_vline->y = 100.0;
  auto on_one_axis = cell.add<plot::PlotAnnotation>("kept");
  on_one_axis->x = 1.0;  // the point's x, but not its y
  on_one_axis->y = 7.0;

  const Json records = serialize_annotations(cell);
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0],
            Json({{"type", "PlotAnnotation"}, {"x", 8.0}, {"y", 9.0}, {"text", "note"}}));
  EXPECT_EQ(records[1]["text"], "kept");
  EXPECT_EQ(records[2]["type"], "VerticalLineAnnotation");
  EXPECT_EQ(records[2]["x_position"], 2.0);
  EXPECT_EQ(records[2]["color"].size(), 3u);
  EXPECT_EQ(records[2]["show_intersections"], true);
  EXPECT_EQ(records[3]["type"], "HorizontalLineAnnotation");
  EXPECT_EQ(records[3]["y_axis"], "Y2");
  EXPECT_EQ(records[4], Json({{"type", "DragPoint"},
                              {"x", 1.0},
                              {"y", 4.0},
                              {"text", "Peak"},
                              {"color", {1, 2, 3, 255}},
                              {"radius", 2.0}}));
  EXPECT_EQ(records[5]["type"], "LinkedVLine");
  const auto id = records[5]["shared_line_id"].get<std::string>();
  EXPECT_EQ(serialize_annotations(*tab->plot_list()[1])[0]["shared_line_id"], id);
}

TEST_F(AnnotationIoTest, RecordsRebuildTheItemsAndLinkedCopiesRejoinTheirGroup) {
  auto tab = new_tab();
  auto& cell = *tab->plot_list()[0];
  add_vertical_line(cell, 2.0);
  add_horizontal_line(cell, 3.0, "Y2");
  add_annotation(cell, {1.0, 4.0}, "Peak");
  add_linked_vertical_line(cell, 6.0);
  const Json first = serialize_annotations(cell);
  const Json second = serialize_annotations(*tab->plot_list()[1]);

  auto copy = new_tab();
  recreate_annotations(*copy->plot_list()[0], first);
  recreate_annotations(*copy->plot_list()[1], second);
  auto& restored = *copy->plot_list()[0];
  EXPECT_EQ(serialize_annotations(restored).dump(), first.dump());
  const auto hline = markup_items<HorizontalLineAnnotation>(restored).front();
  EXPECT_EQ(static_cast<plot::DrawInPlot*>(hline->parent())->y_axis, plot::AxisSlot::Y2);
  // The copies of both tabs form one group.
  const auto linked = markup_items<LinkedVLine>(restored).front();
  linked->set_all_positions(7.0);
  EXPECT_DOUBLE_EQ(markup_items<LinkedVLine>(*copy->plot_list()[1]).front()->x(), 7.0);
  EXPECT_DOUBLE_EQ(markup_items<LinkedVLine>(cell).front()->x(), 7.0);
  // New groups never take a restored id.
  add_linked_vertical_line(*copy->plot_list()[2], 1.0);
  EXPECT_NE(markup_items<LinkedVLine>(*copy->plot_list()[2]).front()->line_id(), linked->line_id());
}

TEST_F(AnnotationIoTest, AFreeLabelReadsNumericTextAndDefaults) {
  auto tab = new_tab();
  auto& cell = *tab->plot_list()[0];
  recreate_annotations(
      cell, Json::array({{{"type", "PlotAnnotation"}},
                         {{"type", "PlotAnnotation"}, {"x", "1.5"}, {"text", "a"}},
                         {{"type", "DragPoint"}},
                         {{"type", "Unknown"}},
                         {{"type", "DragHLine"}, {"y", 2.0}, {"color", {255, 0, 0, 255}}}}));
  const auto labels = markup_items<plot::PlotAnnotation>(cell);
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels[0]->label(), "");
  EXPECT_EQ(labels[0]->offset, (plot::Point{10, 10}));
  EXPECT_DOUBLE_EQ(labels[1]->x, 1.5);
  const auto point = markup_items<DragPoint>(cell);
  ASSERT_EQ(point.size(), 1u);
  EXPECT_EQ(point[0]->text(), "New Annotation");
  const auto hline = markup_items<DragHLine>(cell);
  ASSERT_EQ(hline.size(), 1u);
  EXPECT_EQ(hline[0]->color(), (plot::Rgba{255, 0, 0, 255}));
  EXPECT_EQ(hline[0]->thickness(), -2.0);
  // DragPoint, Unknown and DragHLine each got a container; the unknown one stays empty.
  EXPECT_EQ(count<plot::DrawInPlot>(cell), 3u);
}

TEST_F(AnnotationIoTest, TheFirstBadRecordEndsTheRebuild) {
  auto tab = new_tab();
  auto& cell = *tab->plot_list()[0];
  recreate_annotations(cell,
                       Json::array({{{"type", "VerticalLineAnnotation"}, {"x_position", 1.0}},
                                    "not a mapping",
                                    {{"type", "VerticalLineAnnotation"}, {"x_position", 2.0}}}));
  EXPECT_EQ(markup_items<VerticalLineAnnotation>(cell).size(), 1u);
  recreate_annotations(cell,
                       Json::array({{{"type", "PlotAnnotation"}, {"x", "abc"}},
                                    {{"type", "VerticalLineAnnotation"}, {"x_position", 3.0}}}));
  EXPECT_EQ(markup_items<VerticalLineAnnotation>(cell).size(), 1u);
  recreate_annotations(cell, Json("not a list"));
  EXPECT_EQ(markup_items<VerticalLineAnnotation>(cell).size(), 1u);
}

}  // namespace
}  // namespace trazzo::plotting
