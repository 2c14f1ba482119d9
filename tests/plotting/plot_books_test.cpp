// Plot books and plot tabs: names, colours, rename and close.

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "core/scope_guard.hpp"
#include "core/workspace_state.hpp"
#include "plotting/commands/layout.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/structure_binding.hpp"

namespace trazzo::plotting {
namespace {

struct BooksFixture : ::testing::Test {
  core::ScopedOverride<PlotBookServices> services_{
      core::app().services<PlotBookServices>(), PlotBookServices{.book_colors = [] {
        return std::vector<ImVec4>{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
      }}};

  std::vector<std::string> tab_labels(const gui::Item& bar) const {
    std::vector<std::string> out;
    for (const auto& c : bar.children())
      if (std::dynamic_pointer_cast<gui::Tab>(c)) out.push_back(c->label());
    return out;
  }
  std::size_t color_index(const gui::Item& book) const {
    return std::any_cast<const BookTabData&>(book.user_data).color_index;
  }

  std::shared_ptr<gui::TabBar> books = std::make_shared<gui::TabBar>("books");
};

TEST_F(BooksFixture, NewBookHoldsPlotOneAndPlusAddsNumberedTabs) {
  auto book = add_plot_book(*books);
  EXPECT_EQ(book->label(), "Book 1");
  auto plots = find_tab_bar(*book);
  ASSERT_TRUE(plots);
  EXPECT_EQ(tab_labels(*plots), (std::vector<std::string>{"Plot 1"}));
  book->data<BookTabData>()->on_add_plot();
  book->data<BookTabData>()->on_add_plot();
  EXPECT_EQ(tab_labels(*plots), (std::vector<std::string>{"Plot 1", "Plot 2", "Plot 3"}));
  // the "+" stays last
  EXPECT_TRUE(std::dynamic_pointer_cast<gui::TabButton>(plots->children().back()));
}

TEST_F(BooksFixture, NumbersCountTheTabsThatAreThere) {
  auto book = add_plot_book(*books);
  auto plots = find_tab_bar(*book);
  auto add = book->data<BookTabData>()->on_add_plot;
  add();
  add();
  close_tab(static_cast<gui::Tab&>(*plots->children().front()));
  add();
  EXPECT_EQ(tab_labels(*plots), (std::vector<std::string>{"Plot 2", "Plot 3", "Plot 3"}));
}

TEST_F(BooksFixture, BooksTakeTheLowestFreeColour) {
  auto b1 = add_plot_book(*books);
  auto b2 = add_plot_book(*books);
  auto b3 = add_plot_book(*books);
  EXPECT_EQ(color_index(*b1), 0u);
  EXPECT_EQ(color_index(*b2), 1u);
  EXPECT_EQ(color_index(*b3), 2u);
  auto b4 = add_plot_book(*books);
  EXPECT_EQ(color_index(*b4), 3u);  // every colour taken: the count of books
  close_tab(*b2);
  auto b5 = add_plot_book(*books, "Mine");
  EXPECT_EQ(b5->label(), "Mine");
  EXPECT_EQ(color_index(*b5), 1u);
  EXPECT_EQ(std::any_cast<const BookTabData&>(b5->user_data).book_color.y, 1.0f);
}

TEST_F(BooksFixture, PlotTabsAndBooksAreToldApart) {
  auto book = add_plot_book(*books);
  auto& plot_tab = static_cast<gui::Tab&>(*find_tab_bar(*book)->children().front());
  EXPECT_FALSE(is_plot_tab(*book));
  EXPECT_TRUE(is_plot_tab(plot_tab));
  ASSERT_TRUE(subplot_of(plot_tab));
  EXPECT_EQ(subplot_of(plot_tab)->tab().get(), &plot_tab);
}

TEST_F(BooksFixture, RenamingAPlotTabIsAnUndoStepAndABookIsNot) {
  auto book = add_plot_book(*books);
  auto& plot_tab = static_cast<gui::Tab&>(*find_tab_bar(*book)->children().front());
  auto widget = subplot_of(plot_tab);
  rename_tab(plot_tab, "  Voltages ");
  EXPECT_EQ(plot_tab.label(), "Voltages");
  EXPECT_EQ(commands::bus().undo_label(widget->record_uid()), "Rename Plot");
  rename_tab(plot_tab, "   ");
  rename_tab(plot_tab, "Voltages");
  EXPECT_EQ(commands::bus().undo_label(widget->record_uid()), "Rename Plot");
  commands::bus().undo(widget->record_uid());
  EXPECT_EQ(plot_tab.label(), "Plot 1");

  core::workspace_state().reset_new();
  rename_tab(*book, "Bus faults");
  EXPECT_EQ(book->label(), "Bus faults");
  EXPECT_TRUE(core::workspace_state().dirty());
}

TEST_F(BooksFixture, ClosingReleasesEverythingTheTabOwns) {
  auto book = add_plot_book(*books);
  std::weak_ptr<PlotTab> widget = subplot_of(*find_tab_bar(*book)->children().front());
  std::weak_ptr<PlotCell> cell = widget.lock()->plot_list()[3];
  commands::bus().dispatch(plotting::tab_command<SetGridCommand>(
      widget.lock()->record_uid(), widget.lock()->record_uid(), 2, 2));
  close_tab(*book);
  book.reset();
  EXPECT_TRUE(widget.expired());
  EXPECT_TRUE(cell.expired());
  EXPECT_TRUE(tab_labels(*books).empty());
}

TEST(PlotTabShortcuts, CycleTargetsWrapBothWays) {
  struct Case {
    std::size_t count;
    std::optional<std::size_t> selected;
    bool backwards;
    std::optional<std::size_t> target;
  };
  const Case cases[] = {
      {0, std::nullopt, false, std::nullopt},
      {1, 0, false, std::nullopt},
      {1, 0, true, std::nullopt},
      {2, 0, false, 1},
      {2, 0, true, 1},
      {3, 2, false, 0},  // last to first
      {3, 0, true, 2},   // first to last
      {3, 1, false, 2},
      {3, std::nullopt, false, 1},  // none selected: the first counts as current
  };
  for (const auto& c : cases)
    EXPECT_EQ(cycle_plot_tab_target(c.count, c.selected, c.backwards), c.target);
}

TEST(PlotTabShortcuts, CloseConfirmationText) {
  EXPECT_EQ(close_plot_tab_message("Plot 2"), "Are you sure you want to close \"Plot 2\"?");
  EXPECT_EQ(close_plot_tab_title, "Close Plot");
}

}  // namespace
}  // namespace trazzo::plotting
