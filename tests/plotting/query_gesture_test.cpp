// The query gesture of a plot cell driven by injected pointer reports: which drags draw a
// window, the live readout, and the one undo step a gesture leaves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "plotting/gesture_fixture.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/query/plot_query.hpp"
#include "plotting/query/query_commands.hpp"
#include "plotting/query/query_rect.hpp"
#include "support/log_capture.hpp"

namespace trazzo::plotting {
namespace {

using ::testing::Contains;

class QueryGestureTest : public GestureTest {
 protected:
  void SetUp() override {
    GestureTest::SetUp();
    handler = std::make_shared<PlotQueryHandler>(cell());
  }
  void press(ImVec2 screen, plot::Point at) {
    point_at(screen, at);
    handler->start_query();
  }
  void drag_to(ImVec2 screen, plot::Point at, bool middle = false) {
    point_at(screen, at);
    handler->on_dragging(middle);
  }
  // A whole gesture: press, drag, drag end, release.
  void gesture(plot::Point from, plot::Point to, bool middle = false) {
    press({100, 100}, from);
    drag_to({200, 200}, to, middle);
    handler->on_dragged();
    handler->commit_removal();
  }
  std::optional<DataRect> window() const { return query_rect_bounds(*tab->plot_list()[0]); }

  std::shared_ptr<PlotQueryHandler> handler;
};

TEST_F(QueryGestureTest, CtrlDragDrawsAWindowOrderedWhicheverWayTheUserDrags) {
  ctrl = true;
  test::LogCapture log("QUERY");
  gesture({12.5, 7.25}, {0.5, -3});
  EXPECT_EQ(window(), (DataRect{0.5, -3, 12.5, 7.25}));
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), "Add Query Window");
  EXPECT_THAT(log.lines(), Contains("debug Created query rect: (0.500, -3.000) - (12.500, 7.250)"));
  EXPECT_FALSE(handler->in_progress());
  EXPECT_FALSE(handler->is_creating());
  EXPECT_FALSE(handler->drag_annotation());
}

TEST_F(QueryGestureTest, MiddleDragNeedsNoKeyAndLeftDragWithoutCtrlDrawsNothing) {
  gesture({10, 10}, {20, 20});
  EXPECT_FALSE(window());
  EXPECT_FALSE(commands::bus().undo_label(tab->record_uid()));
  gesture({10, 10}, {20, 20}, true);
  EXPECT_EQ(window(), (DataRect{10, 10, 20, 20}));
}

TEST_F(QueryGestureTest, TheThresholdIsFivePixelsAlongEitherAxis) {
  ctrl = true;
  press({100, 100}, {10, 10});
  drag_to({104, 104}, {11, 11});
  EXPECT_FALSE(handler->is_creating());
  EXPECT_FALSE(window());
  drag_to({100, 105}, {10, 20});
  EXPECT_TRUE(handler->is_creating());
  EXPECT_EQ(window(), (DataRect{10, 10, 10, 20}));
  EXPECT_FALSE(handler->drag_annotation());  // no area yet: no readout
}

TEST_F(QueryGestureTest, TheLiveReadoutShowsTheCornersAtTheSecondCorner) {
  ctrl = true;
  press({100, 100}, {0.5, -3});
  drag_to({200, 200}, {12.5, 7.25});
  auto readout = handler->drag_annotation();
  ASSERT_TRUE(readout);
  EXPECT_EQ(readout->display_label(), "Query Area: (0.50, -3.00) - (12.50, 7.25)");
  EXPECT_EQ(std::pair(readout->x(), readout->y()), std::pair(12.5, 7.25));
  EXPECT_EQ(std::pair(readout->offset().x, readout->offset().y), std::pair(10.0, 10.0));
  drag_to({210, 200}, {13, 7.25});
  EXPECT_NE(handler->drag_annotation(), readout);  // replaced, never two
  EXPECT_FALSE(readout->parent());
  ctrl = false;  // letting go of Ctrl freezes the window
  drag_to({300, 300}, {50, 50});
  EXPECT_EQ(window(), (DataRect{0.5, -3, 13, 7.25}));
}

TEST_F(QueryGestureTest, DrawingOverAWindowIsOneStepWhoseUndoBringsTheOldOneBack) {
  ctrl = true;
  gesture({10, 10}, {20, 20});
  gesture({30, 30}, {40, 45});
  EXPECT_EQ(window(), (DataRect{30, 30, 40, 45}));
  auto& bus = commands::bus();
  ASSERT_TRUE(bus.undo(tab->record_uid()));
  EXPECT_EQ(window(), (DataRect{10, 10, 20, 20}));
  EXPECT_EQ(bus.undo_label(tab->record_uid()), "Add Query Window");
  ASSERT_TRUE(bus.redo(tab->record_uid()));
  EXPECT_EQ(window(), (DataRect{30, 30, 40, 45}));
}

TEST_F(QueryGestureTest, AClickOnAWindowRemovesItAsOneUndoableStep) {
  ctrl = true;
  gesture({10, 10}, {20, 20});
  press({100, 100}, {15, 15});
  EXPECT_FALSE(window());  // gone at the press
  handler->on_dragged();
  handler->commit_removal();
  handler->commit_removal();  // consumed once
  auto& bus = commands::bus();
  EXPECT_EQ(bus.undo_label(tab->record_uid()), "Remove Query Window");
  ASSERT_TRUE(bus.undo(tab->record_uid()));
  EXPECT_EQ(window(), (DataRect{10, 10, 20, 20}));
  EXPECT_EQ(bus.undo_label(tab->record_uid()), "Add Query Window");
  ASSERT_TRUE(bus.redo(tab->record_uid()));
  EXPECT_FALSE(window());
}

TEST_F(QueryGestureTest, ATooSmallWindowGoesAgainAndRecordsOnlyARemoval) {
  ctrl = true;
  gesture({10, 10}, {50, 10});  // flat on a cell without a window: nothing at all
  EXPECT_FALSE(window());
  EXPECT_TRUE(cell().children().empty());
  EXPECT_FALSE(commands::bus().undo_label(tab->record_uid()));
  gesture({10, 10}, {20, 20});
  gesture({10, 10}, {50, 10});
  EXPECT_FALSE(window());
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), "Remove Query Window");
}

TEST_F(QueryGestureTest, ReleaseWhileDrawingWaitsForTheDragEnd) {
  ctrl = true;
  gesture({10, 10}, {20, 20});
  press({100, 100}, {30, 30});
  drag_to({200, 200}, {40, 40});
  handler->commit_removal();  // released before the drag end: nothing yet
  EXPECT_TRUE(handler->removed_coords());
  handler->on_dragged();
  EXPECT_FALSE(handler->removed_coords());
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), "Add Query Window");
}

}  // namespace
}  // namespace trazzo::plotting
