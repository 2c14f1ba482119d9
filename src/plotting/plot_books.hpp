#pragma once
// Plot books and plot tabs. The plotting area holds a bar of books; each book is a coloured tab
// with its own bar of plot tabs and a trailing "+" that adds one. A plot tab holds one
// PlotTab.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "gui/containers.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {

// What the shell lends the books: the active theme's book colour cycle and text colour.
struct PlotBookServices {
  std::function<std::vector<ImVec4>()> book_colors{};
  std::function<ImVec4()> text_color{};
  // Copies and moves of tabs (tab_copies.hpp, through the tabs' document records), lent by the
  // shell. The tab menu offers each entry only when it is set.
  std::function<void(gui::Tab& plot_tab)> duplicate_plot{};
  std::function<void(gui::Tab& book)> duplicate_book{};
  std::function<void(gui::Tab& plot_tab, gui::Tab& destination_book)> move_plot_to_book{};
  // A right click on a book's "+" button, given the book's way of adding a plot tab (the
  // "New Plot from Template" menu).
  std::function<void(std::function<std::shared_ptr<PlotTab>()> on_add_plot)> add_plot_right_click{};
};
// Every hook above, for the wiring test; a hook added to PlotBookServices goes here too.
constexpr auto hooks_of(std::type_identity<PlotBookServices>) {
  return std::tuple{core::hook("book_colors", &PlotBookServices::book_colors),
                    core::hook("text_color", &PlotBookServices::text_color),
                    core::hook("duplicate_plot", &PlotBookServices::duplicate_plot),
                    core::hook("duplicate_book", &PlotBookServices::duplicate_book),
                    core::hook("move_plot_to_book", &PlotBookServices::move_plot_to_book),
                    core::hook("add_plot_right_click", &PlotBookServices::add_plot_right_click)};
}

// The record a book tab keeps in its user data.
struct BookTabData {
  ImVec4 book_color{0, 0, 0, 0};  // as resolved when the book was made
  std::size_t color_index = 0;    // position in the colour cycle, taken modulo its length
  std::function<std::shared_ptr<PlotTab>()> on_add_plot;
  std::shared_ptr<const BookRecord> record;  // the book's record in the live document
  std::weak_ptr<gui::TabBar> plot_tabs;      // the book's row of plot tabs
};

// The record a plot tab keeps in its user data.
struct PlotTabData {
  std::optional<ImVec4> book_color;
  std::optional<std::size_t> color_index;
  std::weak_ptr<PlotTab> widget;
};

// What a new book or tab does to the overlays of the others: hidden, or left as they are where
// none can exist (a workspace being restored shows none), which saves a walk over all tabs.
enum class OtherOverlays { hide, keep };

// The books or the plot tabs of a bar (tabs of another kind, such as its "+" button, are none).
std::size_t count_tabs(const gui::Item& bar);

// The items of the book record `record` at the end of `book_bar`, selected: the book's tab item,
// its plot tab bar with its "+", and a plot tab for each tab record of the book, the first
// selected. The book takes the lowest colour index no other book of the bar holds.
std::shared_ptr<gui::Tab> make_book(gui::TabBar& book_bar, document::Id record);

// Gives every book, its label, its plot tabs and their overline the colours of the active
// theme: the entry of the book's colour index in the theme's book colour cycle.
void recolor_books(gui::TabBar& book_bar);

// A new plot tab at the end of a book's plot tab bar; unlabelled tabs are numbered after the
// tabs the bar holds now.
std::shared_ptr<PlotTab> add_subplot(gui::TabBar& tab_bar,
                                     std::optional<std::string> label = std::nullopt,
                                     std::optional<ImVec4> book_color = std::nullopt,
                                     std::optional<std::size_t> color_index = std::nullopt,
                                     OtherOverlays others = OtherOverlays::hide);
// The same for a tab whose record, `record`, holds more than a new one (a copy, a tab read from
// a workspace file): the record goes into the book's first. On a bar in no book the tab gets a
// new record of the name alone.
std::shared_ptr<PlotTab> add_plot_tab(gui::TabBar& tab_bar, document::Tab record,
                                      std::optional<ImVec4> book_color = std::nullopt,
                                      std::optional<std::size_t> color_index = std::nullopt,
                                      OtherOverlays others = OtherOverlays::hide);

// Puts a plot tab item at the end of `tab_bar`'s tabs, before its "+" button, which stays last.
void attach_plot_tab(gui::TabBar& tab_bar, std::shared_ptr<gui::Item> tab);

// Moves the book or plot tab that the user drags to a new place in `bar` there, with its record.
void follow_tab_drags(gui::TabBar& bar);
// A book or plot tab that the user dragged in its bar to stand before `next` (null: after the
// others): moves its record there, and so its item.
void move_dragged_tab(gui::Item& tab, const gui::Item* next);

// The items of a plot tab named `name` at the end of `tab_bar`, before its "+" button: the tab
// item and its PlotTab, for `record` (see PlotTab). Colours and selection are the caller's.
std::shared_ptr<PlotTab> make_plot_tab(gui::TabBar& tab_bar, const std::string& name,
                                       document::Id record = 0);

// The first item below `item`, depth first, that is a tab bar and nothing derived from one:
// a book's row of plot tabs.
std::shared_ptr<gui::TabBar> find_tab_bar(const gui::Item& item);
// A book tab has a row of plot tabs; a plot tab has none.
bool is_plot_tab(const gui::Item& tab);
std::shared_ptr<PlotTab> subplot_of(const gui::Item& plot_tab);
// The plot tabs of a book's plot tab bar, in the bar's order (the "+" button is none).
std::vector<std::shared_ptr<gui::Tab>> plot_tabs_in_bar(const gui::Item& plot_tab_bar);

// The book tab that holds a plot tab.
std::shared_ptr<gui::Tab> book_of(const gui::Item& plot_tab);
// A book's row of plot tabs; null for an item that is no book.
std::shared_ptr<gui::TabBar> plot_tab_bar_of(const gui::Item& book);
// Whether the book bar, and the plot tab bar of the book it shows, show the tabs they select: no
// tab picked waits for a frame to be shown.
bool shown_tabs_settled(const gui::TabBar& book_bar);

// The books and plot tabs by their records, through the items bound to them (bound_items.hpp).
// The uid of the record a book item holds; 0 for an item that holds none.
document::Id book_uid(const gui::Item& book);
// The record of the book whose item holds `item` (a plot tab bar, a tab); 0 for none.
document::Id book_above(const gui::Item& item);
// The items below are those still on their bars: an item taken off its bar may outlive that
// for a while, with its record.
// The plot tabs of a book's record, in its order; none for a uid the document does not hold.
std::vector<std::shared_ptr<PlotTab>> bound_tabs_of_book(document::Id book);
// The plot tabs of the books bound_books finds, books and tabs in the document's order.
std::vector<std::shared_ptr<PlotTab>> bound_plot_tabs(const gui::Item* bar = nullptr);
// The book item that holds a plot tab; null for a tab in no book.
std::shared_ptr<gui::Tab> bound_book_of(const PlotTab& tab);

// The grid widget of the selected plot tab of the selected book; none (with a log line saying why)
// when there is no such tab.
std::shared_ptr<PlotTab> get_active_subplot(const gui::TabBar* book_bar);

// The keyboard's plot tab actions on the selected book. Ctrl+Tab selects the next plot tab
// (the previous one with Shift), wrapping around; Ctrl+T adds a plot tab coloured after the
// book; Ctrl+W asks "Close Plot" and closes the tab that was selected at the press.
void cycle_plot_tabs(gui::TabBar& book_bar, bool backwards);
void add_new_plot_tab(gui::TabBar& book_bar);
void close_active_plot_tab(gui::TabBar& book_bar);

// The plot tab that Ctrl+Tab selects among `tab_count` plot tabs, given the index of the first
// selected one: the next (the previous with Shift), wrapping; nothing with fewer than two tabs.
// With no tab selected, the first counts as the current one.
std::optional<std::size_t> cycle_plot_tab_target(std::size_t tab_count,
                                                 std::optional<std::size_t> selected,
                                                 bool backwards);

// The confirmation that Ctrl+W shows before it closes a plot tab.
inline constexpr std::string_view close_plot_tab_title = "Close Plot";
inline constexpr std::string_view close_plot_tab_confirm_label = "Close";
std::string close_plot_tab_message(std::string_view tab_label);

// The right-click menu of a book or plot tab: its name, "Rename", "Duplicate Plot" or
// "Duplicate Book", for plot tabs "Move to Book" (when there is another book), and "Close Plot"
// or "Close Book".
void open_tab_menu(gui::Tab& tab);

// Renames a plot tab as an undo step of that tab, a book directly. Blank or unchanged names
// change nothing.
void rename_tab(gui::Tab& tab, const std::string& name);
// Closes a plot tab or a whole book with everything it owns.
void close_tab(gui::Tab& tab);
// Takes a book or plot tab off its bar: the tab's subtree, its widgets and their undo histories
// go with it. The binder's, for a plot tab whose record went.
void remove_tab_items(gui::Tab& tab);
// Takes a book off its bar with everything below it, as clearing the whole workspace does:
// none of close_tab's other steps.
void drop_book(gui::Tab& book);
// Drops every book of the bar, the last first, so that each record leaves the end of the
// document's list of books (one from the front moves all those after it).
void drop_books(const gui::TabBar& book_bar);
// Takes a book's items off its bar, as drop_book does; the binder's, for a book whose record went.
void remove_book_items(gui::Tab& book);

}  // namespace trazzo::plotting
