// The live document and the plot tabs and cells that show it, without a window: an edit of a
// record shows on its items and comes back in a capture; the records come and go with the
// items.

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "gui/containers.hpp"
#include "plotting/commands/layout.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_engine.hpp"
#include "plotting/tab_document.hpp"
#include "plotting/transforms/transform_manager.hpp"

namespace trazzo::plotting {
namespace {

using document::Axis;

struct DocumentBinderTest : ::testing::Test {
  std::shared_ptr<gui::TabBar> books = std::make_shared<gui::TabBar>("books");
  std::shared_ptr<gui::Tab> book = add_plot_book(*books);
  std::shared_ptr<PlotTab> tab = subplot_of(*plot_tabs_in_bar(*find_tab_bar(*book)).front());
  document::Model& model = live_document();

  PlotCell& cell(std::size_t i) const { return *tab->plot_list()[i]; }
  document::Tab captured() const {
    return capture_tab(static_cast<const gui::Tab&>(*tab->tab()), TabCapture{});
  }
};

TEST_F(DocumentBinderTest, AnEditOfTheDocumentShowsOnTheItemsAndComesBackInACapture) {
  PlotCell& second = cell(1);
  model.set_title(second.record_uid(), "Voltages");
  model.set_axis_label(second.record_uid(), Axis::y1, "kV");
  model.set_axis_label(second.record_uid(), Axis::y2, "MW");
  model.set_axis_label(second.record_uid(), Axis::x, "Custom");
  model.set_legend_visible(second.record_uid(), false);
  model.rename_tab(tab->record_uid(), "Phase A");
  model.set_grid(tab->record_uid(), 2, 3);

  EXPECT_EQ(second.title(), "Voltages");
  EXPECT_EQ(second.axis(plot::AxisSlot::Y1).label, "kV");
  EXPECT_EQ(second.axis(plot::AxisSlot::Y2).label, "MW");
  EXPECT_FALSE(second.legend_visible());
  EXPECT_EQ(tab->tab()->label(), "Phase A");
  EXPECT_EQ(tab->rows(), 2);
  EXPECT_EQ(tab->cols(), 3);
  EXPECT_EQ(tab->rows_stepper().value(), 2);
  EXPECT_TRUE(tab->template_modified());
  // The grid change relabelled the bottom row: the second cell of two rows is at the bottom.
  EXPECT_EQ(second.axis(plot::AxisSlot::X1).label, kSecondsLabel);
  EXPECT_EQ(cell(0).axis(plot::AxisSlot::X1).label, "");
  EXPECT_EQ(document::axis_label(model.cell(cell(0).record_uid()), Axis::x), "");

  const document::Tab record = captured();
  EXPECT_EQ(record.name, "Phase A");
  ASSERT_TRUE(record.grid);
  EXPECT_EQ(record.grid->rows, 2);
  EXPECT_EQ(record.grid->cols, 3);
  const document::Cell& saved = record.grid->plots.at(1);
  EXPECT_EQ(saved.title, "Voltages");
  EXPECT_EQ(saved.y_axis_label, "kV");
  EXPECT_EQ(saved.y_axis2_label, "MW");
  ASSERT_TRUE(saved.legend);
  EXPECT_FALSE(saved.legend->visible);
  EXPECT_FALSE(saved.x_axis_label) << "a workspace keeps no X label";
}

TEST_F(DocumentBinderTest, ACommandFromTheItemsEditsTheRecordsOfTheirUids) {
  commands::bus().dispatch(std::make_shared<SetYLabelCommand>(tab, tab->plot_list()[2], "pu"));
  EXPECT_EQ(document::axis_label(model.cell(cell(2).record_uid()), Axis::y1), "pu");
  EXPECT_EQ(cell(2).axis(plot::AxisSlot::Y1).label, "pu");
  commands::bus().undo(tab);
  EXPECT_EQ(cell(2).axis(plot::AxisSlot::Y1).label, "");
}

// A tab restored lazily sets its grid when its cells are made: a grid command on it first
// makes them, so that it keeps the count it leaves out and undoes to the restored grid.
TEST_F(DocumentBinderTest, AGridCommandOnATabNotYetBuiltActsOnTheRestoredGrid) {
  document::Tab record;
  record.name = "Currents";
  record.grid.emplace();
  record.grid->rows = 3;
  record.grid->cols = 2;
  auto waiting =
      add_rebuilt_tab(*book, *find_tab_bar(*book), record, std::make_shared<const LaterFileRows>());
  ASSERT_TRUE(waiting);
  ASSERT_FALSE(waiting->cells_built());
  commands::bus().dispatch(std::make_shared<SetGridCommand>(waiting, 2, std::nullopt));
  const auto size = [&] {
    const document::Grid& grid = *model.tab(waiting->record_uid()).grid;
    return std::pair(grid.rows, grid.cols);
  };
  EXPECT_EQ(size(), std::pair(2, 2));
  EXPECT_EQ(waiting->cols(), 2);
  commands::bus().undo(waiting);
  EXPECT_EQ(size(), std::pair(3, 2));
  EXPECT_EQ(waiting->rows(), 3);
}

TEST_F(DocumentBinderTest, TheRecordsComeAndGoWithTheirItems) {
  const document::Id book_uid = book->data<BookTabData>()->record->uid();
  const document::Id tab_uid = tab->record_uid();
  ASSERT_TRUE(model.holds_book(book_uid));
  const auto& tabs = *model.book(book_uid).plots;
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0].uid, tab_uid);
  EXPECT_EQ(tabs[0].name, "Plot 1");
  EXPECT_TRUE(model.tab(tab_uid).grid->plots.empty()) << "cells not made yet have no record";
  const document::Id cell_uid = cell(14).record_uid();
  EXPECT_EQ(model.tab(tab_uid).grid->plots.size(), std::size_t{kCellCount});
  EXPECT_EQ(model.tab_of_cell(cell_uid), tab_uid);
  EXPECT_EQ(bound_cell(cell_uid), &cell(14));

  close_tab(static_cast<gui::Tab&>(*tab->tab()));
  tab.reset();
  EXPECT_FALSE(model.holds_tab(tab_uid));
  EXPECT_FALSE(model.holds_cell(cell_uid));
  EXPECT_EQ(bound_tab(tab_uid), nullptr);
  EXPECT_EQ(bound_cell(cell_uid), nullptr);

  book->remove();
  book.reset();
  EXPECT_FALSE(model.holds_book(book_uid));
}

// The series records follow the items: one per series in its slot, kept by an item rebuilt in
// its place, made anew for a series moved to another cell, gone with the item; a rename, an
// axis and a transform of the record show on the item and come back in a capture.
TEST_F(DocumentBinderTest, SeriesRecordsFollowTheSeriesItemsAndTheirValuesShowOnTheItem) {
  const auto plot = [&](std::size_t i, const std::string& name) {
    auto record = std::make_shared<SeriesUserData>();
    record->set_normal_series(
        data::downsample::make_xy(std::vector<double>{0, 1}, std::vector<float>{1, 2}));
    record->display_name = name;
    return recreate_plot_line(cell(i), name, record, {});
  };
  const auto names_in = [&](std::size_t i) {
    sync_series_records(cell(i));
    std::vector<std::string> names;
    for (const auto& s : model.cell(cell(i).record_uid()).series)
      names.push_back(document::display_name_of(s));
    return names;
  };
  auto v1 = plot(0, "V1");
  auto v2 = plot(0, "V2");
  EXPECT_EQ(names_in(0), (std::vector<std::string>{"V1", "V2"}));
  const document::Id uid = series_record_uid(*v1);
  ASSERT_NE(uid, 0u);

  model.rename_series(uid, "Bus 1");
  EXPECT_EQ(v1->label(), "Bus 1");
  EXPECT_EQ(series_record(*v1)->display_name, "Bus 1");
  EXPECT_TRUE(tab->template_modified());
  EXPECT_EQ(captured().grid->plots[0].series[0].display_name, "Bus 1");
  model.set_series_y_axis(uid, true);
  EXPECT_EQ(v1->y_axis, plot::AxisSlot::Y2);
  EXPECT_EQ(v1->label(), "Bus 1 on Y2");
  EXPECT_TRUE(cell(0).axis(plot::AxisSlot::Y2).enabled);
  EXPECT_TRUE(captured().grid->plots[0].series[0].y_axis2);
  model.set_series_y_axis(uid, false);
  EXPECT_EQ(v1->label(), "Bus 1");
  model.set_series_transform(uid, {{"y_mult", 2.0}});
  EXPECT_EQ(series_record(*v1)->transform_values.y_mult, 2.0);
  EXPECT_EQ(captured().grid->plots[0].series[0].transforms->value("y_mult", 0.0), 2.0);
  tab->transform_manager().apply_transform_values(*v1, {});
  EXPECT_EQ((*model.series(uid).transforms)["y_mult"], 1.0);

  auto stairs = set_line_series_type(*tab, *v1, SeriesType::Stairs);
  EXPECT_EQ(series_record_uid(*stairs), uid);
  EXPECT_EQ(model.series(uid).series_type, "stairs");
  auto moved = move_series_between_plots(*tab, *stairs, cell(1), false, *tab);
  ASSERT_TRUE(moved);
  EXPECT_FALSE(model.holds_series(uid));
  EXPECT_EQ(names_in(0), (std::vector<std::string>{"V2"}));
  EXPECT_EQ(names_in(1), (std::vector<std::string>{"Bus 1"}));

  delete_series_with_bands(*tab, *v2);
  EXPECT_TRUE(names_in(0).empty());
}

}  // namespace
}  // namespace trazzo::plotting
