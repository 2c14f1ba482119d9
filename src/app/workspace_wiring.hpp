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

// The open files a save holds, in save order: the live document's files whose data the file
// store holds, in its order.
std::vector<document::Id> saved_files();
// Their rows, in that order.
std::vector<std::shared_ptr<sidebar::FileWidget>> save_order();
// The file rows with their data that plotted series use, in book, tab, cell and series order.
std::vector<std::shared_ptr<sidebar::FileWidget>> file_rows_in_plots();
// The id "file_{N}" that each file of saved_files() has in a save.
plotting::FileIdOf file_ids();
// The uids of saved_files() by those ids.
plotting::FileUids current_file_uids();

// Fills the view members of workspace::WorkspaceServices and plotting::TabDocumentServices
// for the books of `book_bar`.
void wire_workspace_view(const std::shared_ptr<gui::TabBar>& book_bar);

}  // namespace trazzo::app
