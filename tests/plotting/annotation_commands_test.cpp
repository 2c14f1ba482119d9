// The annotation commands on a plot tab without a window: adding, moving and deleting lines
// are undo steps of the tab; undo and redo rebuild what is gone under a forwarded id, and a
// gesture commits one move whose first do changes nothing.

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "core/scope_guard.hpp"
#include "gui/containers.hpp"
#include "plotting/annotations/window_lines.hpp"
#include "plotting/commands/annotations.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/plot_menu.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {
namespace {

using commands::bus;
using commands::CommandError;

class AnnotationCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1")); }
  PlotCell& cell(int i = 0) { return *tab->plot_list()[i]; }
  std::shared_ptr<plot::Plot> cell_ptr(int i = 0) { return tab->plot_list()[i]; }

  template <class T>
  std::vector<double> positions(int i = 0) {
    std::vector<double> out;
    for (const auto& line : annotation_items<T>(cell(i))) out.push_back(line->position());
    return out;
  }
  std::vector<double> vlines(int i = 0) { return positions<VerticalLineAnnotation>(i); }
  std::vector<double> hlines(int i = 0) { return positions<HorizontalLineAnnotation>(i); }

  std::shared_ptr<VerticalLineAnnotation> live_vline(commands::ItemId id) {
    for (auto& line : annotation_items<VerticalLineAnnotation>(cell()))
      if (line->uid() == commands::current(id)) return line;
    return nullptr;
  }

  std::shared_ptr<PlotTab> tab;
};

TEST_F(AnnotationCommandsTest, AddingALineIsOneStepThatRedoPlacesAfresh) {
  const auto result = bus().dispatch(std::make_shared<AddVLineCommand>(tab, cell_ptr(), 5.0));
  const auto first = std::any_cast<std::shared_ptr<VerticalLineAnnotation>>(result);
  EXPECT_EQ(vlines(), std::vector<double>{5.0});
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Add Vertical Line");
  ASSERT_TRUE(bus().undo(tab->record_uid()));
  EXPECT_TRUE(vlines().empty());
  EXPECT_TRUE(annotation_items<plot::AxisTag>(cell()).empty());
  ASSERT_TRUE(bus().redo(tab->record_uid()));
  ASSERT_EQ(vlines(), std::vector<double>{5.0});
  // The first line's id reaches the new one.
  EXPECT_NE(live_vline(first->uid()), first);
  EXPECT_NE(live_vline(first->uid()), nullptr);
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
  auto line = std::any_cast<std::shared_ptr<VerticalLineAnnotation>>(
      bus().dispatch(std::make_shared<AddVLineCommand>(tab, cell_ptr(), 0.0)));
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
  auto line = std::any_cast<std::shared_ptr<HorizontalLineAnnotation>>(
      bus().dispatch(std::make_shared<AddHLineCommand>(tab, cell_ptr(), 4.0)));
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
  auto line = std::any_cast<std::shared_ptr<VerticalLineAnnotation>>(
      bus().dispatch(std::make_shared<AddVLineCommand>(tab, cell_ptr(), 5.0)));
  bus().dispatch(std::make_shared<MoveVLineCommand>(tab, *line, 7.0));
  EXPECT_EQ(vlines(), std::vector<double>{7.0});
  bus().undo(tab->record_uid());
  EXPECT_EQ(vlines(), std::vector<double>{5.0});
  bus().redo(tab->record_uid());
  bus().undo(tab->record_uid());
  EXPECT_EQ(vlines(), std::vector<double>{5.0});
}

TEST_F(AnnotationCommandsTest, DeleteUndoRebuildsTheLineAndEarlierStepsFollowIt) {
  auto line = std::any_cast<std::shared_ptr<HorizontalLineAnnotation>>(
      bus().dispatch(std::make_shared<AddHLineCommand>(tab, cell_ptr(), 1.0, "Y2")));
  bus().dispatch(std::make_shared<MoveHLineCommand>(tab, *line, 2.0));
  bus().dispatch(std::make_shared<DeleteHLineCommand>(tab, cell_ptr(), *line));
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
  auto line = std::any_cast<std::shared_ptr<VerticalLineAnnotation>>(
      bus().dispatch(std::make_shared<AddVLineCommand>(tab, cell_ptr(), 3.0)));
  const auto id = line->uid();
  bus().dispatch(std::make_shared<DeleteVLineCommand>(tab, cell_ptr(), *line));
  EXPECT_TRUE(vlines().empty());
  bus().undo(tab->record_uid());
  EXPECT_EQ(vlines(), std::vector<double>{3.0});
  EXPECT_NE(live_vline(id), nullptr);
}

TEST_F(AnnotationCommandsTest, AMoveOfALineDeletedThroughItsMenuPassesQuietly) {
  auto line = std::any_cast<std::shared_ptr<VerticalLineAnnotation>>(
      bus().dispatch(std::make_shared<AddVLineCommand>(tab, cell_ptr(), 3.0)));
  bus().dispatch(std::make_shared<MoveVLineCommand>(tab, *line, 4.0));
  line->delete_line();  // the menu's Delete records nothing
  EXPECT_TRUE(bus().undo(tab->record_uid()));
  EXPECT_TRUE(bus().undo(tab->record_uid()));
  EXPECT_FALSE(bus().undo(tab->record_uid()));
}

TEST_F(AnnotationCommandsTest, APlacementThatYieldsNothingFails) {
  EXPECT_THROW((new_annotation<VerticalLineAnnotation>(cell(), {}, "VerticalLineAnnotation")),
               CommandError);
  try {
    new_annotation<VerticalLineAnnotation>(cell(), {}, "VerticalLineAnnotation");
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "Failed to create VerticalLineAnnotation");
  }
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
    const auto& lines = cell().window_lines().lines();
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
  EXPECT_TRUE(cell().window_lines().lines().empty());
  EXPECT_TRUE(markup_items<AnalysisWindowLine>(cell()).empty());
}

TEST_F(WindowLinesTest, DraggingALineIsOneSettingsStep) {
  auto start = line("start_time");
  auto& strip = *start->vline().grab_strips().front();
  for (double dx : {0.5, 1.5, 3.0}) {
    DragLine::handler_dragging(strip, {dx, 0});
    start->on_dragging();
  }
  EXPECT_DOUBLE_EQ(cell().analysis_config().real("start_time"), 4.0);
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Add Analysis Module");
  DragLine::handler_dragged(strip, {3.0, 0});
  start->on_dragged();
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Configure Analysis");
  bus().undo(tab->record_uid());
  EXPECT_DOUBLE_EQ(cell().analysis_config().real("start_time"), 1.0);
  EXPECT_DOUBLE_EQ(line("start_time")->x(), 1.0);
}

TEST_F(WindowLinesTest, HidingTheLinesIsOneStep) {
  cell().window_lines().hide_window_lines();
  EXPECT_TRUE(cell().window_lines().lines().empty());
  bus().undo(tab->record_uid());
  EXPECT_NE(line("start_time"), nullptr);
  EXPECT_NE(line("end_time"), nullptr);
}

}  // namespace
}  // namespace trazzo::plotting
