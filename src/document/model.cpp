#include "document/model.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/app_context.hpp"

namespace trazzo::document {

Model& live_document() { return core::app().instance<Model>(); }
namespace {

// The index points into the records' vectors: a vector that moves its records moves the
// vectors inside them, whose records stay where they are.
static_assert(std::is_nothrow_move_constructible_v<Book> &&
              std::is_nothrow_move_constructible_v<Tab> &&
              std::is_nothrow_move_constructible_v<Cell> &&
              std::is_nothrow_move_constructible_v<Series>);

const char* kind_name(UnknownRecord::Kind kind) {
  switch (kind) {
    case UnknownRecord::Kind::book:
      return "book";
    case UnknownRecord::Kind::tab:
      return "plot tab";
    case UnknownRecord::Kind::cell:
      return "plot cell";
    case UnknownRecord::Kind::file:
      return "file";
    case UnknownRecord::Kind::band:
      return "confidence band";
    case UnknownRecord::Kind::series:
      return "series";
    case UnknownRecord::Kind::markup:
      break;
  }
  return "markup item";
}

const std::string& text_or_empty(const std::optional<std::string>& text) {
  static const std::string empty;
  return text ? *text : empty;
}

template <class Records>
std::size_t position_of(const Records& records, const void* record) {
  return static_cast<std::size_t>(static_cast<const typename Records::value_type*>(record) -
                                  records.data());
}

// Adds `record` at the end of `records` and gives the position from which the records moved:
// all of them when the vector grew into new memory, else only the new one.
template <class T>
std::size_t append(std::vector<T>& records, T record) {
  const T* before = records.data();
  records.push_back(std::move(record));
  return records.data() == before ? records.size() - 1 : 0;
}

}  // namespace

UnknownRecord::UnknownRecord(Kind kind, Id uid)
    : std::runtime_error(fmt::format("The document holds no {} {}", kind_name(kind), uid)),
      kind_(kind),
      uid_(uid) {}

const std::string& axis_label(const Cell& cell, Axis axis) {
  switch (axis) {
    case Axis::x:
      return text_or_empty(cell.x_axis_label);
    case Axis::y1:
      return text_or_empty(cell.y_axis_label);
    case Axis::y2:
      break;
  }
  return text_or_empty(cell.y_axis2_label);
}

const std::string& title_of(const Cell& cell) { return text_or_empty(cell.title); }

bool legend_visible(const Cell& cell) { return !cell.legend || cell.legend->visible; }

const Book& Model::book(Id uid) const { return const_cast<Model&>(*this).book_record(uid); }
const Tab& Model::tab(Id uid) const { return *const_cast<Model&>(*this).tab_place(uid).tab; }
const Cell& Model::cell(Id uid) const { return *const_cast<Model&>(*this).cell_place(uid).cell; }
Id Model::tab_of_cell(Id cell) const { return const_cast<Model&>(*this).cell_place(cell).tab; }

Id Model::book_of_tab(Id tab) const { return const_cast<Model&>(*this).tab_place(tab).book; }

Book& Model::book_record(Id uid) {
  const auto it = books_.find(uid);
  if (it == books_.end()) throw UnknownRecord(UnknownRecord::Kind::book, uid);
  return *it->second;
}

Model::TabPlace& Model::tab_place(Id uid) {
  const auto it = tabs_.find(uid);
  if (it == tabs_.end()) throw UnknownRecord(UnknownRecord::Kind::tab, uid);
  return it->second;
}

Model::CellPlace& Model::cell_place(Id uid) {
  const auto it = cells_.find(uid);
  if (it == cells_.end()) throw UnknownRecord(UnknownRecord::Kind::cell, uid);
  return it->second;
}

void Model::index_books(std::size_t from) {
  auto& books = document_.plot_books;
  for (std::size_t i = from; i < books.size(); ++i) books_[books[i].uid] = &books[i];
}

void Model::index_tabs(Book& book, std::size_t from) {
  if (!book.plots) return;
  auto& tabs = *book.plots;
  for (std::size_t i = from; i < tabs.size(); ++i) tabs_[tabs[i].uid] = {book.uid, &tabs[i]};
}

void Model::index_cells(Tab& tab, std::size_t from) {
  if (!tab.grid) return;
  auto& cells = tab.grid->plots;
  for (std::size_t i = from; i < cells.size(); ++i) {
    cells_[cells[i].uid] = {tab.uid, &cells[i]};
    index_series(cells[i], 0);
    index_markup(cells[i]);
  }
}

void Model::forget_tab(const Tab& tab) {
  if (tab.grid)
    for (const Cell& cell : tab.grid->plots) forget_cell(cell);
  tabs_.erase(tab.uid);
}

namespace {

void refuse_held(bool held, Id uid) {
  if (held) throw std::invalid_argument(fmt::format("The document already holds record {}", uid));
}

}  // namespace

void Model::refuse_held_cell(const Cell& cell) const {
  refuse_held(holds_cell(cell.uid), cell.uid);
  for (const Series& series : cell.series) refuse_held(holds_series(series.uid), series.uid);
  refuse_held_markup(cell);
}

Id Model::add_book(Book book) {
  refuse_held(holds_book(book.uid), book.uid);
  for (const Tab& tab : book.plots.value_or(std::vector<Tab>{})) {
    refuse_held(holds_tab(tab.uid), tab.uid);
    if (tab.grid)
      for (const Cell& cell : tab.grid->plots) refuse_held_cell(cell);
  }
  const Id uid = book.uid;
  index_books(append(document_.plot_books, std::move(book)));
  Book& added = document_.plot_books.back();
  index_tabs(added, 0);
  if (added.plots)
    for (Tab& tab : *added.plots) index_cells(tab, 0);
  tell(BookAdded{uid});
  return uid;
}

Id Model::add_tab(Id book_uid, Tab tab) {
  Book& book = book_record(book_uid);
  refuse_held(holds_tab(tab.uid), tab.uid);
  if (tab.grid)
    for (const Cell& cell : tab.grid->plots) refuse_held_cell(cell);
  if (!tab.grid) tab.grid.emplace();
  const Id uid = tab.uid;
  if (!book.plots) book.plots.emplace();
  index_tabs(book, append(*book.plots, std::move(tab)));
  index_cells(book.plots->back(), 0);
  tell(TabAdded{book_uid, uid});
  return uid;
}

Id Model::add_cell(Id tab_uid, Cell cell) {
  Tab& tab = *tab_place(tab_uid).tab;
  refuse_held_cell(cell);
  const Id uid = cell.uid;
  index_cells(tab, append(tab.grid->plots, std::move(cell)));
  tell(CellAdded{tab_uid, uid});
  return uid;
}

void Model::remove_book(Id uid) {
  Book& book = book_record(uid);
  if (book.plots)
    for (const Tab& tab : *book.plots) forget_tab(tab);
  auto& books = document_.plot_books;
  const std::size_t at = position_of(books, &book);
  books_.erase(uid);
  books.erase(books.begin() + static_cast<std::ptrdiff_t>(at));
  index_books(at);
  tell(BookRemoved{uid});
}

void Model::remove_tab(Id uid) {
  const TabPlace place = tab_place(uid);
  Book& book = book_record(place.book);
  forget_tab(*place.tab);
  const std::size_t at = position_of(*book.plots, place.tab);
  book.plots->erase(book.plots->begin() + static_cast<std::ptrdiff_t>(at));
  index_tabs(book, at);
  tell(TabRemoved{place.book, uid});
}

void Model::remove_cell(Id uid) {
  const CellPlace place = cell_place(uid);
  Tab& tab = *tab_place(place.tab).tab;
  auto& cells = tab.grid->plots;
  const std::size_t at = position_of(cells, place.cell);
  forget_cell(*place.cell);
  cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(at));
  index_cells(tab, at);
  tell(CellRemoved{place.tab, uid});
}

void Model::set_title(Id uid, std::string title) {
  const CellPlace& place = cell_place(uid);
  place.cell->title = std::move(title);
  tell(TitleChanged{place.tab, uid});
}

void Model::set_axis_label(Id uid, Axis axis, std::string text) {
  const CellPlace& place = cell_place(uid);
  Cell& cell = *place.cell;
  auto& label = axis == Axis::x    ? cell.x_axis_label
                : axis == Axis::y1 ? cell.y_axis_label
                                   : cell.y_axis2_label;
  label = std::move(text);
  tell(AxisLabelChanged{place.tab, uid, axis});
}

void Model::set_legend_visible(Id uid, bool visible) {
  const CellPlace& place = cell_place(uid);
  if (!place.cell->legend) place.cell->legend.emplace();
  place.cell->legend->visible = visible;
  tell(LegendVisibilityChanged{place.tab, uid});
}

void Model::rename_tab(Id uid, std::string name) {
  tab_place(uid).tab->name = std::move(name);
  tell(TabRenamed{uid});
}

void Model::rename_book(Id uid, std::string name) {
  book_record(uid).name = std::move(name);
  tell(BookRenamed{uid});
}

void Model::set_grid(Id uid, int rows, int cols) {
  Tab& tab = *tab_place(uid).tab;
  if (rows < 1 || rows > max_grid_rows || cols < 1 || cols > max_grid_cols)
    throw BadGridSize(fmt::format("A grid of {} x {} is outside 1 x 1 to {} x {}", rows, cols,
                                  max_grid_rows, max_grid_cols));
  tab.grid->rows = rows;
  tab.grid->cols = cols;
  fit_ratios_to_size(*tab.grid);
  tell(GridResized{uid});
}

core::Subscription Model::subscribe(std::function<void(const Change&)> handler) {
  return changes_.subscribe<Change>(std::move(handler));
}

}  // namespace trazzo::document
