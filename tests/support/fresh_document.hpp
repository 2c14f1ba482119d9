#pragma once
// A test program runs its tests in one process, and they share the live document and the file
// store: a test that reads the whole document (as a save does) would see the books and files an
// earlier test left there. A fixture derived from FreshDocumentTest starts with both empty; the
// base is made before the fixture's members, so these make their records in an empty document.

#include <gtest/gtest.h>

#include <vector>

#include "document/model.hpp"
#include "files/open_files.hpp"

namespace trazzo::test {

// Takes every book and file out of the live document, and the files' data out of the store.
inline void empty_live_document() {
  document::Model& model = document::live_document();
  std::vector<document::Id> books;
  for (const document::Book& book : model.document().plot_books) books.push_back(book.uid);
  for (const document::Id uid : books) model.remove_book(uid);
  std::vector<document::Id> files;
  for (const document::File& file : model.document().files) files.push_back(file.uid);
  files::close_files(files);
}

class FreshDocumentTest : public ::testing::Test {
 protected:
  FreshDocumentTest() { empty_live_document(); }
};

}  // namespace trazzo::test
