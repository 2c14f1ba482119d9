#include "document/document.hpp"

#include <atomic>

namespace trazzo::document {

Id new_id() {
  static std::atomic<Id> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {

constexpr std::pair<SeriesType, std::string_view> series_type_keys[] = {
    {SeriesType::Line, "line"}, {SeriesType::Scatter, "scatter"}, {SeriesType::Stairs, "stairs"}};

}  // namespace

std::string_view series_type_key(SeriesType type) {
  for (const auto& [known, key] : series_type_keys)
    if (known == type) return key;
  return series_type_keys[0].second;
}

std::optional<SeriesType> parse_series_type(std::string_view key) {
  for (const auto& [type, known] : series_type_keys)
    if (known == key) return type;
  return std::nullopt;
}

void renew_ids(Tab& tab) {
  tab.uid = new_id();
  if (!tab.grid) return;
  for (Cell& cell : tab.grid->plots) {
    cell.uid = new_id();
    for (Series& series : cell.series) series.uid = new_id();
    for (Markup& item : cell.markup) item.uid = new_id();
    for (Band& band : cell.bands) band.uid = new_id();
    if (cell.module) cell.module->uid = new_id();
  }
}

namespace {

// Calls `visit(book, tab, cell)` for every cell of `doc` until it returns true; the const and
// the changing lookups share it.
template <class Doc, class Visit>
bool until_cell(Doc& doc, Visit&& visit) {
  for (auto& book : doc.plot_books) {
    if (!book.plots) continue;
    for (auto& tab : *book.plots) {
      if (!tab.grid) continue;
      for (auto& cell : tab.grid->plots)
        if (visit(book, tab, cell)) return true;
    }
  }
  return false;
}

template <class Place, class Doc>
Place place_of(Doc& doc, Id uid) {
  Place place;
  until_cell(doc, [&](auto& book, auto& tab, auto& cell) {
    for (auto& series : cell.series)
      if (series.uid == uid) {
        place = {&book, &tab, &cell, &series};
        return true;
      }
    return false;
  });
  return place;
}

template <class Records>
auto find_uid(Records& records, Id uid) -> decltype(&records.front()) {
  for (auto& record : records)
    if (record.uid == uid) return &record;
  return nullptr;
}

template <class Doc>
auto find_tab(Doc& doc, Id uid) -> decltype(&doc.plot_books.front().plots->front()) {
  for (auto& book : doc.plot_books)
    if (book.plots)
      if (auto* tab = find_uid(*book.plots, uid)) return tab;
  return nullptr;
}

template <class Doc>
auto find_cell(Doc& doc, Id uid)
    -> decltype(&doc.plot_books.front().plots->front().grid->plots.front()) {
  decltype(&doc.plot_books.front().plots->front().grid->plots.front()) found = nullptr;
  until_cell(doc, [&](auto&, auto&, auto& cell) {
    if (cell.uid == uid) found = &cell;
    return found != nullptr;
  });
  return found;
}

}  // namespace

File* Document::file(Id uid) { return find_uid(files, uid); }
const File* Document::file(Id uid) const { return find_uid(files, uid); }
Book* Document::book(Id uid) { return find_uid(plot_books, uid); }
const Book* Document::book(Id uid) const { return find_uid(plot_books, uid); }
Tab* Document::tab(Id uid) { return find_tab(*this, uid); }
const Tab* Document::tab(Id uid) const { return find_tab(*this, uid); }
Cell* Document::cell(Id uid) { return find_cell(*this, uid); }
const Cell* Document::cell(Id uid) const { return find_cell(*this, uid); }
Series* Document::series(Id uid) { return place_of_series(uid).series; }
const Series* Document::series(Id uid) const { return place_of_series(uid).series; }
Document::SeriesPlace Document::place_of_series(Id uid) {
  return place_of<SeriesPlace>(*this, uid);
}
Document::ConstSeriesPlace Document::place_of_series(Id uid) const {
  return place_of<ConstSeriesPlace>(*this, uid);
}

const std::string& File::channel_name(const std::string& column) const {
  const auto it = channel_names.find(column);
  return it == channel_names.end() ? column : it->second;
}

}  // namespace trazzo::document
