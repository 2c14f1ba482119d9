// The live document and the plot tabs and cells that show it, without a window: an edit of a
// record shows on its items and comes back in a capture; the records come and go with the
// items.

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "gui/containers.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/commands/annotations.hpp"
#include "plotting/commands/layout.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/tab_document.hpp"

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

// The records of a cell's markup, and the fields of each kind as its record keeps them.
std::vector<std::pair<std::string, document::Json>> markup_fields(const document::Cell& cell) {
  std::vector<std::pair<std::string, document::Json>> out;
  for (const document::Markup& m : cell.markup) out.emplace_back(m.kind, m.fields);
  return out;
}

TEST_F(DocumentBinderTest, MarkupRecordsMakeMoveAndRemoveTheirItemsAsTheirKindsRebuildThem) {
  using document::Json;
  PlotCell& first = cell(0);
  const document::Id uid = first.record_uid();
  struct Case {
    const char* kind;
    Json fields;
    Json moved;  // the same record after a move, a new text or a new style
  };
  const Case cases[] = {
      {"VerticalLineAnnotation",
       {{"x_position", 2.5}, {"color", {10, 20, 30}}, {"show_intersections", true}},
       {{"x_position", 4.0}, {"color", {10, 20, 30}}, {"show_intersections", false}}},
      {"HorizontalLineAnnotation",
       {{"y_position", 0.5}, {"color", {1, 2, 3}}, {"show_intersections", true}, {"y_axis", "Y2"}},
       {{"y_position", 0.75},
        {"color", {4, 5, 6}},
        {"show_intersections", true},
        {"y_axis", "Y1"}}},
      {"DragPoint",
       {{"x", 1.0}, {"y", 2.0}, {"text", "Trip"}, {"color", {9, 8, 7, 255}}, {"radius", 3.0}},
       {{"x", 1.5}, {"y", 2.5}, {"text", "Reclose"}, {"color", {9, 8, 7, 255}}, {"radius", 3.0}}},
      {"LinkedVLine",
       {{"x_position", 3.0}, {"shared_line_id", "linked_vline_900"}, {"show_intersections", true}},
       {{"x_position", 6.0}, {"shared_line_id", "linked_vline_900"}, {"show_intersections", true}}},
      {"PlotAnnotation",
       {{"x", 0.25}, {"y", 0.5}, {"text", "Fault"}},
       {{"x", 0.5}, {"y", 0.75}, {"text", "Cleared"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const document::Id markup = model.add_markup(uid, {c.kind, c.fields});
    // What the items show comes back in a capture as the record holds it.
    EXPECT_EQ(markup_fields(captured().grid->plots.at(0)),
              (std::vector<std::pair<std::string, Json>>{{c.kind, c.fields}}));
    model.set_markup_fields(markup, c.moved);
    EXPECT_EQ(markup_fields(captured().grid->plots.at(0)),
              (std::vector<std::pair<std::string, Json>>{{c.kind, c.moved}}));
    model.remove_markup(markup);
    EXPECT_TRUE(captured().grid->plots.at(0).markup.empty());
    // Nothing of the item stays: no container, no axis tag, no crossing label.
    EXPECT_TRUE(annotation_items<plot::DrawInPlot>(first).empty());
    EXPECT_TRUE(annotation_items<plot::AxisTag>(first).empty());
    EXPECT_TRUE(annotation_items<plot::PlotAnnotation>(first).empty());
  }
}

TEST_F(DocumentBinderTest, AMarkupRecordItsKindCannotRebuildShowsNothingUntilItIsRewritten) {
  PlotCell& first = cell(0);
  const document::Id markup = model.add_markup(
      first.record_uid(), {"VerticalLineAnnotation", {{"x_position", "not a number"}}});
  EXPECT_TRUE(model.holds_markup(markup));
  EXPECT_TRUE(annotation_items<plot::DrawInPlot>(first).empty());
  // Rewritten to what its kind can rebuild, it shows.
  model.set_markup_fields(markup, {{"x_position", 2.0}});
  ASSERT_EQ(annotation_items<VerticalLineAnnotation>(first).size(), 1u);
  EXPECT_EQ(annotation_items<VerticalLineAnnotation>(first)[0]->position(), 2.0);
  model.remove_markup(markup);
  EXPECT_TRUE(annotation_items<plot::DrawInPlot>(first).empty());
}

TEST_F(DocumentBinderTest, AMovedLineIsTheSameItemInItsNewPlace) {
  PlotCell& first = cell(0);
  const document::Id markup = model.add_markup(
      first.record_uid(),
      {"VerticalLineAnnotation", {{"x_position", 1.0}, {"show_intersections", true}}});
  const auto before = annotation_items<VerticalLineAnnotation>(first);
  ASSERT_EQ(before.size(), 1u);
  model.set_markup_fields(markup, {{"x_position", 7.0}, {"show_intersections", true}});
  const auto after = annotation_items<VerticalLineAnnotation>(first);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[0]->position(), 7.0);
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

}  // namespace
}  // namespace trazzo::plotting
