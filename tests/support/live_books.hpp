#pragma once
// A test program runs its tests in one process: the books an earlier test left in the live
// document, removed, so that a test reading the whole document (as a save does) sees only its
// own. Returns true, so that a fixture can call it as its first member's initializer, before
// it makes its own books.

#include <vector>

#include "document/model.hpp"

namespace trazzo::test {

inline bool remove_books_of_earlier_tests() {
  document::Model& model = document::live_document();
  std::vector<document::Id> left;
  for (const document::Book& book : model.document().plot_books) left.push_back(book.uid);
  for (const document::Id uid : left) model.remove_book(uid);
  return true;
}

}  // namespace trazzo::test
