// The plot tab's grid: cell placement, bottom-row labels and hidden cells.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/clock.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {
namespace {

std::shared_ptr<PlotTab> make_widget() {
  return std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
}

std::string x_label(const PlotTab& w, int i) {
  return w.plot_list()[i]->axis(plot::AxisSlot::X1).label;
}

TEST(PlotTabTest, NewTabShowsOneSecondsCellOfFifteen) {
  auto w = make_widget();
  EXPECT_EQ(w->plot_list().size(), 15u);
  EXPECT_EQ(w->rows(), 1);
  EXPECT_EQ(w->cols(), 1);
  EXPECT_EQ(x_label(*w, 0), "Time (s)");
}

TEST(PlotTabTest, EachCellIsFoundFromItsPlotOrItsItemsParentAndNothingElseIsACell) {
  auto w = make_widget();
  auto& cell = *w->plot_list()[3];
  const auto line = cell.add<plot::PlotLine>("line");
  const plot::Plot& held = cell;
  EXPECT_EQ(PlotCell::of(&cell), &cell);
  EXPECT_EQ(PlotCell::of(&held), &cell);
  EXPECT_EQ(PlotCell::of(line->parent()), &cell);
  const auto bare = std::make_shared<plot::Plot>("bare");
  EXPECT_EQ(PlotCell::of(bare.get()), nullptr);
  EXPECT_EQ(PlotCell::of(line.get()), nullptr);
  EXPECT_EQ(PlotCell::of(static_cast<gui::Item*>(nullptr)), nullptr);
  line->remove();
  EXPECT_EQ(PlotCell::of(line->parent()), nullptr);
}

TEST(PlotTabTest, CellsArePlacedColumnByColumn) {
  const struct {
    int index, rows, row, col;
  } cases[] = {{0, 2, 0, 0}, {1, 2, 1, 0}, {4, 2, 0, 2}, {5, 2, 1, 2}, {7, 5, 2, 1}, {14, 5, 4, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(grid_position(c.index, c.rows), (plot::CellPosition{c.row, c.col})) << c.index;
  }
}

TEST(PlotTabTest, OnlyTheBottomRowReadsSeconds) {
  auto w = make_widget();
  w->plot_list()[7]->axis(plot::AxisSlot::X1).label = "hidden";
  w->change_subplot_count(2, 3);
  for (int i : {1, 3, 5}) EXPECT_EQ(x_label(*w, i), "Time (s)") << i;
  for (int i : {0, 2, 4}) EXPECT_EQ(x_label(*w, i), "") << i;
  EXPECT_EQ(x_label(*w, 7), "hidden");  // cells beyond the grid are left alone
  w->set_time_series_enabled(true);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(x_label(*w, i), "") << i;
  EXPECT_EQ(w->plot_list()[9]->axis(plot::AxisSlot::X1).scale, plot::AxisScale::Time);
}

TEST(PlotTabTest, ShrinkingKeepsHiddenCellsAndTheirLabels) {
  auto w = make_widget();
  w->change_subplot_count(3, 1);
  auto line = w->plot_list()[2]->add<plot::PlotLine>("v");
  w->change_subplot_count(1, 1);
  EXPECT_EQ(w->shown_cells().size(), 1u);
  EXPECT_EQ(x_label(*w, 0), "Time (s)");
  EXPECT_EQ(x_label(*w, 1), "");
  EXPECT_EQ(x_label(*w, 2), "Time (s)");
  w->change_subplot_count(3, std::nullopt);
  EXPECT_EQ(w->plot_list()[2]->series_items().front(), line);
}

TEST(PlotTabTest, SteppersFollowTheGridWithoutDispatching) {
  auto w = make_widget();
  w->change_subplot_count(4, 3);
  EXPECT_EQ(w->rows_stepper().value(), 4);
  EXPECT_EQ(w->cols_stepper().value(), 3);
  EXPECT_FALSE(trazzo::commands::bus().undo_label(w->record_uid()));
}

TEST(PlotTabTest, StepperClicksChangeTheGridAsUndoSteps) {
  auto w = make_widget();
  w->rows_stepper().increment();
  w->cols_stepper().increment();
  EXPECT_EQ(w->rows(), 2);
  EXPECT_EQ(w->cols(), 2);
  trazzo::commands::bus().undo(w->record_uid());
  EXPECT_EQ(w->cols(), 1);
  EXPECT_EQ(w->cols_stepper().value(), 1);
}

// The raster at rest bakes a tab only once what its series draw has settled: once the detail
// of the pass that serves the newest request is back on the UI thread. The detail of an earlier
// pass, back meanwhile, settles nothing.
TEST(PlotTabTest, DetailSettlesWithThePassOfTheNewestRequest) {
  core::ManualClock clock(100.0);
  const core::ScopedUiClock ui_clock(clock);
  auto w = make_widget();
  ASSERT_FALSE(w->plot_list().empty());  // cells to pass over
  // Until no pass waits or runs on the pool and what the last one posted is run.
  const auto passes_end = [&] {
    for (int i = 0; i < 5000 && !w->downsampling_at_rest(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(w->downsampling_at_rest());
  };
  EXPECT_TRUE(w->detail_settled());
  w->force_final_downsample();
  EXPECT_FALSE(w->detail_settled());
  passes_end();
  w->force_downsample();  // the final pass of this one waits for the clock
  gui::ui::installed()->run_pending();
  EXPECT_FALSE(w->detail_settled()) << "the earlier pass's detail";
  clock.advance(1.0);
  passes_end();
  gui::ui::installed()->run_pending();
  EXPECT_TRUE(w->detail_settled());

  // Passes cancelled with the tab's downsampling answer nothing: nothing waits for them.
  w->force_downsample();
  w->cleanup_downsample();
  EXPECT_TRUE(w->detail_settled());
}

}  // namespace
}  // namespace trazzo::plotting

namespace trazzo::plotting {
namespace {

TEST(PlotTabTest, AnXLockSetOnOneCellSpreadsToEveryCell) {
  auto w = make_widget();
  w->plot_list()[4]->axis(plot::AxisSlot::X1).lock_max = true;
  w->check_lock_state();
  for (const auto& cell : w->plot_list()) {
    EXPECT_FALSE(cell->axis(plot::AxisSlot::X1).lock_min);
    EXPECT_TRUE(cell->axis(plot::AxisSlot::X1).lock_max);
  }
  EXPECT_EQ(w->x_axis_user_lock_state(), std::pair(false, true));
  w->plot_list()[0]->axis(plot::AxisSlot::X1).lock_max = false;
  w->check_lock_state();
  EXPECT_FALSE(w->plot_list()[14]->axis(plot::AxisSlot::X1).lock_max);
}

TEST(PlotTabTest, XRangeCopiesToEveryOtherCell) {
  auto w = make_widget();
  w->plot_list()[2]->axis(plot::AxisSlot::X1).set_range(3, 7);
  w->plot_list()[2]->axis(plot::AxisSlot::Y1).set_range(-1, 1);
  w->sync_x_axes(*w->plot_list()[2]);
  for (const auto& cell : w->plot_list()) {
    EXPECT_EQ(cell->axis(plot::AxisSlot::X1).min(), 3);
    EXPECT_EQ(cell->axis(plot::AxisSlot::X1).max(), 7);
  }
  EXPECT_NE(w->plot_list()[0]->axis(plot::AxisSlot::Y1).min(), -1);
}

}  // namespace
}  // namespace trazzo::plotting
