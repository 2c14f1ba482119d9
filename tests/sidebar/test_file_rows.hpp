#pragma once
// Files opened as the program opens them, record first, for tests of the rows that show them.

#include <memory>
#include <string>

#include "document/model.hpp"
#include "files/open_files.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"

namespace trazzo::test {

// Opens a file (files::open_file) and gives its row: the one the binder made at the end of the
// selection's file area, or, without a file area, a `Row` of the record in no tree.
template <class Row = sidebar::FileWidget>
std::shared_ptr<Row> open_test_file(const std::string& label, files::FileModelPtr model) {
  const document::Id uid = files::open_file(label, std::move(model));
  if (auto row = std::dynamic_pointer_cast<Row>(sidebar::file_row(uid))) return row;
  return std::make_shared<Row>(uid);
}

// The record of a file without data, named `name`, for a header a test makes itself.
inline document::Id file_record_named(std::string name) {
  document::File record;
  record.filename = std::move(name);
  return sidebar::live_document().add_file(std::move(record));
}

}  // namespace trazzo::test
