// The annotation commands on a plot tab without a window: adding, moving and deleting lines
// are undo steps of the tab; undo and redo give back what is gone under its record's uid, and a
// gesture commits one move whose first do changes nothing.

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "core/scope_guard.hpp"
#include "gui/containers.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/commands/annotations.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/menus/markup_edit.hpp"
#include "plotting/modules/window_lines.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_menu.hpp"
#include "plotting/plot_menu_annotations.hpp"
#include "plotting/plot_tab.hpp"
#include "support/shown_markup.hpp"

namespace trazzo::plotting {
namespace {

using commands::bus;
using commands::CommandError;
using test::shown_markup;

class AnnotationCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_markup_edit();
    tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
  }
  PlotCell& cell(int i = 0) { return *tab->plot_list()[i]; }

  template <class T>
  std::vector<double> positions(int i = 0) {
    std::vector<double> out;
    for (const auto& line : annotation_items<T>(cell(i))) out.push_back(line->position());
    return out;
  }
  std::vector<double> vlines(int i = 0) { return positions<VerticalLineAnnotation>(i); }
  std::vector<double> hlines(int i = 0) { return positions<HorizontalLineAnnotation>(i); }

  // Dispatches the add C on the first cell; gives the uid of its record.
  template <class C, class... Args>
  document::Id add(Args&&... args) {
    return std::any_cast<document::Id>(bus().dispatch(
        tab_command<C>(tab->record_uid(), cell().record_uid(), std::forward<Args>(args)...)));
  }
  // Dispatches the command C on the markup record `markup`.
  template <class C, class... Args>
  void on_record(document::Id markup, Args&&... args) {
    bus().dispatch(tab_command<C>(tab->record_uid(), markup, std::forward<Args>(args)...));
  }

  std::shared_ptr<PlotTab> tab;
};

TEST_F(AnnotationCommandsTest, AddingALineIsOneStepThatRedoPlacesAfresh) {
  const document::Id uid = add<AddVLineCommand>(5.0);
  const auto first = shown_markup<VerticalLineAnnotation>(uid);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(vlines(), std::vector<double>{5.0});
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Add Vertical Line");
  ASSERT_TRUE(bus().undo(tab->record_uid()));
  EXPECT_TRUE(vlines().empty());
  EXPECT_TRUE(annotation_items<plot::AxisTag>(cell()).empty());
  ASSERT_TRUE(bus().redo(tab->record_uid()));
  ASSERT_EQ(vlines(), std::vector<double>{5.0});
  // The record comes back under its uid, shown by a new line.
  const auto again = shown_markup<VerticalLineAnnotation>(uid);
  EXPECT_NE(again, nullptr);
  EXPECT_NE(again, first);
}

TEST_F(AnnotationCommandsTest, MenuActionsPlaceLinesOnTheChosenAxis) {
  cell().add<plot::PlotLine>("on Y2")->y_axis = plot::AxisSlot::Y2;
  add_vline_at(cell(), {1.0, 5.0, 2.0, std::nullopt});
  add_hline_at(cell(), {1.0, 5.0, 2.0, std::nullopt});
  EXPECT_EQ(vlines(), std::vector<double>{1.0});
  ASSERT_EQ(hlines(), std::vector<double>{2.0});
  EXPECT_EQ(annotation_items<HorizontalLineAnnotation>(cell()).front()->y_axis(), "Y2");
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Add Horizontal Line");
}

TEST_F(AnnotationCommandsTest, AGestureCommitsOneMoveFromWhereItBegan) {
  const document::Id uid = add<AddVLineCommand>(0.0);
  auto line = shown_markup<VerticalLineAnnotation>(uid);
  auto& strip = *line->line().grab_strips().front();
  for (double dx : {1.0, 2.0, 3.0}) {
    DragLine::handler_dragging(strip, {dx, 0});
    line->on_position_dragging();
  }
  EXPECT_EQ(line->drag_undo_prev(), 0.0);
  DragLine::handler_dragged(strip, {3.0, 0});
  line->on_position_changed();
  EXPECT_EQ(vlines(), std::vector<double>{3.0});
  EXPECT_EQ(line->axis_tag()->label(), "3.000");
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Move Vertical Line");
  bus().undo(tab->record_uid());
  EXPECT_EQ(vlines(), std::vector<double>{0.0});  // a start of 0.0 is a position, not none
  EXPECT_DOUBLE_EQ(line->axis_tag()->coord, 0.0);
  bus().redo(tab->record_uid());
  EXPECT_EQ(vlines(), std::vector<double>{3.0});
  // A drag that ends where it began records nothing.
  bus().undo(tab->record_uid());
  DragLine::handler_dragging(strip, {1.0, 0});
  line->on_position_dragging();
  DragLine::handler_dragged(strip, {0.0, 0});
  line->on_position_changed();
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Add Vertical Line");
}

TEST_F(AnnotationCommandsTest, TheNumberInputCommitsOnceFromTheStartValue) {
  const document::Id uid = add<AddHLineCommand>(4.0);
  auto line = shown_markup<HorizontalLineAnnotation>(uid);
  auto items = line->context_menu_items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].label, "Y Position");
  EXPECT_EQ(items[0].kind, gui::ContextMenuItem::Kind::input_number);
  EXPECT_EQ(items[0].speed, 0.1);
  EXPECT_EQ(items[2].label, "Delete");
  items[0].input_callback(4.3);
  items[0].input_callback(4.7);
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Add Horizontal Line");
  items[0].commit_callback(4.0, 4.7);
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Move Horizontal Line");
  bus().undo(tab->record_uid());
  EXPECT_EQ(hlines(), std::vector<double>{4.0});
}

TEST_F(AnnotationCommandsTest, AnAddOnMoveReadsThePositionItReplaces) {
  const document::Id uid = add<AddVLineCommand>(5.0);
  on_record<MoveVLineCommand>(uid, 7.0);
  EXPECT_EQ(vlines(), std::vector<double>{7.0});
  bus().undo(tab->record_uid());
  EXPECT_EQ(vlines(), std::vector<double>{5.0});
  bus().redo(tab->record_uid());
  bus().undo(tab->record_uid());
  EXPECT_EQ(vlines(), std::vector<double>{5.0});
}

TEST_F(AnnotationCommandsTest, DeleteUndoRebuildsTheLineAndEarlierStepsFollowIt) {
  const document::Id uid = add<AddHLineCommand>(1.0, "Y2");
  on_record<MoveHLineCommand>(uid, 2.0);
  on_record<DeleteHLineCommand>(uid);
  EXPECT_TRUE(hlines().empty());
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Delete Horizontal Line");
  bus().undo(tab->record_uid());
  ASSERT_EQ(hlines(), std::vector<double>{2.0});
  EXPECT_EQ(annotation_items<HorizontalLineAnnotation>(cell()).front()->y_axis(), "Y2");
  bus().undo(tab->record_uid());  // the move acts on the rebuilt line
  EXPECT_EQ(hlines(), std::vector<double>{1.0});
  bus().undo(tab->record_uid());  // and so does the add
  EXPECT_TRUE(hlines().empty());
  bus().redo(tab->record_uid());
  bus().redo(tab->record_uid());
  bus().redo(tab->record_uid());
  EXPECT_TRUE(hlines().empty());
  bus().undo(tab->record_uid());
  EXPECT_EQ(hlines(), std::vector<double>{2.0});
}

TEST_F(AnnotationCommandsTest, DeletingAVerticalLineBringsItBackAtItsX) {
  const document::Id uid = add<AddVLineCommand>(3.0);
  on_record<DeleteVLineCommand>(uid);
  EXPECT_TRUE(vlines().empty());
  bus().undo(tab->record_uid());
  EXPECT_EQ(vlines(), std::vector<double>{3.0});
  EXPECT_NE(shown_markup<VerticalLineAnnotation>(uid), nullptr);
}

TEST_F(AnnotationCommandsTest, AMoveOfALineDeletedThroughItsMenuPassesQuietly) {
  const document::Id uid = add<AddVLineCommand>(3.0);
  auto line = shown_markup<VerticalLineAnnotation>(uid);
  on_record<MoveVLineCommand>(uid, 4.0);
  line->delete_line();  // the menu's Delete records nothing
  EXPECT_TRUE(bus().undo(tab->record_uid()));
  EXPECT_TRUE(bus().undo(tab->record_uid()));
  EXPECT_FALSE(bus().undo(tab->record_uid()));
}

TEST_F(AnnotationCommandsTest, LookupsSeeDirectChildrenAndOneContainerDeep) {
  auto direct = std::make_shared<VerticalLineAnnotation>(cell(), 1.0, false);
  cell().attach(direct);
  add_vertical_line(cell(), 2.0);
  add_horizontal_line(cell(), 9.0);
  auto outer = add_markup_container(cell());
  auto inner = outer->add<plot::DrawInPlot>();
  inner->add<VerticalLineAnnotation>(cell(), 3.0, false);
  EXPECT_EQ(vlines(), (std::vector<double>{1.0, 2.0}));
}

}  // namespace
}  // namespace trazzo::plotting

namespace trazzo::plotting {
namespace {

class WindowLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
    cell().axis(plot::AxisSlot::X1).set_range(0, 10);
    bus().dispatch(plotting::tab_command<AddAnalysisModuleCommand>(
        tab->record_uid(), tab->plot_list()[0]->record_uid()));
  }
  PlotCell& cell() { return *tab->plot_list()[0]; }
  std::shared_ptr<AnalysisWindowLine> line(const std::string& key) {
    const auto& lines = analysis_host(cell()).window_lines().lines();
    const auto it = lines.find(key);
    return it == lines.end() ? nullptr : it->second;
  }

  std::shared_ptr<PlotTab> tab;
};

TEST_F(WindowLinesTest, AModuleShowsItsWindowLinesAtItsSettings) {
  ASSERT_NE(line("start_time"), nullptr);
  EXPECT_DOUBLE_EQ(line("start_time")->x(), 1.0);
  EXPECT_DOUBLE_EQ(line("end_time")->x(), 9.0);
  ASSERT_NE(line("mean_start_time"), nullptr);  // NER 234+ averages over a mean window
  EXPECT_EQ(line("end_time")->axis_tag()->label(), "End: 9.000");
  bus().dispatch(plotting::tab_command<ConfigureAnalysisCommand>(
      tab->record_uid(), tab->plot_list()[0]->record_uid(),
      AnalysisValues{{"use_mean_window", false}}));
  EXPECT_EQ(line("mean_start_time"), nullptr);
  bus().dispatch(plotting::tab_command<RemoveAnalysisModuleCommand>(
      tab->record_uid(), tab->plot_list()[0]->record_uid()));
  EXPECT_TRUE(analysis_host(cell()).window_lines().lines().empty());
  EXPECT_TRUE(markup_items<AnalysisWindowLine>(cell()).empty());
}

TEST_F(WindowLinesTest, DraggingALineIsOneSettingsStep) {
  auto start = line("start_time");
  auto& strip = *start->vline().grab_strips().front();
  for (double dx : {0.5, 1.5, 3.0}) {
    DragLine::handler_dragging(strip, {dx, 0});
    start->on_dragging();
  }
  EXPECT_DOUBLE_EQ(analysis_host(cell()).analysis_config().real("start_time"), 4.0);
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Add Analysis Module");
  DragLine::handler_dragged(strip, {3.0, 0});
  start->on_dragged();
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Configure Analysis");
  bus().undo(tab->record_uid());
  EXPECT_DOUBLE_EQ(analysis_host(cell()).analysis_config().real("start_time"), 1.0);
  EXPECT_DOUBLE_EQ(line("start_time")->x(), 1.0);
}

TEST_F(WindowLinesTest, HidingTheLinesIsOneStep) {
  analysis_host(cell()).window_lines().hide_window_lines();
  EXPECT_TRUE(analysis_host(cell()).window_lines().lines().empty());
  bus().undo(tab->record_uid());
  EXPECT_NE(line("start_time"), nullptr);
  EXPECT_NE(line("end_time"), nullptr);
}

}  // namespace
}  // namespace trazzo::plotting
