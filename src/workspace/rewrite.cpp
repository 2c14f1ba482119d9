#include "workspace/rewrite.hpp"

#include <optional>
#include <string>

#include "document/model.hpp"
#include "files/file_store.hpp"

namespace trazzo::workspace {

WorkspaceSnapshot snapshot_of_loaded(const LoadedWorkspace& loaded) {
  document::Model model;
  std::vector<document::Id> files;
  FileUidsById uids;
  for (const LoadedFile& file : loaded.files) {
    const document::Id uid = model.add_file(file.record);
    files::file_store().put(uid, file.model);
    files.push_back(uid);
    if (!file.record.id.empty()) uids.emplace(file.record.id, uid);
  }
  std::vector<CarriedFile> carried;
  for (const UnrestoredFile& file : loaded.unrestored) carried.push_back(file.file);
  for (const document::Book& read : loaded.manifest.plot_books) {
    document::Book book{read.name, std::vector<document::Tab>{}, read.color};
    if (read.plots)
      for (const document::Tab& tab : *read.plots) {
        book.plots->push_back(document::tab_as_loaded(tab, uids));
        const document::Tab& held = book.plots->back();
        carry_unrestored_series(
            tab, uids,
            [&held] {
              std::vector<document::Id> cells;
              for (const document::Cell& cell : held.grid->plots) cells.push_back(cell.uid);
              return cells;
            },
            carried);
      }
    model.add_book(std::move(book));
  }
  WorkspaceSnapshot snapshot =
      snapshot_of(model, files, {}, std::move(carried), loaded.manifest.ui_state);
  files::file_store().erase(files);
  if (loaded.manifest.created_at.is_string() && loaded.manifest_written != 0)
    snapshot.saved_at = {loaded.manifest.created_at.get<std::string>(), loaded.manifest_written};
  return snapshot;
}

LoadedWorkspace rewrite_workspace(const std::filesystem::path& source,
                                  const std::filesystem::path& target) {
  LoadedWorkspace loaded = read_workspace(source);
  write_workspace(snapshot_of_loaded(loaded), target);
  return loaded;
}

}  // namespace trazzo::workspace
