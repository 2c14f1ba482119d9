// Text annotations and linked vertical lines on a plot tab without a window: positional and
// group colours, the drag of a point with its label, text edits, linked copies in every cell
// moving and deleting together, the bottom-row axis tag, and their commands' undo and redo.

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "core/scope_guard.hpp"
#include "gui/containers.hpp"
#include "plotting/commands/annotations.hpp"
#include "plotting/menus/markup_edit.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "support/fresh_document.hpp"
#include "support/plotted_series.hpp"
#include "support/shown_markup.hpp"

namespace trazzo::plotting {
namespace {

using commands::bus;
using commands::CommandError;

const std::vector<plot::Rgba> kAccents{{1, 1, 1, 255}, {2, 2, 2, 255}};
const std::vector<plot::Rgba> kLinked{{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}};

class MarkupItemsTest : public test::FreshDocumentTest {
 protected:
  void SetUp() override {
    install_markup_edit();
    tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
    tab->change_subplot_count(2, 1);
  }
  core::ScopedOverride<MarkupColors> colors_{
      core::app().services<MarkupColors>(),
      MarkupColors{.linked_vline_colors = [] { return kLinked; },
                   .accent_colors = [] { return kAccents; }}};

  PlotCell& cell(int i = 0) { return *tab->plot_list()[i]; }

  std::shared_ptr<DragPoint> add_point(double x, double y,
                                       const std::string& text = "New Annotation",
                                       std::optional<plot::Rgba> color = std::nullopt) {
    return test::shown_markup<DragPoint>(add<AddTextAnnotationCommand>(cell(), text, x, y, color));
  }
  std::shared_ptr<LinkedVLine> add_linked(double x, int i = 0) {
    return test::shown_markup<LinkedVLine>(add<AddLinkedVLineCommand>(cell(i), x));
  }
  // Dispatches the add C on `on`; gives the uid of its record.
  template <class C, class... Args>
  document::Id add(PlotCell& on, Args&&... args) {
    return std::any_cast<document::Id>(bus().dispatch(
        tab_command<C>(tab->record_uid(), on.record_uid(), std::forward<Args>(args)...)));
  }
  std::vector<DragPoint::Position> points() {
    std::vector<DragPoint::Position> out;
    for (const auto& p : annotation_items<DragPoint>(cell())) out.push_back(p->position());
    return out;
  }
  std::vector<double> linked_xs() {
    std::vector<double> out;
    for (const auto& c : tab->plot_list())
      for (const auto& line : annotation_items<LinkedVLine>(*c)) out.push_back(line->x());
    return out;
  }

  std::shared_ptr<PlotTab> tab;
};

// ---- text annotations ----

TEST_F(MarkupItemsTest, APointTakesTheNextAccentColourUnlessGivenOne) {
  auto a = add_point(1, 2), b = add_point(3, 4);
  EXPECT_EQ(a->color(), kAccents[0]);
  EXPECT_EQ(b->color(), kAccents[1]);
  EXPECT_EQ(add_point(5, 6)->color(), kAccents[0]);  // the cycle wraps
  auto given = add_point(0, 0, "x", plot::Rgba{9, 8, 7, 6});
  EXPECT_EQ(given->color(), (plot::Rgba{9, 8, 7, 6}));
  EXPECT_EQ(given->label_item()->bg(), (plot::Rgba{9, 8, 7, 6}));
  given->refresh_theme_color(-1);
  EXPECT_EQ(given->color(), kAccents[1]);
  EXPECT_EQ(a->label_item()->parent(), &cell());
  EXPECT_EQ(a->label_item()->label(), "New Annotation");
  EXPECT_EQ(a->label_item()->offset(), (plot::Point{10, -10}));
  EXPECT_EQ(a->grab_area()->min_side, 8.0);
}

TEST_F(MarkupItemsTest, ADraggedPointCarriesItsLabelAndCommitsOneMove) {
  auto point = add_point(1.0, 2.0);
  DragPoint::handler_dragging(*point->grab_area(), {1.0, 1.0});
  DragPoint::handler_dragging(*point->grab_area(), {2.0, 2.0});
  EXPECT_EQ(point->position(), (DragPoint::Position{3.0, 4.0}));
  EXPECT_DOUBLE_EQ(point->label_item()->x(), 3.0);
  DragPoint::handler_dragged(*point->grab_area(), {2.0, 2.0});
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Move Text Annotation");
  bus().undo(tab->record_uid());
  EXPECT_EQ(points(), (std::vector<DragPoint::Position>{{1.0, 2.0}}));
  EXPECT_DOUBLE_EQ(point->label_item()->y(), 2.0);
  bus().redo(tab->record_uid());
  EXPECT_EQ(points(), (std::vector<DragPoint::Position>{{3.0, 4.0}}));
  // A drag back to its start records nothing.
  DragPoint::handler_dragging(*point->grab_area(), {1.0, 0.0});
  DragPoint::handler_dragged(*point->grab_area(), {0.0, 0.0});
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Move Text Annotation");
  bus().undo(tab->record_uid());
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Add Text Annotation");
}

TEST_F(MarkupItemsTest, TextEditsAreTrimmedStepsAndBlankOnesDoNothing) {
  auto point = add_point(0, 0);
  point->edit_text("   ");
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Add Text Annotation");
  point->edit_text("  Peak  ");
  EXPECT_EQ(point->text(), "Peak");
  EXPECT_EQ(point->label_item()->label(), "Peak");
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Edit Text Annotation");
  bus().undo(tab->record_uid());
  EXPECT_EQ(point->text(), "New Annotation");
  bus().redo(tab->record_uid());
  EXPECT_EQ(point->text(), "Peak");
  EXPECT_THROW(EditTextAnnotationCommand(live_document(), markup_record_of(*point), " "),
               CommandError);
  const auto items = point->context_menu_items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].label, "Edit Annotation Text");
  EXPECT_EQ(items[0].rename_value, "Peak");
  EXPECT_EQ(items[1].label, "Delete");
}

TEST_F(MarkupItemsTest, DeletingAPointComesBackWithItsTextPlaceAndColour) {
  auto point = add_point(2.0, 3.0, "Here", plot::Rgba{5, 6, 7, 255});
  const document::Id uid = markup_record_of(*point);
  bus().dispatch(markup_command<MoveTextAnnotationCommand>(*point, 4.0, 5.0));
  bus().dispatch(markup_command<DeleteTextAnnotationCommand>(*point));
  EXPECT_TRUE(points().empty());
  EXPECT_EQ(annotation_items<plot::PlotAnnotation>(cell()).size(), 0u);
  bus().undo(tab->record_uid());
  auto back = annotation_items<DragPoint>(cell());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->text(), "Here");
  EXPECT_EQ(back[0]->position(), (DragPoint::Position{4.0, 5.0}));
  EXPECT_EQ(back[0]->color(), (plot::Rgba{5, 6, 7, 255}));
  EXPECT_EQ(markup_record_of(*back[0]), uid);  // back under its record's uid
  bus().undo(tab->record_uid());               // the move acts on the rebuilt point
  EXPECT_EQ(points(), (std::vector<DragPoint::Position>{{2.0, 3.0}}));
}

TEST_F(MarkupItemsTest, MenuDeleteOfAPointLeavesNoStep) {
  auto point = add_point(0, 0);
  point->delete_point();
  EXPECT_TRUE(points().empty());
  EXPECT_TRUE(annotation_items<plot::PlotAnnotation>(cell()).empty());
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Add Text Annotation");
  EXPECT_TRUE(bus().undo(tab->record_uid()));  // the add finds nothing left to remove
}

// ---- linked vertical lines ----

TEST_F(MarkupItemsTest, ALinkedLineHasACopyInEveryCellUnderOneId) {
  const auto before = LinkedVLine::line_counter();
  auto line = add_linked(4.0);
  EXPECT_EQ(linked_xs().size(), 15u);  // hidden cells too
  EXPECT_EQ(line->line_id(), "linked_vline_" + std::to_string(before + 1));
  EXPECT_EQ(linked_manager().live_copies(line->line_id()).size(), 15u);
  EXPECT_EQ(line->parent()->parent(), &cell());
  auto second = add_linked(1.0, 1);
  EXPECT_EQ(second->line_id(), "linked_vline_" + std::to_string(before + 2));
  EXPECT_EQ(linked_manager().get_color_for_line_id("linked_vline_1"), kLinked[0]);
  EXPECT_EQ(linked_manager().get_color_for_line_id("linked_vline_3"), kLinked[2]);
  EXPECT_EQ(linked_manager().get_color_for_line_id("linked_vline_4"), kLinked[0]);
  EXPECT_EQ(linked_manager().get_color_for_line_id("linked_vline_0"), kLinked[2]);
  EXPECT_EQ(linked_manager().get_color_for_line_id("linked_vline_007"), kLinked[0]);
  EXPECT_EQ(linked_manager().get_color_for_line_id("12"), kLinked[2]);
  EXPECT_EQ(linked_manager().get_color_for_line_id("linked_vline_2a"), kLinked[0]);
  EXPECT_EQ(linked_manager().get_color_for_line_id("linked_vline_"), kLinked[0]);
  EXPECT_EQ(linked_manager().get_color_for_line_id("linked_vline_100000000000000000000000000001"),
            kLinked[1]);
}

TEST_F(MarkupItemsTest, DraggingOneCopyMovesTheGroupAsOneStep) {
  auto line = add_linked(4.0);
  auto other = annotation_items<LinkedVLine>(cell(1)).front();
  auto& strip = *other->grab_strips().front();
  DragLine::handler_dragging(strip, {1.0, 0});
  EXPECT_DOUBLE_EQ(line->x(), 5.0);
  DragLine::handler_dragging(strip, {2.0, 0});
  DragLine::handler_dragged(strip, {2.0, 0});
  for (double x : linked_xs()) EXPECT_DOUBLE_EQ(x, 6.0);
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Move Linked Vertical Line");
  bus().undo(tab->record_uid());
  for (double x : linked_xs()) EXPECT_DOUBLE_EQ(x, 4.0);
  bus().redo(tab->record_uid());
  for (double x : linked_xs()) EXPECT_DOUBLE_EQ(x, 6.0);
}

TEST_F(MarkupItemsTest, OnlyTheBottomRowCarriesTheAxisTag) {
  auto line = add_linked(2.0);
  // Two rows, one column: cell 1 is the bottom row.
  EXPECT_EQ(line->axis_tag(), nullptr);
  auto bottom = annotation_items<LinkedVLine>(cell(1)).front();
  ASSERT_NE(bottom->axis_tag(), nullptr);
  EXPECT_EQ(bottom->axis_tag()->label(), "2.000");
  tab->change_subplot_count(1, 1);
  EXPECT_NE(line->axis_tag(), nullptr);
  line->set_all_positions(3.0);
  EXPECT_DOUBLE_EQ(line->axis_tag()->coord, 3.0);
  EXPECT_EQ(line->axis_tag()->bg, kLinked[(LinkedVLine::line_counter() - 1) % kLinked.size()]);
}

TEST_F(MarkupItemsTest, CopiesLabelTheirOwnCellsSeries) {
  auto draw_data = std::make_shared<SeriesDrawData>();
  const std::vector<double> x{0, 10};
  const std::vector<float> y{0, 20};
  draw_data->set_normal_series(data::downsample::make_xy(x, y));
  plot_record(cell(1), "ramp", draw_data, {});
  auto line = add_linked(5.0);
  EXPECT_TRUE(line->intersection_annotations().empty());
  auto other = annotation_items<LinkedVLine>(cell(1)).front();
  ASSERT_EQ(other->intersection_annotations().size(), 1u);
  EXPECT_EQ(other->intersection_annotations().front()->label(), "10.000");
  line->set_all_positions(2.5);
  EXPECT_EQ(other->intersection_annotations().front()->label(), "5.000");
  other->toggle_intersections();
  EXPECT_TRUE(other->intersection_annotations().empty());
  EXPECT_EQ(other->context_menu_items()[1].label, "Show Intersections");
  EXPECT_EQ(other->context_menu_items()[2].label, "Delete All Linked Lines");
}

TEST_F(MarkupItemsTest, DeletingAGroupRemovesEveryCopyAndUndoPlacesANewGroup) {
  auto line = add_linked(4.0);
  const auto id = line->line_id();
  const document::Id uid = markup_record_of(*line);
  bus().dispatch(markup_command<DeleteLinkedVLineCommand>(*line));
  EXPECT_TRUE(linked_xs().empty());
  EXPECT_FALSE(linked_manager().has_group(id));
  bus().undo(tab->record_uid());
  EXPECT_EQ(linked_xs().size(), 15u);
  auto back = annotation_items<LinkedVLine>(cell()).front();
  EXPECT_NE(back->line_id(), id);
  EXPECT_EQ(markup_record_of(*back), uid);
  bus().undo(tab->record_uid());  // the add removes the new group
  EXPECT_TRUE(linked_xs().empty());
  bus().redo(tab->record_uid());
  EXPECT_EQ(linked_xs().size(), 15u);
}

TEST_F(MarkupItemsTest, MenuDeleteRemovesTheWholeGroupWithoutAStep) {
  auto line = add_linked(4.0);
  auto keep = add_linked(7.0);
  annotation_items<LinkedVLine>(cell(3)).front()->delete_all_linked();
  EXPECT_EQ(linked_xs(), std::vector<double>(15, 7.0));
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Add Linked Vertical Line");
}

TEST_F(MarkupItemsTest, RestoredIdsLiftTheCounter) {
  const auto now = LinkedVLine::line_counter();
  LinkedVLine::note_line_id("linked_vline_" + std::to_string(now + 10));
  EXPECT_EQ(LinkedVLine::line_counter(), now + 10);
  LinkedVLine::note_line_id("linked_vline_3");
  LinkedVLine::note_line_id("something_99999");
  EXPECT_EQ(LinkedVLine::line_counter(), now + 10);
}

}  // namespace
}  // namespace trazzo::plotting
