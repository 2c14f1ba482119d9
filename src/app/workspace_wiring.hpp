#pragma once
// Where the workspace meets the view it saves and rebuilds: the sidebar's file rows and the
// plot books. This lends the workspace the capture of both into document records and their
// rebuild from a loaded one, and lends the plot tabs' copies the files' ids and rows.

#include <memory>
#include <vector>

#include "gui/containers.hpp"
#include "plotting/tab_document.hpp"
#include "sidebar/file_widget.hpp"

namespace trazzo::app {

// The file rows a save holds, in save order: the sidebar's rows, then the files that plotted
// series still use although their row has left the sidebar. Each row once.
std::vector<std::shared_ptr<sidebar::FileWidget>> save_order();
// The file rows with their data that plotted series use, in book, tab, cell and series order.
std::vector<std::shared_ptr<sidebar::FileWidget>> file_rows_in_plots();
// The id "file_{N}" that each row of save_order() has in a save.
plotting::FileIdOf file_ids();
// The rows of save_order() by those ids.
plotting::FileRows current_file_rows();

// Fills the members of plotting::TabDocumentServices that go between the sidebar's file rows
// and the files' records (file_record_of, file_row).
void wire_file_records();

// Fills the view members of workspace::WorkspaceServices and plotting::TabDocumentServices
// for the books of `book_bar`, wire_file_records' among them.
void wire_workspace_view(const std::shared_ptr<gui::TabBar>& book_bar);

}  // namespace trazzo::app
