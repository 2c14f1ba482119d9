#pragma once
// The open workspace as the program holds it while it runs: one Document, changed only through
// the named edits below, each of which tells the model's subscribers what it changed.
//
// Today the model owns the layout and the saved view of the plot tabs (a cell's title, its axis
// labels, whether its legend shows and where and how it lists its entries, a tab's name, its
// grid size and ratios and whether its X axes read date and time); its axis limits, which pan
// and zoom change every frame, stay on the items. The rest of a record is the window's until
// it moves here too, so a record of the model holds only what the model owns. The books, tabs
// and cells are added and removed as the window makes and drops them.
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
struct LegendOptionsChanged {
  Id tab, cell;
};
struct TimeAxisChanged {
  Id tab;
};
struct GridRatiosChanged {
  Id tab;
};
using Change = std::variant<BookAdded, BookRemoved, TabAdded, TabRemoved, CellAdded, CellRemoved,
                            TitleChanged, AxisLabelChanged, LegendVisibilityChanged, TabRenamed,
                            GridResized, LegendOptionsChanged, TimeAxisChanged, GridRatiosChanged>;

// An edit or a lookup named a record the model does not hold.
class UnknownRecord : public std::runtime_error {
 public:
  enum class Kind { book, tab, cell };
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

// Ratios of a grid that are not one positive number for each row, or each column.
class BadGridRatios : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Where a cell's legend sits and how it lists its entries: a record's legend without whether
// it shows.
struct LegendOptions {
  int location = 0;
  bool horizontal = false, outside = false, sorted = false;
  friend bool operator==(const LegendOptions&, const LegendOptions&) = default;
};

// The text of a cell's axis label; empty when the record holds none.
const std::string& axis_label(const Cell& cell, Axis axis);
// The title of a cell; empty when the record holds none.
const std::string& title_of(const Cell& cell);
// Whether a cell's legend shows: a record without a legend shows one.
bool legend_visible(const Cell& cell);
// The legend options of a cell; the defaults when the record holds no legend.
LegendOptions legend_options(const Cell& cell);
// Whether every X axis of a tab reads date and time: a tab that never set it reads seconds.
bool time_axis_on(const Tab& tab);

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

  // The rest of the saved view, which no command records. A grid's ratios follow its size: a
  // resize drops the ratios of the rows and columns that go and gives new ones a ratio of 1.
  void set_legend_options(Id cell, LegendOptions options);
  void set_time_axis(Id tab, bool on);
  // How the tab's height is shared by its rows and its width by its columns, one ratio each;
  // BadGridRatios for another count or a ratio that is not a positive number.
  void set_grid_ratios(Id tab, std::vector<double> rows, std::vector<double> cols);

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
  void tell(const Change& change) { changes_.publish(change); }
  // Keeps a grid's ratios, where it holds any, one for each of its rows and columns.
  static void fit_ratios_to_size(Grid& grid);

  Document document_;
  std::unordered_map<Id, Book*> books_;
  std::unordered_map<Id, TabPlace> tabs_;
  std::unordered_map<Id, CellPlace> cells_;
  core::EventBus changes_;
};

}  // namespace trazzo::document
