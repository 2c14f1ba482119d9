// The live document's edits of its structure: the order of the books and of each book's tabs.

#include <algorithm>

#include "document/model.hpp"

namespace trazzo::document {
namespace {

// Moves records[from] to `to` (clamped to the last place); the first place whose record
// changed, or none when it stayed.
template <class T>
std::optional<std::size_t> move_within(std::vector<T>& records, std::size_t from, std::size_t to) {
  to = std::min(to, records.size() - 1);
  if (from == to) return std::nullopt;
  const auto at = [&](std::size_t i) { return records.begin() + static_cast<std::ptrdiff_t>(i); };
  if (from < to)
    std::rotate(at(from), at(from + 1), at(to + 1));
  else
    std::rotate(at(to), at(from), at(from + 1));
  return std::min(from, to);
}

template <class T>
std::size_t place_of(const std::vector<T>& records, Id uid) {
  return static_cast<std::size_t>(
      std::find_if(records.begin(), records.end(), [&](const T& r) { return r.uid == uid; }) -
      records.begin());
}

}  // namespace

void Model::move_tab(Id uid, std::size_t at) {
  const Id book_uid = tab_place(uid).book;
  Book& book = book_record(book_uid);
  auto& tabs = *book.plots;
  const auto moved = move_within(tabs, place_of(tabs, uid), at);
  if (!moved) return;
  index_tabs(book, *moved);
  tell(TabMoved{book_uid, uid});
}

void Model::move_book(Id uid, std::size_t at) {
  book_record(uid);
  auto& books = document_.plot_books;
  const auto moved = move_within(books, place_of(books, uid), at);
  if (!moved) return;
  index_books(*moved);
  tell(BookMoved{uid});
}

}  // namespace trazzo::document
