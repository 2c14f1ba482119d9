#pragma once
// The open workspace as the program holds it while it runs: one Document, changed only through
// the named edits below, each of which tells the model's subscribers what it changed.
//
// Today the model owns the layout of the plot tabs (a cell's title, its axis labels and whether
// its legend shows, a tab's name and its grid size) and the records of a cell's markup; the rest of
// a record is the window's until it moves here too, so a record of the model holds only what the
// model owns. The books, tabs and cells are added and removed as the window makes and drops them.
//
// Edits and their events happen on the UI thread. An edit of a uid the model does not hold
// raises UnknownRecord and changes nothing.

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "core/event_bus.hpp"
#include "document/document.hpp"

namespace trazzo::document {

// The labelled axes of a cell: X, the primary Y and the secondary Y.
enum class Axis { x, y1, y2 };

// What one edit changed, by uid. Removing a record removes everything below it with no event of
// its own.
struct BookAdded {
  Id book;
};
struct BookRemoved {
  Id book;
};
struct TabAdded {
  Id book, tab;
};
struct TabRemoved {
  Id book, tab;
};
struct CellAdded {
  Id tab, cell;
};
struct CellRemoved {
  Id tab, cell;
};
struct TitleChanged {
  Id tab, cell;
};
struct AxisLabelChanged {
  Id tab, cell;
  Axis axis;
};
struct LegendVisibilityChanged {
  Id tab, cell;
};
struct TabRenamed {
  Id tab;
};
struct GridResized {
  Id tab;
};
// A markup record of a cell came, its fields changed (a move, a new text, a new style) or it
// went.
struct MarkupAdded {
  Id tab, cell, markup;
};
struct MarkupChanged {
  Id tab, cell, markup;
};
struct MarkupRemoved {
  Id tab, cell, markup;
};
// clang-format off
using Change =
    std::variant<BookAdded, BookRemoved, TabAdded, TabRemoved, CellAdded, CellRemoved, TitleChanged,
                 AxisLabelChanged, LegendVisibilityChanged, TabRenamed, GridResized,
                 MarkupAdded, MarkupChanged, MarkupRemoved>;
// clang-format on

// An edit or a lookup named a record the model does not hold.
class UnknownRecord : public std::runtime_error {
 public:
  enum class Kind { book, tab, cell, markup };
  UnknownRecord(Kind kind, Id uid);
  Kind kind() const { return kind_; }
  Id uid() const { return uid_; }

 private:
  Kind kind_;
  Id uid_;
};

// A grid size outside 1..max_grid_rows by 1..max_grid_cols.
class BadGridSize : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The text of a cell's axis label; empty when the record holds none.
const std::string& axis_label(const Cell& cell, Axis axis);
// The title of a cell; empty when the record holds none.
const std::string& title_of(const Cell& cell);
// Whether a cell's legend shows: a record without a legend shows one.
bool legend_visible(const Cell& cell);

class Model {
 public:
  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  const Document& document() const { return document_; }
  // The record of a uid; UnknownRecord when the model holds none. What they give stays valid
  // until the next edit that adds or removes a record.
  const Book& book(Id uid) const;
  const Tab& tab(Id uid) const;
  const Cell& cell(Id uid) const;
  // The uid of the tab that holds a cell.
  Id tab_of_cell(Id cell) const;
  bool holds_book(Id uid) const { return books_.contains(uid); }
  bool holds_tab(Id uid) const { return tabs_.contains(uid); }
  bool holds_cell(Id uid) const { return cells_.contains(uid); }

  // Adds a record at the end of its parent (a tab without a grid gets a 1 x 1 one) and gives its
  // uid. Its uid and those below it must be new to the model.
  Id add_book(Book book);
  Id add_tab(Id book, Tab tab);
  Id add_cell(Id tab, Cell cell);
  // Removes a record with everything below it.
  void remove_book(Id uid);
  void remove_tab(Id uid);
  void remove_cell(Id uid);

  // The layout edits. Each tells its event even when the value is the one already held, so that
  // what shows the record shows it afresh.
  void set_title(Id cell, std::string title);
  void set_axis_label(Id cell, Axis axis, std::string text);
  void set_legend_visible(Id cell, bool visible);
  void rename_tab(Id tab, std::string name);
  // BadGridSize for a count outside the grid's bounds.
  void set_grid(Id tab, int rows, int cols);

  // A cell's markup records (kind, the kind's fields, uid), in the order the cell keeps them.
  // The record of a markup uid; UnknownRecord (kind markup) when the model holds none.
  const Markup& markup(Id uid) const;
  // The uid of the cell that holds a markup record.
  Id cell_of_markup(Id markup) const;
  bool holds_markup(Id uid) const { return markup_.contains(uid); }
  // Adds a record at the end of the cell's markup and gives its uid, which must be new to the
  // model.
  Id add_markup(Id cell, Markup record);
  // Writes a record's fields: a move, a new text or a new style. The kind stays; what the
  // record held as read goes, since the fields now say what it is.
  void set_markup_fields(Id markup, Json fields);
  void remove_markup(Id markup);

  // Hears every change from now on, at once, until the subscription goes.
  core::Subscription subscribe(std::function<void(const Change&)> handler);

 private:
  struct TabPlace {
    Id book;
    Tab* tab;
  };
  struct CellPlace {
    Id tab;
    Cell* cell;
  };
  Book& book_record(Id uid);
  TabPlace& tab_place(Id uid);
  CellPlace& cell_place(Id uid);
  // Points the index at the records of a vector from `from` on, after it changed.
  void index_books(std::size_t from);
  void index_tabs(Book& book, std::size_t from);
  void index_cells(Tab& tab, std::size_t from);
  void forget_tab(const Tab& tab);
  void index_markup(const Cell& cell);
  void forget_markup(const Cell& cell);
  void refuse_held_markup(const Cell& cell) const;
  Markup& markup_record(Id uid);
  void tell(const Change& change) { changes_.publish(change); }

  Document document_;
  std::unordered_map<Id, Book*> books_;
  std::unordered_map<Id, TabPlace> tabs_;
  std::unordered_map<Id, CellPlace> cells_;
  std::unordered_map<Id, Id> markup_;  // the cell of each markup record
  core::EventBus changes_;
};

}  // namespace trazzo::document
