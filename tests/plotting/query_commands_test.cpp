// The query window as undo steps: add, move and remove, through the bus, with and without
// what a gesture already did.

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "plotting/gesture_fixture.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/query/query_commands.hpp"
#include "plotting/query/query_rect.hpp"

namespace trazzo::plotting {
namespace {

class QueryCommandsTest : public GestureTest {
 protected:
  std::shared_ptr<PlotCell> cell_ptr() { return tab->plot_list()[0]; }
  std::any add(const DataRect& r) {
    return bus.dispatch(std::make_shared<AddQueryRectCommand>(tab->record_uid(), cell_ptr(), r));
  }
  std::optional<DataRect> window() { return query_rect_bounds(cell()); }

  commands::CommandBus& bus = commands::bus();
};

TEST_F(QueryCommandsTest, AWindowWithoutWidthOrHeightIsRefused) {
  for (const DataRect r : {DataRect{1, 2, 1, 5}, DataRect{1, 2, 3, 2}}) {
    try {
      AddQueryRectCommand(tab->record_uid(), cell_ptr(), r);
      FAIL();
    } catch (const commands::CommandError& e) {
      EXPECT_STREQ(e.what(), "Query window must span a non-zero area");
    }
  }
  EXPECT_NO_THROW(AddQueryRectCommand(tab->record_uid(), cell_ptr(), {1, 2, 1 + 1e-12, 3}));
}

TEST_F(QueryCommandsTest, AnAddOverAWindowRemembersItThroughEveryUndoAndRedo) {
  add({1, 1, 2, 2});
  const auto result = add({5, 6, 3, 4});  // corners kept as given
  EXPECT_EQ(std::any_cast<std::shared_ptr<QueryRect>>(result)->rect(), (DataRect{5, 6, 3, 4}));
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(bus.undo(tab->record_uid()));
    EXPECT_EQ(window(), (DataRect{1, 1, 2, 2})) << round;
    ASSERT_TRUE(bus.redo(tab->record_uid()));
    EXPECT_EQ(window(), (DataRect{5, 6, 3, 4})) << round;
  }
  ASSERT_TRUE(bus.undo(tab->record_uid()));
  ASSERT_TRUE(bus.undo(tab->record_uid()));
  EXPECT_FALSE(window());
  EXPECT_FALSE(cell().current_query_rect.lock());
}

TEST_F(QueryCommandsTest, AnAdoptingAddChangesNothingFirstAndRedoMakesANewWindow) {
  auto live = create_query_rect(cell(), {1, 1, 4, 4});
  const auto result = bus.dispatch(std::make_shared<AddQueryRectCommand>(
      tab->record_uid(), cell_ptr(), DataRect{1, 1, 4, 4}, live, DataRect{7, 7, 8, 8}));
  EXPECT_EQ(std::any_cast<std::shared_ptr<QueryRect>>(result), live);
  EXPECT_EQ(query_rect_of(cell()), live);
  ASSERT_TRUE(bus.undo(tab->record_uid()));
  EXPECT_EQ(window(), (DataRect{7, 7, 8, 8}));
  ASSERT_TRUE(bus.redo(tab->record_uid()));
  EXPECT_EQ(window(), (DataRect{1, 1, 4, 4}));
  EXPECT_NE(query_rect_of(cell()), live);
}

TEST_F(QueryCommandsTest, AMoveCommittedAfterADragChangesNothingAndUndoMovesBack) {
  auto live = create_query_rect(cell(), {3, 3, 5, 5});
  const auto readout = live->results_annotation();
  bus.dispatch(std::make_shared<MoveQueryRectCommand>(tab->record_uid(), cell_ptr(),
                                                      DataRect{3, 3, 5, 5}, DataRect{0, 0, 2, 2}));
  EXPECT_EQ(bus.undo_label(tab->record_uid()), "Move Query Window");
  EXPECT_EQ(live->results_annotation(), readout);
  ASSERT_TRUE(bus.undo(tab->record_uid()));
  EXPECT_EQ(live->rect(), (DataRect{0, 0, 2, 2}));
  remove_query_rect(cell());
  ASSERT_TRUE(bus.redo(tab->record_uid()));  // the window is gone: a new one at the coordinates
  EXPECT_EQ(window(), (DataRect{3, 3, 5, 5}));
}

TEST_F(QueryCommandsTest, RemovingNothingFailsAndRecordsNothing) {
  try {
    bus.dispatch(std::make_shared<RemoveQueryRectCommand>(tab->record_uid(), cell_ptr()));
    FAIL();
  } catch (const commands::CommandError& e) {
    EXPECT_STREQ(e.what(), "This plot has no query window to remove");
  }
  EXPECT_FALSE(bus.undo_label(tab->record_uid()));
  add({1, 1, 2, 2});
  bus.dispatch(std::make_shared<RemoveQueryRectCommand>(tab->record_uid(), cell_ptr()));
  EXPECT_FALSE(window());
  ASSERT_TRUE(bus.undo(tab->record_uid()));
  EXPECT_EQ(window(), (DataRect{1, 1, 2, 2}));
}

TEST_F(QueryCommandsTest, AnAdoptingRemovalRecordsWhatAGestureTookAway) {
  bus.dispatch(std::make_shared<RemoveQueryRectCommand>(tab->record_uid(), cell_ptr(),
                                                        DataRect{1, 2, 3, 4}));
  EXPECT_FALSE(window());
  ASSERT_TRUE(bus.undo(tab->record_uid()));
  EXPECT_EQ(window(), (DataRect{1, 2, 3, 4}));
  ASSERT_TRUE(bus.redo(tab->record_uid()));
  EXPECT_FALSE(window());
}

TEST_F(QueryCommandsTest, AnAddOverAHiddenLeftoverReplacesNothing) {
  auto hidden = create_query_rect(cell(), {1, 1, 2, 2});
  hidden->set_show(false);
  std::weak_ptr<plot::DrawInPlot> leftover = cell().current_query_rect;
  hidden.reset();
  add({3, 3, 4, 4});
  EXPECT_TRUE(leftover.expired());
  ASSERT_TRUE(bus.undo(tab->record_uid()));
  EXPECT_FALSE(window());
  EXPECT_FALSE(cell().current_query_rect.lock());
}

}  // namespace
}  // namespace trazzo::plotting
