#pragma once
// The open files of the program's live document (document/model.hpp) and the sidebar rows that
// show them.
//
// A file's record comes first (files/open_files.hpp): whatever opens a file adds its record and
// puts its data in the file store. The binder hears the record come and makes the file's row at
// the end of the file area, and removes the row when the record goes. It shows every other change
// of a file's record on its row: a new name, a folder, the order of the files among the rows of
// their parent; and its data replaced in the file store, which the row and its series rows read
// from then on, with a series row for each channel of the record. So whatever renames, files,
// reorders or closes a file, or replaces its data, edits its record, and the rows follow.

#include <memory>
#include <string>
#include <vector>

#include "document/fwd.hpp"
#include "files/file_model.hpp"

namespace trazzo::gui {
class Item;
}

namespace trazzo::sidebar {

class FileHeader;
class FileWidget;

using document::live_document;

// Makes the binder hear the live document from now on (once a file area is set); files opened
// before it have no rows.
void watch_file_records();

// A row tells the binder it shows its record when it is made and that it shows it no more when
// it goes; the record stays until the file is closed.
void bind_file(FileHeader& row);
void unbind_file(const FileHeader& row);

// Opens a file (files::open_file) and gives the row the binder made for it; null, opening
// nothing, when there is no file area to show it in.
std::shared_ptr<FileWidget> open_file_row(std::string label, files::FileModelPtr model);

// The binder makes the row of a file opened while a file area is set, starts its lazy reads
// (the time column, the streamed preview), and then, once for the files opened in one go,
// settles the area: the overlay stays last, the selection and the search see the new rows.
// Whoever opens files and needs the area settled at once calls this.
void settle_file_area();

// The header of a file record; null when none shows it.
FileHeader* bound_file(document::Id uid);
// The row with data of a file record; null when none shows it.
std::shared_ptr<FileWidget> file_row(document::Id uid);
// The file rows with data under `area`, in the document's order; rows taken off the area are
// left out.
std::vector<std::shared_ptr<FileWidget>> bound_file_rows(const gui::Item& area);

// Puts the records of the file headers among `rows` in their order, first among the files; the
// rows then stand in that order in the places file headers held among their parent's children.
void order_file_rows(const std::vector<std::shared_ptr<gui::Item>>& rows);

}  // namespace trazzo::sidebar
