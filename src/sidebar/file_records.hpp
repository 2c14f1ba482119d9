#pragma once
// The open files in the program's live document (document/model.hpp) and the sidebar rows that
// show them.
//
// Each file header adds its record when it is made and takes it out when it goes. The binder
// maps the records' uids to the rows and shows each change of a file's record on its row: a new
// name, a folder, the order of the files among the rows of their parent. So whatever renames,
// files or reorders a file edits its record, and the rows follow. A file's channels are its
// table's (files::FileModel): the row writes its record's list of them when its table changes.

#include <memory>
#include <vector>

#include "document/fwd.hpp"

namespace trazzo::gui {
class Item;
}

namespace trazzo::sidebar {

class FileHeader;
class FileWidget;

// The program's one live document, owned by the application context.
document::Model& live_document();

// Adds the record of a new file header and gives its uid; takes it out again (when the header
// goes, if it still holds it).
document::Id bind_file(FileHeader& row, document::File record);
void unbind_file(document::Id uid);
// Takes the records of closed file rows out in one go; a row that lives on holds no record.
void unbind_closed_files(const std::vector<std::shared_ptr<FileWidget>>& rows);

// The header of a file record; null when none holds it.
FileHeader* bound_file(document::Id uid);
// The file rows with data under `area`, in the document's order; rows taken off the area are
// left out.
std::vector<std::shared_ptr<FileWidget>> bound_file_rows(const gui::Item& area);

// Puts the records of the file headers among `rows` in their order, first among the files; the
// rows then stand in that order in the places file headers held among their parent's children.
void order_file_rows(const std::vector<std::shared_ptr<gui::Item>>& rows);

}  // namespace trazzo::sidebar
