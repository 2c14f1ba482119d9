#pragma once
// The structure of the books and plot tabs as the live document holds it, and the items that
// show it: the binder makes the items of a new plot tab record, puts an item that its record
// moved in the same place among its siblings, and the tab bars draw their tabs in the order
// of their items.

#include <memory>
#include <optional>
#include <string>

#include "document/model.hpp"
#include "plotting/plot_books.hpp"

namespace trazzo::plotting {

// A new book with one plot tab "Plot 1"; unlabelled books are numbered after the existing
// ones. It takes the lowest colour index no other book holds. The book's record comes first,
// and the binder makes its items on `book_bar` (make_book).
std::shared_ptr<gui::Tab> add_plot_book(gui::TabBar& book_bar,
                                        std::optional<std::string> label = std::nullopt,
                                        OtherOverlays others = OtherOverlays::hide);

// For as long as it lives, the binder makes the items of each new book record on `book_bar`
// (make_book); a book record added outside of one gets no items.
class BooksShownOn {
 public:
  explicit BooksShownOn(gui::TabBar& book_bar);
  ~BooksShownOn();
  BooksShownOn(const BooksShownOn&) = delete;
  BooksShownOn& operator=(const BooksShownOn&) = delete;

 private:
  gui::TabBar* before_;
};
// The bar of books of the innermost BooksShownOn; null outside of one.
gui::TabBar* book_bar_shown();

// A new book record gets its book item, plot tab bar and plot tabs on the bar of books that
// shows new books (BooksShownOn).
void show_structure(const document::BookAdded& change);
// A removed book record takes its book's items off their bar (remove_book_items).
void show_structure(const document::BookRemoved& change);
// A new tab record of a book item gets its tab item and PlotTab at the end of the book's plot
// tab bar (see make_plot_tab); a record whose PlotTab made it itself has its items already.
void show_structure(const document::TabAdded& change);
// A removed tab record takes its tab item off its bar (remove_tab_items).
void show_structure(const document::TabRemoved& change);
// A moved tab record puts its item in the same place among the book's tabs: in the other book's
// plot tab bar, in its colours, when it went to another book.
void show_structure(const document::TabMoved& change);
void show_structure(const document::BookMoved& change);

}  // namespace trazzo::plotting
