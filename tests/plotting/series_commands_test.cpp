// The plot and distribute commands: labels, one undo step per drop, exact undo and redo.

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "gui/containers.hpp"
#include "plotting/commands/series.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting {
namespace {

std::shared_ptr<PlotTab> make_widget() {
  return std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
}

// The records of the items, by uid.
std::vector<document::Id> records(const SeriesItems& items) {
  std::vector<document::Id> uids;
  for (const auto& item : items) uids.push_back(series_record_uid(*item));
  return uids;
}

std::vector<commands::ItemId> ids(const PlotCell& cell) {
  std::vector<commands::ItemId> out;
  for (const auto& child : cell.children()) out.push_back(child->uid());
  return out;
}

TEST(SeriesCommandsTest, LabelsCountSeriesOrNameTheSource) {
  auto w = make_widget();
  auto& cell = *w->plot_list()[0];
  auto a = plot_record(cell, "a");
  auto b = plot_record(cell, "b");
  auto c = plot_record(cell, "c");
  EXPECT_EQ(PlotSeriesCommand(live_document(), records({a})).label(), "Add Line");
  EXPECT_EQ(PlotSeriesCommand(live_document(), records({a, b, c})).label(), "Add 3 Lines");
  EXPECT_EQ(DistributeSeriesCommand(live_document(), 4, records({a, b})).label(),
            "Distribute 4 Series");
  EXPECT_EQ(DistributeSeriesCommand(live_document(), 4, records({a}), "run.csv").label(),
            "Distribute 'run.csv'");
  EXPECT_EQ(DistributeSeriesCommand(live_document(), 4, records({a}), "3 Files").label(),
            "Distribute '3 Files'");
  try {
    PlotSeriesCommand(live_document(), {});
    FAIL();
  } catch (const commands::CommandError& e) {
    EXPECT_STREQ(e.what(), "PlotSeriesCommand needs at least one line");
  }
  EXPECT_THROW(DistributeSeriesCommand(live_document(), 0, records({a})), commands::CommandError);
}

TEST(SeriesCommandsTest, UndoTakesTheDropOffAndRedoPutsTheSameItemsBackInTheirSlots) {
  auto w = make_widget();
  auto& cell = *w->plot_list()[0];
  auto& other = *w->plot_list()[1];
  auto first = plot_record(cell, "first");
  auto a = plot_record(cell, "a");
  auto band = cell.add<plot::PlotShadedLine>("band");
  auto b = plot_record(cell, "b");
  auto last = plot_record(cell, "last");
  auto c = plot_record(other, "c", SeriesType::Scatter);
  c->y_axis = plot::AxisSlot::Y2;
  sync_secondary_y_axis(other);
  const auto before = ids(cell);
  auto& bus = commands::bus();
  const auto result = bus.dispatch(
      tab_command<DistributeSeriesCommand>(w->record_uid(), 3, records({a, b, c}), "f.csv"));
  EXPECT_EQ(std::any_cast<SeriesItems>(result), (SeriesItems{a, b, c}));
  EXPECT_EQ(bus.undo_label(w->record_uid()), "Distribute 'f.csv'");

  ASSERT_TRUE(bus.undo(w->record_uid()));
  EXPECT_EQ(cell.children(), (std::vector<std::shared_ptr<gui::Item>>{first, band, last}));
  EXPECT_TRUE(other.children().empty());
  EXPECT_FALSE(other.axis(plot::AxisSlot::Y2).enabled);

  ASSERT_TRUE(bus.redo(w->record_uid()));
  EXPECT_EQ(ids(cell), before);
  EXPECT_EQ(other.children().front(), c);
  EXPECT_TRUE(other.axis(plot::AxisSlot::Y2).enabled);
  ASSERT_TRUE(bus.undo(w->record_uid()));
  ASSERT_TRUE(bus.redo(w->record_uid()));
  EXPECT_EQ(ids(cell), before);
}

TEST(SeriesCommandsTest, UndoOfAVanishedSeriesFailsAndChangesNothing) {
  auto w = make_widget();
  auto& cell = *w->plot_list()[0];
  auto a = plot_record(cell, "a");
  auto b = plot_record(cell, "b");
  PlotSeriesCommand command(live_document(), records({a, b}));
  command.do_();
  b->remove();
  EXPECT_THROW(command.undo(), commands::CommandError);
  EXPECT_EQ(a->parent(), &cell);
}

}  // namespace
}  // namespace trazzo::plotting
