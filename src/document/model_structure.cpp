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

void Model::move_tab(Id uid, Id to_uid, std::size_t at) {
  const Id from_uid = tab_place(uid).book;
  Book& to = book_record(to_uid);
  Book& from = book_record(from_uid);
  auto& source = *from.plots;
  const std::size_t was = place_of(source, uid);
  if (from_uid == to_uid) {
    const auto moved = move_within(source, was, at);
    if (!moved) return;
    index_tabs(from, *moved);
  } else {
    auto& target = to.plots ? *to.plots : to.plots.emplace();
    at = std::min(at, target.size());
    const Tab* before = target.data();
    target.insert(target.begin() + static_cast<std::ptrdiff_t>(at), std::move(source[was]));
    index_tabs(to, target.data() == before ? at : 0);
    source.erase(source.begin() + static_cast<std::ptrdiff_t>(was));
    index_tabs(from, was);
  }
  tell(TabMoved{from_uid, to_uid, uid});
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
